// The shipped default theme: pictures made at build time, resources, style
// sheet and the theme values its properties files hold.
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QResource>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <memory>
#include <set>

namespace {

// Stops at the first pixel whose alpha is above zero. An image with no width or height runs no
// loop body and so counts as having nothing visible.
bool hasVisiblePixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// WCAG contrast ratio of two colours.
double contrast(QColor a, QColor b)
{
    // Each sRGB channel, a value from 0 to 1, is made linear before the weights are applied. The
    // weights add up to 1, so white comes out as 1 and black as 0.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant, and the 0.05
    // keeps the divisor above zero. Black on white gives 1.05 / 0.05 = 21, two equal colours give
    // 1.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The shipped sheet applied at a screen size, as the program does.
class SheetAtSize
{
public:
    // The theme path and the resources come first, then the geometry, and the sheet is applied
    // last because its sizes follow the scale and the font floor set before it. The object must
    // stay alive while widgets are measured, since the destructor takes the sheet and the scale
    // away again.
    explicit SheetAtSize(QSize size)
        : rcc(orvane_test::themeDir() + "icons.rcc")
    {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", orvane_test::themeDir(), true);
        EXPECT_TRUE(QResource::registerResource(rcc));
        Properties screen(orvane_test::themeDir() + "screen.properties");
        ScreenGeometryUtils::resetToDefaults();
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setScaleFromTheme(QString::fromStdString(screen.getString("scale-factor", "")),
                                               QString::fromStdString(screen.getString("scale-at-1080-lines", "")));
        ScreenGeometryUtils::setMinimumFontPixels(screen.getInt("minimum-font-pixels", 0));
        EXPECT_TRUE(ThemeHandler::instance()->applyStyleSheet());
    }
    // Removes the sheet while its resources are still registered, then puts back the shared
    // geometry, so that the next test starts from the defaults. The theme path variable stays set.
    ~SheetAtSize()
    {
        qApp->setStyleSheet(QString());
        ScreenGeometryUtils::resetToDefaults();
        QResource::unregisterResource(rcc);
    }

private:
    QString rcc;
};

} // namespace

TEST(DefaultTheme, AppIconHoldsFourSizes)
{
    QImageReader reader(orvane_test::themeDir() + "images/icons/app.ico");
    std::set<int> widths;
    QImage image;
    // The reader starts on the first picture, so it is read before any jump. The jump returns
    // false after the last picture and ends the loop.
    do {
        ASSERT_TRUE(reader.read(&image)) << qPrintable(reader.errorString());
        EXPECT_EQ(image.width(), image.height());
        EXPECT_TRUE(hasVisiblePixels(image));
        widths.insert(image.width());
    } while (reader.jumpToNextImage());
    EXPECT_EQ(widths, (std::set<int>{16, 32, 48, 256}));

    QImage background(orvane_test::themeDir() + "images/zemta_background.png");
    EXPECT_EQ(background.size(), QSize(1920, 1080));
}

TEST(DefaultTheme, StyleSheetAppliesWithItsResources)
{
    const QString rcc = orvane_test::themeDir() + "icons.rcc";
    ASSERT_TRUE(QResource::registerResource(rcc));
    EXPECT_TRUE(QFile::exists(":/orvane/qss/checkbox_on.svg"));
    QFile qss(orvane_test::themeDir() + "style.qss");
    ASSERT_TRUE(qss.open(QIODevice::ReadOnly));

    // Must exist before the sheet is set, or messages given while Qt parses it would be missed.
    orvane_test::MessageCapture capture;
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *check = new QCheckBox(QStringLiteral("Subtitles"));
        check->setChecked(true);
        layout->addWidget(check);
        auto *combo = new QComboBox();
        combo->addItem(QStringLiteral("English"));
        layout->addWidget(combo);
        layout->addWidget(new QPushButton(QStringLiteral("Record")));
        window.resize(240, 160);
        // Grabbing renders the window without showing it, which makes the style draw the checked
        // box and the combo box, and so use the pictures the sheet names for them.
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
    }
    qApp->setStyleSheet(QString());
    // setStyleSheet() returns nothing, so a sheet that Qt cannot parse is noticed only by its
    // warning. The captured texts are printed when a check fails.
    EXPECT_TRUE(capture.warnings.filter("stylesheet", Qt::CaseInsensitive).isEmpty())
        << capture.warnings.join("\n").toStdString();
    EXPECT_TRUE(capture.warnings.filter("Cannot", Qt::CaseInsensitive).isEmpty())
        << capture.warnings.join("\n").toStdString();
    QResource::unregisterResource(rcc);
}

