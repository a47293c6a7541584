/*
 * Checks the building blocks of the screens: a themed view, a sliding bar, a page with a focus
 * walk and a picture background. The fixture points the theme path at a scratch folder and fixes
 * the screen at 1280 x 1024, so a test that writes no properties file sees built-in defaults.
 * Theme handlers and screen geometry are process-wide state, which is why a test writes its files
 * before it builds the widget and the fixture clears both afterwards. Painting is judged by
 * rendering into an image and reading pixels, animation by running the event loop until a
 * condition holds.
 */
#include "orvanetv/action.h"
#include "orvanetv/background_widget.h"
#include "orvanetv/basic_bar.h"
#include "orvanetv/content_page.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view.h"

#include "gui_test_support.h"

#include <QGraphicsScene>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

class ScreenBasesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(folder.isValid());
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
        ScreenGeometryUtils::resetToDefaults();
        ScreenGeometryUtils::setScreenSize(QSize(1280, 1024));
        ScreenGeometryUtils::setConfiguredScreenSize(1280, 1024);
    }
    void TearDown() override
    {
        // Drops the theme handlers so that the next test reads its own files instead of values
        // loaded from this folder.
        ThemeHandler::destroyAll();
        ScreenGeometryUtils::resetToDefaults();
    }
    orvane_test::ScratchFolder folder;
};

// A view that paints only what View gives it.
class PlainView : public View
{
public:
    PlainView()
        : View(QStringLiteral("PlainView"))
    {
        loadTheme();
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override { paintBackground(painter); }
};

// Paints one item without a scene. Option and widget are null, so this suits only items whose
// paint() ignores them. The image starts transparent, so a half-transparent colour keeps its own
// alpha and can be compared exactly.
QImage render(QGraphicsWidget *item)
{
    QImage image(item->size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item->paint(&painter, nullptr, nullptr);
    return image;
}

// A page whose focus walk visits the given widgets.
class WalkPage : public ContentPage
{
public:
    // The pointers are not owned here: the tests declare the widgets before the page, so they
    // outlive it.
    explicit WalkPage(const QList<QWidget *> &widgets) { m_focusWidgets = widgets; }
    // A page reports that it used an action by turning its type into NO_ACTION; otherwise the type
    // stays for someone else to handle. Asking with NO_ACTION itself would therefore prove
    // nothing.
    bool consumes(int type)
    {
        Action action(nullptr, type);
        handleAction(&action);
        return action.type() == Action::NO_ACTION;
    }
};

// Runs the event loop until the condition holds, for at most 10 seconds. A slow machine only takes
// longer, while a condition that never comes true returns false.
bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 10000);
}

} // namespace

TEST_F(ScreenBasesTest, ViewWithoutThemeKeysPaintsGreenWithGreyOutline)
{
    PlainView view;
    view.resize(40, 30);
    EXPECT_EQ(view.backgroundColor(), QColor(0, 255, 0, 100));
    EXPECT_EQ(view.outlineColor(), QColor(0x88, 0x88, 0x88, 255));
    EXPECT_EQ(view.outlineWidth(), 1);
    const QImage image = render(&view);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 255, 0, 100));
    // In a 40 x 30 view the last column is 39 and the last row 29, so these points lie on the
    // outline. Column 38 already shows the background, which proves the outline is one pixel wide
    // and drawn inside the view.
    for (const QPoint &edge : {QPoint(0, 0), QPoint(39, 15), QPoint(20, 29), QPoint(0, 29)})
        EXPECT_EQ(image.pixelColor(edge), QColor(0x88, 0x88, 0x88, 255)) << edge.x() << "," << edge.y();
    EXPECT_EQ(image.pixelColor(38, 15), QColor(0, 255, 0, 100));
}

