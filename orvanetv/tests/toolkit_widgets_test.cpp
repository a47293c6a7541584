// Views, text widgets, buttons, factories and the widget bar, offscreen.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/progress_wheel.h"
#include "orvanetv/properties.h"
#include "orvanetv/separator.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/view.h"
#include "orvanetv/view_bar_button_factory.h"

#include "toolkit_fixture.h"

#include <QCheckBox>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>
#include <memory>

using orvane_test::MessageCapture;
using orvane_test::ToolkitTest;

namespace {

class PlainView : public View
{
public:
    PlainView()
        : View(QStringLiteral("PlainView"))
    {
        loadTheme();
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // The background goes first; painted after the lines, an opaque fill would cover them.
        paintBackground(painter);
        paintBorderLines(painter);
    }
};

// Sends one action of this type to the bar and tells whether the bar took it. The bar reports that
// by changing the action's own type to NO_ACTION, so a type left as it was means the key is still
// free for others.
bool consumed(GraphicsWidgetBar *bar, int type)
{
    Action action(nullptr, type);
    bar->handleAction(&action);
    return action.type() == Action::NO_ACTION;
}

} // namespace

TEST_F(ToolkitTest, ViewRadialGradientFillsAndBorderLinesFollowTheGeometry)
{
    writeTheme("view.properties", "int:background-gradient-type:2\n"
                                  "string:background-gradient-data:0,FF0000FF,1,0000FFFF;\n"
                                  "string:background-gradient-dimension-data:0.5,0.5,0.5;\n"
                                  "int:paint-background-gradient:1\nint:paint-outline:0\n"
                                  "int:paint-bottom-border-line:1\nint:border-line-width:1\n"
                                  "string:border-line-color:FFFFFFFF\n");
    PlainView view;
    view.setGeometry(0, 0, 100, 50);
    // The image is one pixel larger than the view each way: the bottom border line of a 50 high
    // view lies at y = 50, and a 50 high image would end at row 49.
    const QImage image = orvane_test::paintItem(&view, QSize(101, 51));
    // Centre red, the corner outside the radius blue (padded).
    EXPECT_GT(image.pixelColor(50, 25).red(), 200);
    // (2, 2) is 48 px left of the centre and 23 px above it, about 53 px away, which is more than
    // half of either side of the view.
    EXPECT_GT(image.pixelColor(2, 2).blue(), 150);
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));

    // This theme has the gradient data and the switch to paint it but neither a gradient type nor
    // a colour, so the check below meets the default fill, a half-transparent green.
    writeTheme("view.properties", "string:background-gradient-data:0,FF0000FF,1,0000FFFF;\n"
                                  "int:paint-background-gradient:1\n");
    PlainView untyped;
    untyped.setGeometry(0, 0, 20, 20);
    // Type 0 stores nothing and paints the colour alone.
    EXPECT_EQ(orvane_test::paintItem(&untyped, QSize(20, 20)).pixelColor(10, 10), QColor(0, 255, 0, 100));
}

TEST_F(ToolkitTest, ViewDropShadowTextNeedsFourFields)
{
    PlainView view;
    // The text is a colour and three numbers between commas, with or without a closing semicolon.
    // Three or five fields, an empty text and a first field that is no colour are refused; a
    // six-digit colour is taken as well as an eight-digit one.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"000000FF,8,2,2;", true}, {"202020,4,0,3", true}, {"000000FF,8,2;", false},
                 {"000000FF,8,2,2,1;", false}, {"", false}, {"zz,1,1,1;", false}};
    for (const auto &c : cases)
        EXPECT_EQ(view.setDropShadowEffect(QString::fromLatin1(c.text)), c.ok) << c.text;
}

TEST_F(ToolkitTest, TextAreaFitsItsTextAndCutsAtTheMaximumHeight)
{
    TextArea area;
    // 400 px is far wider than the word, so fitting has to shrink the area. The result is the
    // document's width rounded up; rounded down, the text could lack room and wrap.
    area.resize(400, 10);
    area.setText(QStringLiteral("short"));
    area.fitToText(true);
    const qreal documentWidth = area.textItem()->document()->size().width();
    EXPECT_EQ(area.size().width(), std::ceil(documentWidth));
    EXPECT_LT(area.size().width(), 200);

    TextArea tall;
    // Five lines need more than 30 px, so the height stops at the maximum while the text itself
    // stays taller. That is why the area has to clip its children.
    tall.setMaximumHeight(30);
    tall.resize(100, 10);
    tall.setText(QStringLiteral("one<br>two<br>three<br>four<br>five"));
    EXPECT_EQ(tall.size().height(), 30);
    EXPECT_TRUE(tall.flags() & QGraphicsItem::ItemClipsChildrenToShape);
}