TEST(DefaultTheme, ColoursOfTheThemeFilesParse)
{
    // Opaque keys are read with the six-digit parser, the others with alpha.
    const struct { const char *file; const char *key; bool withAlpha; } keys[] = {
        {"basicbar.properties", "background-color", false},
        {"basicbar.properties", "border-line-color", false},
        {"basicbar.properties", "bottom-separator-line-color", true},
        {"basicbar.properties", "button-separator-line-color", true},
        {"view.properties", "background-color", true},
        {"view.properties", "border-line-color", true},
        {"ctxbasecard.properties", "background-color", false},
        {"ctxbasecard.properties", "outline-color", false},
        {"view_bar.properties", "top-button-separator-line-color", false},
        {"view_bar.properties", "title-text-font-color", false},
        {"playercontrolbar.properties", "separator-line-color", false},
        {"playercontrolbar.properties", "controls-position-font-color", false},
        {"timeselector.properties", "background-color", false},
        {"timeselector.properties", "outline-color", false},
        {"timeselector.properties", "current-time-text-font-color", true},
        {"timeselector.properties", "header-text-font-color", true},
        {"timeselector.properties", "day-time-header-text-font-color", true},
        {"recordings.properties", "title-text-font-color", false},
        {"recordings.properties", "time-text-font-color", false},
        {"recordings.properties", "description-text-font-color", false},
        {"recordings.properties", "date-text-font-color", false},
        {"intro.properties", "location-text-color", false},
        {"intro.properties", "location-line-color", false},
        {"theme-conf-fonts.properties", "font-color-default", false},
        {"theme-conf-fonts.properties", "font-color-active", false},
    };
    // An unlikely colour handed to the six-digit parser as its fallback. A fallback is a valid
    // colour, so isValid() alone could not tell a parsed value from one that failed; the
    // comparison below can. The parser with alpha is given no fallback, so there isValid() has to
    // show a failure.
    const QColor unreadable(1, 2, 3);
    for (const auto &k : keys) {
        Properties file(orvane_test::themeDir() + k.file);
        const std::string text = file.getString(k.key, "");
        ASSERT_FALSE(text.empty()) << k.file << " " << k.key;
        const QString value = QString::fromStdString(text);
        const QColor colour = k.withAlpha ? ScreenGeometryUtils::parseColorWithAlpha(value)
                                          : ScreenGeometryUtils::parseColor(value, unreadable);
        EXPECT_TRUE(colour.isValid()) << k.file << " " << k.key;
        EXPECT_NE(colour, unreadable) << k.file << " " << k.key;
        // Two digits of alpha and six of colour make eight. A value with six digits, or with a
        // hash sign and six digits, fails here.
        if (k.withAlpha) {
            EXPECT_EQ(value.size(), 8) << k.file << " " << k.key;
        }
        // rgb() puts an opaque alpha in the top byte, and the mask drops it: pure green,
        // 0xFF00FF00, becomes 0x00FF00. Neither full green nor full red may appear in these keys,
        // whatever their alpha.
        EXPECT_NE(colour.rgb() & 0xFFFFFF, 0x00FF00u) << k.file << " " << k.key;
        EXPECT_NE(colour.rgb() & 0xFFFFFF, 0xFF0000u) << k.file << " " << k.key;
    }
}