TEST_F(ScreenBasesTest, ViewGradientsFollowTheirTypeAndHeight)
{
    folder.write("view.properties", "string:background-gradient-data:0,FF0000,1,0000FF\n"
                                     "string:top-gradient-data:0,FFFFFF,1,000000\n"
                                     "int:top-gradient-height:40\n");
    PlainView untyped;
    // With no type in the theme the gradient text is not used: both gradients still report the
    // stops of a default-made Qt gradient.
    EXPECT_EQ(untyped.backgroundGradientType(), 0);
    EXPECT_EQ(untyped.backgroundLinearGradient().stops(), QLinearGradient().stops());
    EXPECT_EQ(untyped.backgroundRadialGradient().stops(), QRadialGradient().stops());
    // Read after the gradient text, the height still ends both top bands.
    EXPECT_EQ(untyped.topGradient().finalStop(), QPointF(0, 40));
    EXPECT_EQ(untyped.topGradientHeight(), 40);
    // Without this the second view could get the values already loaded from the first version of
    // view.properties.
    ThemeHandler::destroyAll();

    folder.write("view.properties", "int:background-gradient-type:2\n"
                                     "string:background-gradient-data:0,FF0000,1,0000FF\n");
    PlainView radial;
    EXPECT_EQ(radial.backgroundRadialGradient().stops().at(1).second, QColor(0, 0, 255));
    // An empty text keeps what is there.
    radial.setTopGradient(QString());
    radial.setTopGradient(QStringLiteral("0,FFFFFF,1,000000"));
    EXPECT_EQ(radial.topGradient().stops().size(), 2);
    // The second theme gives no top-gradient-height, so the band ends at the built-in 26 instead
    // of the 40 used above.
    EXPECT_EQ(radial.topGradient().finalStop(), QPointF(0, 26));
}

TEST_F(ScreenBasesTest, ViewHideClearsFocusAndPaintingNeedsAnActivePainter)
{
    PlainView view;
    view.resize(10, 10);
    view.setFocused(true);
    view.hide();
    EXPECT_FALSE(view.isFocused());
    EXPECT_FALSE(view.isVisible());
    view.show();
    EXPECT_TRUE(view.isVisible());
    // A painter that was never begun on a device is inactive, and paintBackground() must cope with
    // it.
    QPainter inactive;
    view.paintBackground(&inactive); // nothing to crash on
    // The effect text needs a colour and three numbers; a closing semicolon is accepted. With one
    // number missing the call returns false.
    EXPECT_TRUE(view.setDropShadowEffect(QStringLiteral("000000FF,8,2,2;")));
    EXPECT_FALSE(view.setDropShadowEffect(QStringLiteral("000000FF,8,2;")));
}

TEST_F(ScreenBasesTest, FreshBasicBarIsBottomAlignedHiddenAndScreenWide)
{
    BasicBar bar;
    EXPECT_TRUE(bar.isBottomAligned());
    EXPECT_FALSE(bar.isAnimated());
    EXPECT_FALSE(bar.isVisible());
    // The bar takes its width and position from the screen size set by the fixture: 1024 - 80 puts
    // its top at 944. Its border line runs along the edge that faces the content, at 0 for a
    // bottom bar and at 80 for a top one.
    EXPECT_EQ(bar.geometry(), QRectF(0, 1024 - 80, 1280, 80));
    EXPECT_EQ(bar.borderLine()->line(), QLineF(0, 0, 1280, 0));
    EXPECT_FALSE(bar.borderLine()->isVisible());

    bar.setBottomAligned(false);
    bar.setBarGeometry(1280, 1024);
    EXPECT_EQ(bar.geometry(), QRectF(0, 0, 1280, 80));
    EXPECT_EQ(bar.borderLine()->line(), QLineF(0, 80, 1280, 80));
}

TEST_F(ScreenBasesTest, BasicBarThemeValues)
{
    folder.write("basicbar.properties", "string:background-color:102030\nstring:border-line-color:zz\n"
                                        "int:border-line-width:5\nint:height:60\n");
    BasicBar bar;
    EXPECT_EQ(bar.backgroundColor(), QColor(0x10, 0x20, 0x30));
    // "zz" is not a colour, so the pen falls back to black, yet the width of 5 from the same theme
    // still applies.
    EXPECT_EQ(bar.borderPen().color(), QColor(Qt::black));
    EXPECT_EQ(bar.borderPen().width(), 5);
    EXPECT_EQ(bar.geometry(), QRectF(0, 1024 - 60, 1280, 60));
}

TEST_F(ScreenBasesTest, AnimatedBarsSlideBeyondTheirEdge)
{
    for (const bool bottom : {true, false}) {
        QGraphicsScene scene(0, 0, 1280, 1024);
        auto *bar = new BasicBar;
        // The scene takes ownership of the bar and deletes it at the end of each round.
        scene.addItem(bar);
        bar->setAnimated(true);
        bar->setBottomAligned(bottom);
        bar->setBarGeometry(1280, 1024);
        bar->show();
        const qreal shown = bottom ? 1024 - 80 : 0;
        // Position, opacity and visibility change over time, so all three are awaited together. A
        // bottom bar rests at 944 and leaves to 1124, which is 100 below the screen; a top bar
        // rests at 0 and leaves to -100.
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->y() == shown && bar->opacity() == 1.0; }))
            << bottom << " y " << bar->y();
        bar->hide();
        const qreal hidden = bottom ? 1024 + 100 : -100;
        // The bar stays visible while it slides out, so the end of the slide is recognised by its
        // becoming invisible. Only then are the final position and opacity fixed.
        ASSERT_TRUE(waitUntil([&] { return !bar->isVisible(); })) << bottom;
        EXPECT_EQ(bar->y(), hidden) << bottom;
        EXPECT_EQ(bar->opacity(), 0.0);
    }
}

