/*
 * Gives Qt widgets a common look, with fonts, sizes and some object names taken from a Properties
 * theme where one is passed. The create functions build a widget, hand it to the matching
 * setLookAndFeel overload or tool button function, and return it to the caller. The styling
 * functions can also be used alone on a widget made elsewhere; a null widget is logged and left at
 * that. No state is kept between calls, so they can come in any order.
 */
#include "orvanetv/extr_widget_factory.h"

#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/variable_handler.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>

namespace {

// With null properties the fallback is returned, so callers may pass their pointer on unchecked.
QString stringKey(const Properties *properties, const char *key, const char *fallback)
{
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

} // namespace

// Both pointers are checked before the view is touched, so a failed call leaves it exactly as it
// was.
void ExtrWidgetFactory::setLookAndFeel(QAbstractItemView *view, const Properties *properties)
{
    if (!view) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    if (!properties) {
        ORVANE_ERROR("setLookAndFeel() - invalid properties");
        return;
    }
    view->setObjectName(QStringLiteral("ExtrWidgetFactory-List"));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel scrolling lets the list rest between two rows; the per-item mode would make a drag
    // jump from row to row.
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setAutoScroll(false);
    view->setMaximumWidth(properties->getInt("list-width", 210));
    view->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    // The scroll bars are hidden and auto scroll is off, so moving the list by hand is left to
    // this scroller.
    auto *scroller = new KineticScroller(view);
    scroller->setScrollArea(view);
}

void ExtrWidgetFactory::setLookAndFeel(QTextEdit *edit, const QFont &font)
{
    if (!edit) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    edit->setObjectName(QStringLiteral("ExtrWidgetFactory-TextEdit"));
    edit->setFont(font);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse events go to whatever lies beneath, as if the text field were not there, so its text
    // cannot be selected or scrolled with the mouse.
    edit->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ExtrWidgetFactory::setLookAndFeel(QLabel *label, const QFont &font, const QColor &colour)
{
    if (!label) {
        ORVANE_ERROR("setLookAndFeel() - invalid label");
        return;
    }
    // An invalid colour, such as a default-constructed QColor, becomes opaque white.
    const QColor text = colour.isValid() ? colour : QColor(255, 255, 255, 255);
    QPalette palette(text);
    // Active and inactive are set alike so that the text keeps its colour when the window loses
    // focus. The disabled group keeps what QPalette derived from the colour.
    palette.setBrush(QPalette::Active, QPalette::WindowText, QBrush(text));
    palette.setBrush(QPalette::Inactive, QPalette::WindowText, QBrush(text));
    // Labels show names from the air and servers: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setPalette(palette);
    // The height is capped at one line of this very font, so a text with a line break shows only
    // its first line.
    label->setMaximumHeight(QFontMetrics(font).height());
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
}

void ExtrWidgetFactory::setLookAndFeel(QPushButton *button, const Properties *properties)
{
    if (!button) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    button->setObjectName(QStringLiteral("ExtrWidgetFactory-Button"));
    // Properties are optional for a push button: without them it keeps the font it has and nothing
    // is logged.
    if (properties)
        button->setFont(ScreenGeometryUtils::parseFont(stringKey(properties, "text-font", "Arial, 15, 0, 0;"), true));
}

void ExtrWidgetFactory::setLookAndFeel(QCheckBox *box, const Properties *properties)
{
    if (!box) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    if (!properties)
        ORVANE_ERROR("setLookAndFeel() - invalid properties");
    // Missing properties are logged but do not stop the styling, because stringKey then yields the
    // built-in name. Style sheets can select the box by this name, so a theme may choose another
    // one.
    box->setObjectName(stringKey(properties, "style-checkbox", "ExtrWidgetFactory-CheckBox"));
}

void ExtrWidgetFactory::setLookAndFeel(QSpinBox *box, const Properties *properties)
{
    if (!box) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    if (!properties)
        ORVANE_ERROR("setLookAndFeel() - invalid properties");
    box->setObjectName(stringKey(properties, "style-spinbox", "ExtrWidgetFactory-SpinBox"));
    box->setFont(ScreenGeometryUtils::parseFont(stringKey(properties, "spinbox-item-font", "Arial,17,0,0"), true));
}

void ExtrWidgetFactory::setIconToolButtonLookAndFeel(QToolButton *button, const QString &iconId,
                                                     const QString &svgFile, QSize iconSize, int width, int height)
{
    if (!button) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    // One unusable side replaces both: a width of 200 with a height of 0 gives scaled(110) by
    // scaled(58), not 200 by something.
    if (width < 1 || height < 1) {
        width = int(ScreenGeometryUtils::scaled(110));
        height = int(ScreenGeometryUtils::scaled(58));
    }
    button->setMinimumSize(width, height);
    button->setContentsMargins(0, 0, 0, 0);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Size, margins and style are already set here, so a button without a picture still takes up
    // its full place.
    if (svgFile.isEmpty() || iconId == QLatin1String("no_icon"))
        return;
    // A negative side, as in QSize(-1, -1), selects a scaled 32 by 32 square. Zero is not
    // replaced.
    if (iconSize.width() < 0 || iconSize.height() < 0)
        iconSize = QSize(int(ScreenGeometryUtils::scaled(32)), int(ScreenGeometryUtils::scaled(32)));
    const QString themePath =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString();
    // Path and file name are joined as they stand, so the separator has to be part of one of them.
    button->setIcon(SvgTool::instance()->getIcon(themePath + svgFile, iconId, iconSize.width(), iconSize.height()));
    // Without this the button would draw the icon at the style's default size, whatever size was
    // rendered.
    button->setIconSize(iconSize);
}

void ExtrWidgetFactory::setTextOnlyToolButtonLookAndFeel(QToolButton *button, int width, int height)
{
    if (!button) {
        ORVANE_ERROR("setLookAndFeel() - invalid widget");
        return;
    }
    // Replaces the name createToolButton has just given, so style sheets can tell text-only
    // buttons from those with icons.
    button->setObjectName(QStringLiteral("ExtrWidgetFactory-TextOnlyToolButton"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (width < 1 || height < 1) {
        width = int(ScreenGeometryUtils::scaled(100));
        height = int(ScreenGeometryUtils::scaled(42));
    }
    button->setMinimumSize(width, height);
    button->setContentsMargins(0, 0, 0, 0);
}

QLabel *ExtrWidgetFactory::createLabel(const QString &text, const QFont &font, const QColor &colour)
{
    // The label has no parent: it belongs to the caller until a layout or a parent widget takes
    // it.
    auto *label = new QLabel;
    setLookAndFeel(label, font, colour);
    label->setText(text);
    return label;
}

QLabel *ExtrWidgetFactory::createSeparator(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ExtrWidgetFactory-Separator"));
    label->setMaximumHeight(2);
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    return label;
}

QPushButton *ExtrWidgetFactory::createPushButton(const QString &text, const Properties *properties, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    setLookAndFeel(button, properties);
    return button;
}

QCheckBox *ExtrWidgetFactory::createCheckBox(const Properties *properties, QWidget *parent)
{
    auto *box = new QCheckBox(parent);
    setLookAndFeel(box, properties);
    return box;
}

QSpinBox *ExtrWidgetFactory::createSpinBox(const Properties *properties, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    setLookAndFeel(box, properties);
    return box;
}

QToolButton *ExtrWidgetFactory::createToolButton(const QString &iconId, const QString &svgFile, QSize iconSize,
                                                 int width, int height)
{
    auto *button = new QToolButton;
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFont(ScreenGeometryUtils::parseFont(QStringLiteral("Arial, 15, 0, 0"), true));
    button->setObjectName(QStringLiteral("ExtrWidgetFactory-ToolButton"));
    // An empty icon id selects the text-only look. The caller's width, height and icon size are
    // then ignored, and -1 makes the button fall back to scaled(100) by scaled(42).
    if (iconId.isEmpty())
        setTextOnlyToolButtonLookAndFeel(button, -1, -1);
    else
        setIconToolButtonLookAndFeel(button, iconId, svgFile, iconSize, width, height);
    return button;
}