TEST(DefaultTheme, FontsNameDebianFonts)
{
    const struct { const char *file; const char *key; } keys[] = {
        {"theme-conf-fonts.properties", "font-heading-1"}, {"theme-conf-fonts.properties", "font-body-small"},
        {"view_bar.properties", "title-text-font"},       {"timeselector.properties", "header-text-font"},
        {"recordings.properties", "title-text-font"},     {"recordings.properties", "date-text-font"},
    };
    for (const auto &k : keys) {
        Properties file(orvane_test::themeDir() + k.file);
        const QFont font = ScreenGeometryUtils::parseFont(QString::fromStdString(file.getString(k.key, "")), true);
        EXPECT_TRUE(font.family() == "Liberation Sans" || font.family() == "DejaVu Sans") << k.file << " " << k.key;
        // A QFont sized in points reports a pixel size of -1, so this also proves that the size
        // was set in pixels.
        EXPECT_GT(font.pixelSize(), 0) << k.file << " " << k.key;
        // QFontInfo names the font that is really used after matching. When the wanted family is
        // missing from the system, a substitute appears here and the names differ.
        EXPECT_EQ(QFontInfo(font).family(), font.family()) << "installed: " << k.file << " " << k.key;
    }
}

TEST(DefaultTheme, TextIsReadableFromASofaOnAFullHdScreen)
{
    ScreenGeometryUtils::resetToDefaults();
    Properties screen(orvane_test::themeDir() + "screen.properties");
    ScreenGeometryUtils::setScreenSize(QSize(1920, 1080));
    ScreenGeometryUtils::setScaleFromTheme(QString::fromStdString(screen.getString("scale-factor", "")),
                                           QString::fromStdString(screen.getString("scale-at-1080-lines", "")));
    Properties fonts(orvane_test::themeDir() + "theme-conf-fonts.properties");
    // Reads the size after scaling, so the figures below are pixels on a 1920x1080 screen and not
    // the numbers written in the theme file.
    const auto pixels = [&fonts](const char *key) {
        return ScreenGeometryUtils::parseFont(QString::fromStdString(fonts.getString(key, "")), true).pixelSize();
    };
    EXPECT_GE(pixels("font-body"), 22);
    EXPECT_GT(pixels("font-heading-2"), pixels("font-body"));
    EXPECT_GT(pixels("font-heading-1"), pixels("font-heading-2"));
    // A scaled 2 must reach 3, which means a factor of at least 1.5 at 1080 lines.
    EXPECT_GE(ScreenGeometryUtils::scaled(2), 3.0) << "focus frames and bars grow too";
    ScreenGeometryUtils::resetToDefaults();
}

// Labels, buttons and check boxes whose sizes come from the style sheet
// grow with the screen like the rest: 4K is three times 720 lines.
TEST(DefaultTheme, StyleSheetSizesFollowTheScreen)
{
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", orvane_test::themeDir(), true);
    const QString rcc = orvane_test::themeDir() + "icons.rcc";
    ASSERT_TRUE(QResource::registerResource(rcc));
    Properties screen(orvane_test::themeDir() + "screen.properties");
    // Plain values only, because the widgets they come from are gone when measureAt returns.
    struct Measure
    {
        int progressPixels;
        int buttonPixels;
        QSize checkHint;
    };
    const auto measureAt = [&screen](QSize size) {
        ScreenGeometryUtils::resetToDefaults();
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setScaleFromTheme(
            QString::fromStdString(screen.getString("scale-factor", "")),
            QString::fromStdString(screen.getString("scale-at-1080-lines", "")));
        EXPECT_TRUE(ThemeHandler::instance()->applyStyleSheet());
        ProgressInfoAreaLogic progress(QStringLiteral("progress"));
        progress.setFont(ScreenGeometryUtils::parseFont("DejaVu Sans,13,0,0;", true), Qt::white);
        progress.setProgress(1260, 50);
        progress.ensurePolished();
        // Polishing applies the style sheet to a widget. Without it a widget that was never shown
        // could still report the font it had before the sheet.
        progress.label()->ensurePolished();
        std::unique_ptr<QToolButton> button(ExtrWidgetFactory::createToolButton(QString(), QString(), QSize(-1, -1), -1, -1));
        button->setText(QStringLiteral("Add favourite"));
        button->ensurePolished();
        QCheckBox check(QStringLiteral("Subtitles"));
        check.ensurePolished();
        return Measure{progress.label()->font().pixelSize(), button->font().pixelSize(),
                       check.sizeHint()};
    };
    const Measure hd = measureAt(QSize(1280, 720));
    const Measure uhd = measureAt(QSize(3840, 2160));
    qApp->setStyleSheet(QString());
    ScreenGeometryUtils::resetToDefaults();
    QResource::unregisterResource(rcc);

    EXPECT_GE(hd.progressPixels, 13);
    // 2160 lines are three times 720: a 13 px label should come out near 39 px, and the margin of
    // 3 px allows for rounding at each size.
    EXPECT_NEAR(uhd.progressPixels, 3 * hd.progressPixels, 3);
    EXPECT_NEAR(uhd.buttonPixels, 3 * hd.buttonPixels, 3);
    // Integer arithmetic, multiplied before it is divided: a hint 20 px high at 720 lines must be
    // at least 50 px at 2160, which is 2.5 times and not the full 3.
    EXPECT_GE(uhd.checkHint.height(), hd.checkHint.height() * 5 / 2) << "the box and its text";
    EXPECT_GE(uhd.checkHint.width(), hd.checkHint.width() * 5 / 2);
}