TEST_F(ScreenBasesTest, TwoHidesStartOneTimer)
{
    QGraphicsScene scene(0, 0, 1280, 1024);
    auto *bar = new BasicBar;
    scene.addItem(bar);
    bar->setAnimated(true);
    bar->show();
    // Waits for the show animation to finish, so that the hide below starts from a bar at rest.
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && !bar->barShowTimer()->isActive(); }));
    QSignalSpy timeouts(bar->barHideTimer(), &QTimer::timeout);
    bar->hide();
    const int id = bar->barHideTimer()->timerId();
    bar->hide();
    // Starting a running QTimer again stops it and takes a new timer id. The same id after the
    // second hide() shows that the first countdown was left alone, and the single timeout below
    // confirms it.
    EXPECT_EQ(bar->barHideTimer()->timerId(), id);
    ASSERT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
    EXPECT_EQ(timeouts.count(), 1);
}

TEST_F(ScreenBasesTest, ItemLayoutFitsItemsAndSpreadsTheRest)
{
    BasicBar bar;
    bar.setBarGeometry(800, 600);
    struct Case {
        double item, spacing;
        int count;
        double gap, left, right;
    } cases[] = {
        {100, 10, 7, 12, 14, 15},
        {800, 0, 1, 0, 0, 1},
        {50, 0, 16, 0, 0, 1},
    };
    for (const Case &c : cases) {
        bar.calculateItemLayout(c.item, c.spacing);
        EXPECT_EQ(bar.layoutItemCount(), c.count) << c.item;
        EXPECT_EQ(bar.layoutLastItemIndex(), c.count - 1) << c.item;
        EXPECT_EQ(bar.layoutItemGap(), c.gap) << c.item;
        EXPECT_EQ(bar.layoutLeftMargin(), c.left) << c.item;
        EXPECT_EQ(bar.layoutRightMargin(), c.right) << c.item;
    }
    // One item of 900 is wider than the 800 bar, so none fits.
    bar.calculateItemLayout(900, 10);
    EXPECT_EQ(bar.layoutItemCount(), 0);
    // No width at all: no items rather than a division by zero.
    for (const double spacing : {0.0, -5.0}) {
        bar.calculateItemLayout(0, spacing);
        EXPECT_EQ(bar.layoutItemCount(), 0);
        EXPECT_EQ(bar.layoutItemGap(), 0);
    }
    // The contents margins are separate from the layout margins computed above and read 5 and 11
    // whatever was laid out.
    qreal left, top, right, bottom;
    bar.getContentsMargins(&left, &top, &right, &bottom);
    EXPECT_EQ(QMarginsF(left, top, right, bottom), QMarginsF(5, 11, 5, 11));
}

TEST_F(ScreenBasesTest, ContentPageWithOneWidgetWalksBackInThreeSteps)
{
    QPushButton button;
    WalkPage page({&button});
    EXPECT_EQ(page.objectName(), "ContentPage");
    EXPECT_EQ(page.title(), "Not Available");
    // With a single widget, RIGHT is passed on twice and used the third time, when the index is 0
    // again. LEFT then steps off the front and one RIGHT returns to the widget.
    EXPECT_FALSE(page.consumes(Action::RIGHT));
    EXPECT_FALSE(page.consumes(Action::RIGHT));
    EXPECT_TRUE(page.consumes(Action::RIGHT));
    EXPECT_EQ(page.focusIndex(), 0);
    EXPECT_FALSE(page.consumes(Action::LEFT));
    EXPECT_TRUE(page.consumes(Action::RIGHT));

    QSignalSpy clicks(&button, &QPushButton::clicked);
    EXPECT_TRUE(page.consumes(Action::ENTER));
    EXPECT_EQ(clicks.count(), 1);
    // BACK is passed on because the current widget is a button; the next test shows that a text
    // field keeps it.
    EXPECT_FALSE(page.consumes(Action::BACK));
    EXPECT_FALSE(page.consumes(Action::UP));
}