TEST_F(ToolkitTest, TextInputSwallowsOnlyTheCountedKeyPresses)
{
    QGraphicsScene scene;
    auto *input = new TextInputWidget;
    scene.addItem(input);
    input->setIgnoredKeyPresses(1);
    // A negative count is ignored and leaves the 1 set before.
    input->setIgnoredKeyPresses(-3);
    EXPECT_EQ(input->ignoredKeyPresses(), 1);
    auto send = [input](QEvent::Type type, Qt::Key key, const QString &text) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(input->lineEdit(), &event);
    };
    // A release does not use up the count. The press of A then does and is swallowed, so B is the
    // first letter to reach the text.
    send(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(input->ignoredKeyPresses(), 1);
    send(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"));
    send(QEvent::KeyPress, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(input->text(), QStringLiteral("b"));
    EXPECT_TRUE(input->isCursorAtEnd());
    EXPECT_EQ(input->objectName(), QStringLiteral("TextInputWidget"));
}

TEST_F(ToolkitTest, TitleWidgetElidesAndPlacesItsBusyWheel)
{
    TitleWidget title;
    title.resize(200, 60);
    title.setText(QStringLiteral("A rather long title that cannot fit into two hundred pixels at all"));
    EXPECT_EQ(title.availableTextWidth(), 190);
    const QFontMetrics metrics(title.font());
    EXPECT_TRUE(title.elidedText().endsWith(QChar(0x2026)));
    const QString idle = title.elidedText();
    title.setBusy(true);
    // The wheel takes 32 px and leaves 158 for the text. It stands 5 px from the right edge, at x
    // = 163, and centred in the height, at y = 14.
    EXPECT_EQ(title.availableTextWidth(), 200 - 32 - 10);
    EXPECT_LT(title.elidedText().size(), idle.size());
    // isVisibleTo() asks about the wheel within its parent; plain isVisible() would be false in
    // either state, as the title itself is not shown.
    EXPECT_TRUE(title.busyWheel()->isVisibleTo(&title));
    EXPECT_EQ(title.busyWheel()->geometry().topLeft(), QPoint(200 - 32 - 5, (60 - 32) / 2));
    title.setBusy(false);
    EXPECT_FALSE(title.busyWheel()->isVisibleTo(&title));
    EXPECT_EQ(title.busyWheel()->currentFrame(), 0);
}

TEST_F(ToolkitTest, TitleGraphicsWidgetCentresRightOfItsOffset)
{
    TitleGraphicsWidget title;
    title.setText(QStringLiteral("Guide"));
    const QRectF bounds = title.textItem()->boundingRect();
    EXPECT_EQ(title.minimumWidth(), bounds.width());
    title.setOffset(100);
    title.resize(500, 80);
    // The text is centred in what lies right of the offset: its middle is at 100 + (500 - 100) / 2
    // = 300, and half its width is taken off. The cast drops the fraction, as the text is placed
    // on whole pixels.
    EXPECT_EQ(title.textItem()->pos().x(), int(100 + 400 / 2.0 - bounds.width() / 2));
    EXPECT_EQ(title.textItem()->pos().y(), int(40 - bounds.height() / 2));
    // Where the title sits in its parent does not move the text inside it.
    title.setGeometry(300, 20, 500, 80);
    EXPECT_EQ(title.textItem()->pos().x(), int(100 + 400 / 2.0 - bounds.width() / 2));
}

TEST_F(ToolkitTest, UITextAreaWrapsToItsInnerWidth)
{
    UITextArea area;
    area.setText(QStringLiteral("hello"));
    EXPECT_EQ(area.text(), QStringLiteral("hello"));
    area.resize(120, 40);
    EXPECT_EQ(area.textItem()->textWidth(), area.innerWidget()->boundingRect().width());
}

TEST_F(ToolkitTest, TextIconButtonClicksOnceAndSeparatorLinesSitOnTheirCentre)
{
    TextIconButton button(QStringLiteral("icon_ok"), QStringLiteral("icons/icons.svg"));
    QSignalSpy clicks(&button, &ButtonBase::clicked);
    button.click();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toBool(), false);

    Separator separator(true, Qt::white, Qt::SolidLine, 3);
    EXPECT_EQ(separator.preferredSize(), QSizeF(3, 3));
    separator.resize(40, 20);
    EXPECT_EQ(separator.lineItem()->line(), QLineF(0, 9, 40, 9));
    // In whole numbers the line sat at 20 / 2 - 3 / 2 = 10 - 1 = 9. A new width alone does not
    // move it; the next resize does, to 30 / 2 - 5 / 2 = 15 - 2 = 13.
    separator.setWidth(5);
    EXPECT_EQ(separator.lineItem()->line(), QLineF(0, 9, 40, 9));
    separator.resize(40, 30);
    EXPECT_EQ(separator.lineItem()->line(), QLineF(0, 13, 40, 13));
}

TEST_F(ToolkitTest, ViewBarButtonFactoryRows)
{
    QGraphicsWidget parent;
    {
        MessageCapture capture;
        // Ids without a row, among them 40 in the midst of the valid ones, still yield a usable
        // button instead of null, with a fallback text and icon and one error each.
        for (int id : {40, 44, 0, -1}) {
            std::unique_ptr<TextIconButton> button(ViewBarButtonFactory::createButton(id, &parent));
            EXPECT_EQ(button->buttonId, id);
            EXPECT_EQ(button->toolButton()->text(), QStringLiteral("BUTTON"));
            EXPECT_EQ(button->iconId(), QStringLiteral("icon_mmg"));
            EXPECT_TRUE(button->isVisible());
        }
        EXPECT_EQ(capture.errors.filter(QStringLiteral("Invalid buttonID")).size(), 4);
    }
    // A fresh capture per id ties an error to the id that raised it. Each button is deleted at the
    // end of its round, before the parent, and leaves the parent as it goes, so nothing is deleted
    // twice.
    for (int id = 1; id <= 43; ++id) {
        if (id == 40)
            continue;
        MessageCapture capture;
        std::unique_ptr<TextIconButton> button(ViewBarButtonFactory::createButton(id, &parent));
        EXPECT_TRUE(capture.errors.isEmpty()) << id;
        EXPECT_EQ(button->buttonId, id);
        EXPECT_EQ(button->objectName(), QStringLiteral("ButtonBase"));
    }
    std::unique_ptr<TextIconButton> matches(ViewBarButtonFactory::createButton(27, &parent));
    EXPECT_EQ(matches->toolButton()->text(), ViewBarButtonFactory::tr("button.matches") + QStringLiteral("\n0/0"));
    EXPECT_EQ(matches->toolButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);

    // Button 8 shows an icon alone, as large as the whole 110x58 button, where button 27 above
    // shows text alone.
    std::unique_ptr<TextIconButton> mode(ViewBarButtonFactory::createButton(8, &parent));
    EXPECT_TRUE(mode->toolButton()->text().isEmpty());
    EXPECT_EQ(mode->toolButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(mode->toolButton()->iconSize(), QSize(110, 58));
    EXPECT_EQ(mode->size(), QSizeF(110, 58));

    std::unique_ptr<TextIconButton> hidden(ViewBarButtonFactory::createButton(2, nullptr));
    EXPECT_FALSE(hidden->isVisible());

    // The buttons made from here on meet these sizes. Button 30 keeps its own 100x42 all the same,
    // while 2, 13 and 9 widen to 200, the last one together with its icon.
    writeTheme("buttonbase.properties", "int:button-width:200\nint:button-height:70\n");
    std::unique_ptr<TextIconButton> dialog(ViewBarButtonFactory::createButton(30, &parent));
    EXPECT_EQ(dialog->size(), QSizeF(100, 42));
    for (int id : {2, 13, 9}) {
        std::unique_ptr<TextIconButton> wide(ViewBarButtonFactory::createButton(id, &parent));
        EXPECT_EQ(wide->size().width(), 200) << id;
        if (id == 9) {
            EXPECT_EQ(wide->toolButton()->iconSize().width(), 200);
        }
    }
}

TEST_F(ToolkitTest, ExtrWidgetFactoryToolButtonsAndLooks)
{
    // An empty icon id means a text-only button, and its minimum is 100x42 although 300x300 was
    // asked for.
    std::unique_ptr<QToolButton> textOnly(
        ExtrWidgetFactory::createToolButton(QString(), QStringLiteral("icons/icons.svg"), QSize(-1, -1), 300, 300));
    EXPECT_EQ(textOnly->objectName(), QStringLiteral("ExtrWidgetFactory-TextOnlyToolButton"));
    EXPECT_EQ(textOnly->minimumSize(), QSize(100, 42));

    // "no_icon" is not the same as an empty id: the button keeps the layout with text under an
    // icon and the 110x58 minimum, but its icon is null.
    std::unique_ptr<QToolButton> noIcon(
        ExtrWidgetFactory::createToolButton(QStringLiteral("no_icon"), QStringLiteral("icons/icons.svg"), QSize(-1, -1), -1, -1));
    EXPECT_EQ(noIcon->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(noIcon->minimumSize(), QSize(110, 58));
    EXPECT_TRUE(noIcon->icon().isNull());

    // A given icon size counts just when both sides are usable: 48x-2 falls back to 32x32 as a
    // whole, not to 48x32.
    const struct {
        QSize given, expected;
    } sizes[] = {{QSize(-1, -1), QSize(32, 32)}, {QSize(48, 48), QSize(48, 48)}, {QSize(48, -2), QSize(32, 32)}};
    for (const auto &s : sizes) {
        std::unique_ptr<QToolButton> button(
            ExtrWidgetFactory::createToolButton(QStringLiteral("icon_ok"), QStringLiteral("icons/icons.svg"), s.given, -1, -1));
        EXPECT_EQ(button->iconSize(), s.expected);
        EXPECT_FALSE(button->icon().isNull());
    }

    std::unique_ptr<QLabel> red(ExtrWidgetFactory::createLabel(QStringLiteral("r"), QFont(), Qt::red));
    // Both colour groups are checked, since a palette set for Active alone would let the label
    // change colour when its window loses focus.
    EXPECT_EQ(red->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(red->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
    std::unique_ptr<QLabel> invalid(ExtrWidgetFactory::createLabel(QStringLiteral("w"), QFont(), QColor()));
    EXPECT_EQ(invalid->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));

    writeTheme("extras.properties", "int:list-width:300\nstring:style-checkbox:Mine\n");
    Properties *extras = ThemeHandler::instance()->getProperties("extras.properties");
    QListWidget list;
    // The look brings the width limit and one kinetic scroller, a child of the list. Qt itself
    // then cuts the resize to 500 down to the maximum of 300.
    ExtrWidgetFactory::setLookAndFeel(&list, extras);
    EXPECT_EQ(list.maximumWidth(), 300);
    list.resize(500, 100);
    EXPECT_LE(list.width(), 300);
    EXPECT_EQ(list.findChildren<KineticScroller *>().size(), 1);
    std::unique_ptr<QCheckBox> box(ExtrWidgetFactory::createCheckBox(extras, nullptr));
    EXPECT_EQ(box->objectName(), QStringLiteral("Mine"));
}

TEST_F(ToolkitTest, ExtrWidgetFactoryLogsNullsAndTakesKeyDefaults)
{
    MessageCapture capture;
    ExtrWidgetFactory::setLookAndFeel(static_cast<QAbstractItemView *>(nullptr), nullptr);
    ExtrWidgetFactory::setLookAndFeel(static_cast<QLabel *>(nullptr), QFont(), Qt::red);
    QListWidget list;
    ExtrWidgetFactory::setLookAndFeel(&list, nullptr);
    EXPECT_TRUE(list.objectName().isEmpty());
    std::unique_ptr<QCheckBox> box(ExtrWidgetFactory::createCheckBox(nullptr, nullptr));
    EXPECT_EQ(box->objectName(), QStringLiteral("ExtrWidgetFactory-CheckBox"));
    std::unique_ptr<QSpinBox> spin(ExtrWidgetFactory::createSpinBox(nullptr, nullptr));
    EXPECT_EQ(spin->objectName(), QStringLiteral("ExtrWidgetFactory-SpinBox"));
    EXPECT_EQ(spin->font().pixelSize(), 17);
    std::unique_ptr<QPushButton> push(ExtrWidgetFactory::createPushButton(QStringLiteral("p"), nullptr, nullptr));
    EXPECT_EQ(push->objectName(), QStringLiteral("ExtrWidgetFactory-Button"));
    // Six calls above pass a null, yet five messages are expected. The exact count catches a call
    // that starts to log twice as well as one that falls silent.
    EXPECT_EQ(capture.errors.filter(QStringLiteral("invalid")).size(), 5);
}

TEST_F(ToolkitTest, BarWrapsOnFocusableItemsAndConsumesVerticalKeys)
{
    QGraphicsScene scene;
    QEvent activate(QEvent::WindowActivate);
    // A scene without a view is not active, and its items could not take the focus. This event
    // makes it active.
    QCoreApplication::sendEvent(&scene, &activate);
    auto *bar = new GraphicsWidgetBar;
    scene.addItem(bar);
    QGraphicsWidget *first = ViewBarButtonFactory::createButton(2, bar);
    QGraphicsWidget *second = ViewBarButtonFactory::createButton(6, bar);
    QGraphicsWidget *last = ViewBarButtonFactory::createButton(7, bar);
    bar->addSeparator();
    bar->addWidget(first);
    bar->addWidget(second);
    // Adding the same widget again must not give it a second place, so six items are counted:
    // separator, first, second, spacer, last, separator.
    bar->addWidget(first);
    bar->addSpacer();
    bar->addWidget(last);
    bar->addSeparator();
    EXPECT_EQ(bar->items().size(), 6);

    EXPECT_FALSE(consumed(bar, Action::UP)); // nothing focused yet
    bar->setFocusedWidget(last);
    // With a focused item the bar takes Up but leaves the focus where it is.
    EXPECT_TRUE(consumed(bar, Action::UP));
    EXPECT_EQ(bar->focusedWidget(), last);
    // Right from the last button passes over both separators and wraps to the first. Left goes
    // back the same way, and the second Left steps over the spacer to the second button.
    EXPECT_TRUE(consumed(bar, Action::RIGHT));
    EXPECT_EQ(bar->focusedWidget(), first);
    EXPECT_TRUE(consumed(bar, Action::LEFT));
    EXPECT_EQ(bar->focusedWidget(), last);
    EXPECT_TRUE(consumed(bar, Action::LEFT));
    EXPECT_EQ(bar->focusedWidget(), second);
    EXPECT_FALSE(consumed(bar, Action::ENTER));

    {
        MessageCapture capture;
        bar->setFocusedWidget(nullptr);
        QGraphicsWidget stranger;
        bar->setFocusedWidget(&stranger);
        EXPECT_EQ(capture.errors.size(), 2);
    }

    // Clearing empties the list but leaves the caller's buttons alive as children of the bar. What
    // the bar made for itself has to go, so no child with the bar's own name prefix may be left.
    bar->clear();
    EXPECT_TRUE(bar->items().isEmpty());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(first->parentItem(), bar);
    EXPECT_EQ(last->parentItem(), bar);
    for (QGraphicsItem *child : bar->childItems()) {
        auto *widget = dynamic_cast<QGraphicsWidget *>(child);
        if (widget) {
            EXPECT_FALSE(widget->objectName().startsWith("zemta-graphics-widget-bar"))
                << widget->objectName().toStdString();
        }
    }
}

TEST_F(ToolkitTest, BarKeepsItsHeightAndPaintsItsBottomStrip)
{
    writeTheme("basicbar.properties", "int:height:90\nstring:bottom-separator-line-color:FF0000FF\n"
                                      "int:bottom-separator-line-width:4\n");
    GraphicsWidgetBar bar;
    EXPECT_EQ(bar.size(), QSizeF(1920, 90));
    // The width follows a resize; the height stays pinned to the theme's 90.
    bar.resize(800, 300);
    EXPECT_EQ(bar.size(), QSizeF(800, 90));
    const QImage image = orvane_test::paintItem(&bar, QSize(800, 90));
    // A strip 4 px wide at the bottom of 90 covers rows 86 to 89. Row 88 lies in it; row 80 is
    // above it and must stay transparent.
    EXPECT_EQ(image.pixelColor(400, 88), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(400, 80).alpha(), 0);
    // Painting is in the bar's own coordinates wherever the bar sits.
    bar.setPos(0, 500);
    const QImage moved = orvane_test::paintItem(&bar, QSize(800, 90));
    EXPECT_EQ(moved.pixelColor(400, 88), QColor(Qt::red));
}