// A 640x480 window: the height scale alone would draw body text at 10 px;
// text in code and in the sheet keeps the theme's floor.
TEST(DefaultTheme, TextReadsInASmallWindow)
{
    SheetAtSize sheet(QSize(640, 480));
    // The checks for 13 px below rest on this floor, so a theme without one stops the test here.
    ASSERT_GE(ScreenGeometryUtils::minimumFontPixels(), 13) << "the theme sets a floor";
    ProgressInfoAreaLogic progress(QStringLiteral("progress"));
    progress.setFont(ScreenGeometryUtils::parseFont("DejaVu Sans,13,0,0;", true), Qt::white);
    progress.setProgress(1260, 50);
    progress.label()->ensurePolished();
    std::unique_ptr<QToolButton> button(ExtrWidgetFactory::createToolButton(QString(), QString(), QSize(-1, -1), -1, -1));
    button->setText(QStringLiteral("Add favourite"));
    button->ensurePolished();
    QCheckBox check(QStringLiteral("Subtitles"));
    check.ensurePolished();
    EXPECT_GE(progress.label()->font().pixelSize(), 13);
    EXPECT_GE(button->font().pixelSize(), 13);
    EXPECT_GE(check.font().pixelSize(), 13);
    // The floor must not switch scaling off: a size well above it still shrinks in this window.
    EXPECT_LT(ScreenGeometryUtils::parseFont("DejaVu Sans,24,0,0;", true).pixelSize(), 24) << "titles still scale";
}

// The window's context menu: its entries stand out from the menu's own
// background (the sheet's light text once sat on the style's light grey).
TEST(DefaultTheme, ContextMenuEntriesStandOut)
{
    SheetAtSize sheet(QSize(1280, 720));
    QMenu menu;
    QAction *onTop = menu.addAction(QStringLiteral("Always on top"));
    onTop->setCheckable(true);
    menu.addAction(QStringLiteral("1 Aurora"));
    // Polishing and sizing come first, so that the menu has its final layout when it is grabbed
    // and actionGeometry() matches the picture.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage shot = menu.grab().toImage();
    for (QAction *action : menu.actions()) {
        const QRect entry = menu.actionGeometry(action);
        // Sampled close to the right edge at mid height, where the short entries have no letters.
        const QColor background = shot.pixelColor(entry.right() - 2, entry.center().y());
        // 1 is the lowest ratio there is. Smoothed letter edges give weak contrast, so the
        // strongest pixel of the entry counts.
        double best = 1.0;
        // Right of the check column: the words themselves.
        for (int y = entry.top(); y <= entry.bottom(); ++y)
            for (int x = entry.left() + 30; x <= entry.right(); ++x)
                best = qMax(best, contrast(background, shot.pixelColor(x, y)));
        EXPECT_GE(best, 7.0) << qPrintable(action->text());
    }
}