TEST_F(ScreenBasesTest, ContentPageWalkStopsAtItsEndsAndBackStaysInTextFields)
{
    QLineEdit text;
    QPushButton button;
    WalkPage page({&text, &button});
    EXPECT_TRUE(page.consumes(Action::BACK)); // index 0: the text field
    EXPECT_TRUE(page.consumes(Action::RIGHT));
    EXPECT_FALSE(page.consumes(Action::BACK));
    EXPECT_FALSE(page.consumes(Action::RIGHT));
    // Index 2 is one past the last widget, so there is nothing for ENTER to click. The two LEFT
    // steps reach 1 and 0 and are used; the third goes to -1, off the front, and is passed on.
    EXPECT_EQ(page.focusIndex(), 2);
    EXPECT_FALSE(page.consumes(Action::ENTER));
    EXPECT_TRUE(page.consumes(Action::LEFT));
    EXPECT_TRUE(page.consumes(Action::LEFT));
    EXPECT_FALSE(page.consumes(Action::LEFT));
    EXPECT_EQ(page.focusIndex(), -1);
    WalkPage empty({});
    EXPECT_FALSE(empty.consumes(Action::RIGHT));
}

TEST_F(ScreenBasesTest, ContentPageWidthsAndTheirFallbacks)
{
    ContentPage normal;
    // Defaults: three units of 240 with spacers of 4.
    EXPECT_EQ(normal.contentWidth(), 2 * 240 + 4);
    EXPECT_EQ(normal.contentTotalWidth(), 2 * 240 + 4);

    // Room for one unit without spacers: both widths come out 0.
    ScreenGeometryUtils::setScreenSize(QSize(300, 200));
    ScreenGeometryUtils::calculateDefaultUnitWidth(24, 240, 0);
    ASSERT_EQ(ScreenGeometryUtils::unitCount(), 1);
    // Capturing starts after the grid is set, so the two errors counted below come from building
    // the page. The total width is reported first.
    orvane_test::MessageCapture capture;
    ContentPage narrow;
    EXPECT_EQ(narrow.contentTotalWidth(), 800);
    EXPECT_EQ(narrow.contentWidth(), 600);
    ASSERT_EQ(capture.errors.size(), 2);
    EXPECT_TRUE(capture.errors.at(0).endsWith("USING HARD CODED VALUE 800 FOR CONTENT TOTAL WIDTH"));
    EXPECT_TRUE(capture.errors.at(1).endsWith("USING HARD CODED VALUE 600 FOR CONTENT WIDTH"));
}

TEST_F(ScreenBasesTest, ReadTextFileIsUtf8OrSaysWhy)
{
    const QString text = QString::fromUtf8("Käyttöehdot – Grüße, 日本");
    ASSERT_TRUE(folder.write("eula.txt", text.toUtf8()));
    EXPECT_EQ(ContentPage::readTextFile(folder.file("eula.txt")), text);

    orvane_test::MessageCapture capture;
    // A failed read returns the reason as the text itself and logs the same sentence, so a caller
    // that shows the result shows the reason.
    const QString missing = ContentPage::readTextFile(folder.file("none.txt"));
    EXPECT_TRUE(missing.startsWith("Couldn't open " + folder.file("none.txt") + ": ")) << missing.toStdString();
    ASSERT_EQ(capture.errors.size(), 1);
    EXPECT_TRUE(capture.errors.at(0).endsWith(missing));
}

TEST_F(ScreenBasesTest, BackgroundWidgetScalesTheThemePictureOnBlack)
{
    folder.write("general.properties", "string:background:pics/bg.png\n");
    // The picture is 4 x 2 and the widget later 40 x 20: the shape is the same, so it fills the
    // widget to its last pixel.
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QDir().mkpath(folder.file("pics"));
    ASSERT_TRUE(red.save(folder.file("pics/bg.png")));

    BackgroundWidget widget;
    EXPECT_EQ(widget.backgroundPath(), folder.path() + "/pics/bg.png");
    EXPECT_EQ(widget.size(), QSize(1280, 1024));
    // Shown first because Qt delivers a resize event at once only to a visible widget; a hidden
    // one gets it when it is shown.
    widget.show();
    widget.resize(40, 20);
    EXPECT_EQ(widget.image().size(), QSize(40, 20)) << "scaled again for the new size";
    EXPECT_EQ(widget.grab().toImage().pixelColor(39, 19), QColor(Qt::red));

    QSignalSpy presses(&widget, &BackgroundWidget::signal_mousePressEvent);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    EXPECT_EQ(presses.count(), 1);

    widget.clearBackground();
    EXPECT_TRUE(widget.currentPath().isEmpty());
    EXPECT_EQ(widget.grab().toImage().pixelColor(10, 10), QColor(Qt::black));
    // A picture that cannot be loaded leaves a null image.
    widget.setBackground(folder.file("missing.png"));
    EXPECT_TRUE(widget.image().isNull());
}
