// The information dialog's display time and animation, and the message
// card's answers and geometry.
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/message_card.h"
#include "orvanetv/text_widgets.h"

#include "toolkit_fixture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include "qt_waits.h"

using orvane_test::ToolkitTest;

namespace {

// The theme numbers written here are what the tests below calculate with: the side margins 20 and
// 30 go into the expected width, the margins 5 and 7 into the expected height, and x 10, y 20 come
// back, scaled, as the hidden place.
class InformationDialogTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        // An override replaces the base version, so the toolkit's own set-up has to be called by
        // hand, before the theme file is written.
        ToolkitTest::SetUp();
        writeTheme("informationdialog.properties",
                   "int:x:10\nint:y:20\nint:width:500\nint:height:60\nint:margin-left:20\nint:margin-right:30\n"
                   "int:margin-top:5\nint:margin-bottom:7\nstring:info-text-font:DejaVu Sans, 30, 1, 0;\n");
    }
    // Works out the width from outside the dialog, with the font string the theme carries: a text
    // 120.6 wide gives 4 + 120.6 + 30 + 20 = 174.6, cut to 174. The margins go in unscaled, so the
    // helper holds at scale 1 only.
    static int expectedWidth(const QString &text)
    {
        QFontMetricsF metrics(ScreenGeometryUtils::parseFont("DejaVu Sans, 30, 1, 0;", true));
        return int(4 + metrics.horizontalAdvance(text) + 30 + 20); // 4: the unscaled "text-margin" default
    }
};

// Zero and negative times both fall back to 5000 ms, while a positive one is taken as it is. One
// dialog serves all the cases, so the second and third message arrive while it is still on show.
TEST_F(InformationDialogTest, MessageStaysForItsTime)
{
    InformationDialogView dialog;
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.name(), "PEMU_WINDOW_INFORMATION_DIALOG");
    struct Case
    {
        int timeout;
        int interval;
    } cases[] = {{0, 5000}, {-3, 5000}, {1500, 1500}};
    for (const Case &c : cases) {
        // A new spy for each case counts the signals of that one message. A message shown over a
        // visible dialog still has to report once.
        QSignalSpy visibility(&dialog, &InformationDialogView::signal_visibilityChanged);
        dialog.showMessage("Channel 5", c.timeout);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.displayTimer()->isActive());
        EXPECT_EQ(dialog.displayTimer()->interval(), c.interval);
        EXPECT_EQ(visibility.count(), 1);
    }
    // The timer is still running with 1500 ms here. Calling the slot directly saves the wait and
    // shows that hiding also stops the timer, which would otherwise fire later on a hidden dialog.
    dialog.hideTimerTimeout(); // what the display timer calls
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.displayTimer()->isActive());
}

// A message that replaces another must leave nothing of the first behind: text, width and timer
// are all checked after the second call.
TEST_F(InformationDialogTest, SecondMessageRestartsWithItsTextAndSize)
{
    InformationDialogView dialog;
    dialog.showMessage("12", 0);
    EXPECT_EQ(int(dialog.size().width()), expectedWidth("12"));
    // The 12 is the theme's top margin 5 plus its bottom margin 7. Both sides are cut to int, as
    // in the width check.
    EXPECT_EQ(int(dialog.size().height()),
              int(QFontMetricsF(ScreenGeometryUtils::parseFont("DejaVu Sans, 30, 1, 0;", true)).height() + 12));
    // Leaves at most 10 ms on the clock, so the remaining time checked at the end can exceed 10
    // only if the second message started the timer afresh. With the old run kept, the new message
    // would vanish almost at once.
    dialog.displayTimer()->start(10);
    const QString longer = QStringLiteral("Channel 12 - Evening news");
    dialog.showMessage(longer, 3000);
    EXPECT_EQ(dialog.textArea()->text(), longer);
    EXPECT_EQ(int(dialog.size().width()), expectedWidth(longer));
    EXPECT_EQ(dialog.displayTimer()->interval(), 3000);
    EXPECT_GT(dialog.displayTimer()->remainingTime(), 10);
}

// Follows one dialog through show, hide and show again with the animation on. The place it has at
// the first message stays its shown place: moving it to (700, 100) while hidden does not change
// where the second message ends up.
TEST_F(InformationDialogTest, AnimatedDialogReturnsToItsFirstPlace)
{
    QGraphicsScene scene(0, 0, 1280, 720);
    auto *dialog = new InformationDialogView;
    // The scene takes ownership of the item, which is why the dialog is created with new and not
    // deleted here.
    scene.addItem(dialog);
    dialog->setAnimated(true);
    EXPECT_EQ(dialog->opacity(), 0.0);
    dialog->setPos(300, 400);
    dialog->showMessage("One", 0);
    // Kept to compare after the second message: the same state machine has to be used again, not
    // built anew per message.
    QStateMachine *machine = dialog->showHideMachine();
    ASSERT_NE(machine, nullptr);
    // Fade and slide run in the event loop and end at their own time, so opacity and position are
    // waited for one after the other instead of being read at once.
    ASSERT_SOON_EQ(dialog->opacity(), 1.0, 10000);
    ASSERT_SOON_EQ(dialog->pos(), QPointF(300, 400), 10000);

    QSignalSpy visibility(dialog, &InformationDialogView::signal_visibilityChanged);
    dialog->hideTimerTimeout();
    ASSERT_SOON_EQ(dialog->pos(), dialog->hiddenPosition(), 10000);
    ASSERT_SOON_EQ(dialog->opacity(), 0.0, 10000);
    EXPECT_TRUE(dialog->isVisible()); // hidden by opacity, not by visibility
    // The signal reports the logical hiding although isVisible() stays true, so a listener must go
    // by the signal. The check is a lower bound, not an exact count.
    EXPECT_GE(visibility.count(), 2);

    dialog->setPos(700, 100);
    dialog->showMessage("Two", 0);
    EXPECT_EQ(dialog->showHideMachine(), machine);
    ASSERT_SOON_EQ(dialog->pos(), QPointF(300, 400), 10000);
    ASSERT_SOON_EQ(dialog->opacity(), 1.0, 10000);
}

// Built at one scale and shown, then the display mode changes: the message
// takes the size a dialog built at the new scale gives it, and the places
// it slides between move along.
TEST_F(InformationDialogTest, AChangeOfScaleSizesAndPlacesTheShownMessageAnew)
{
    QGraphicsScene scene(0, 0, 1920, 1080);
    auto *dialog = new InformationDialogView;
    scene.addItem(dialog);
    dialog->setAnimated(true);
    dialog->showMessage("TV", 0);
    ASSERT_SOON_EQ(dialog->opacity(), 1.0, 10000);
    // The reference for all the scales below. Expected places are this point times the scale, not
    // the previous place times a ratio, so going from 1.5 to 0.5 must not pile up rounding errors.
    const QPointF firstPlace = dialog->pos();
    for (const qreal scale : {1.5, 0.5, 2.0}) {
        const std::string name = "scale " + std::to_string(scale);
        // The factor has to be in force before followScale() runs, and before the fresh dialog is
        // built, because both take their sizes from it.
        ScreenGeometryUtils::setScaleFactor(scale);
        dialog->followScale();
        // The yardstick: a dialog that has known no other scale. It has no animation, but its size
        // and hidden place must be the same as those of the one that followed the change.
        InformationDialogView fresh;
        fresh.showMessage("TV", 0);
        EXPECT_EQ(dialog->size(), fresh.size()) << name;
        EXPECT_EQ(dialog->hiddenPosition(), fresh.hiddenPosition()) << name;
        EXPECT_EQ(dialog->pos(), firstPlace * scale) << name;
        EXPECT_EQ(dialog->textArea()->text(), "TV") << name;
    }
    dialog->hideTimerTimeout();
    // The theme's x 10 and y 20 at the last scale, 2.0, give (20, 40). This shows the slide itself
    // uses the moved places, not just the getters.
    ASSERT_SOON_EQ(dialog->pos(), QPointF(20, 40), 10000);
    dialog->showMessage("TV", 0);
    ASSERT_SOON_EQ(dialog->pos(), firstPlace * 2.0, 10000);
}

// ------------------------------------------------------------ message card

class MessageCardTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The 300 by 200 here is the size a card starts from, and the border of 40 is what the
        // width test adds to the title.
        writeTheme("ctxbasecard.properties", "int:width:300\nint:height:200\nint:window_border:40\n"
                                             "string:header-font:DejaVu Sans, 24, 0, 0;\n"
                                             "string:subheader-font:DejaVu Sans, 18, 0, 0;\n");
    }
    // Measures the title with the header font of the theme above. The two font strings must stay
    // equal, or the expected card widths no longer match.
    static int titleWidth(const QString &title)
    {
        return int(QFontMetricsF(ScreenGeometryUtils::parseFont("DejaVu Sans, 24, 0, 0;", true)).horizontalAdvance(title));
    }
};

// Accepting gives 1 and both ways of refusing give 0, whether by the Cancel button or by Escape.
// The card inside must be hidden once exec() has returned.
TEST_F(MessageCardTest, ExecReturnsTheAnswer)
{
    struct Case
    {
        const char *how;
        int result;
    } cases[] = {{"ok", 1}, {"cancel", 0}, {"escape", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        MessageCard dialog;
        dialog.setMessage("Recordings", "Stop them?", "Two recordings run.", true, true, false, QString(), QString());
        const QString how = c.how;
        // exec() blocks in its own event loop, so the answer has to be queued before the call and
        // runs once that loop turns. Capturing by reference holds, since exec() returns before the
        // locals of this pass go away.
        QTimer::singleShot(0, &dialog, [&] {
            if (how == "ok")
                dialog.card()->okButton()->click();
            else if (how == "cancel")
                dialog.card()->cancelButton()->click();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.exec(), c.result);
        EXPECT_FALSE(dialog.card()->isVisible());
    }
}

// Keys only, sent where the keyboard is (the dialog's view): OK has the
// focus first; Left/Right move it, Enter presses, Escape and Back cancel.
TEST_F(MessageCardTest, AnsweredByKeys)
{
    struct Case
    {
        const char *how;
        QList<int> keys;
        int result;
        // The index of the focused button just before the last key: 0 is OK, 1 is Cancel. Pressing
        // Right twice still gives 1, so the focus stops at the end and does not wrap; Tab moves it
        // just as Right does.
        int focusBeforeLast;
    } cases[] = {
        {"enter", {Qt::Key_Return}, 1, 0},
        {"right enter", {Qt::Key_Right, Qt::Key_Return}, 0, 1},
        {"right left enter", {Qt::Key_Right, Qt::Key_Left, Qt::Key_Enter}, 1, 0},
        {"right right enter", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}, 0, 1},
        {"tab space", {Qt::Key_Tab, Qt::Key_Space}, 0, 1},
        {"escape", {Qt::Key_Escape}, 0, 0},
        {"back", {Qt::Key_Backspace}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        MessageCard dialog;
        dialog.setMessage("Recordings", "Stop them?", "Two recordings run.", true, true, false, QString(), QString());
        // No case expects -2, so the test fails if the queued keys were never sent.
        int focusBeforeLast = -2;
        QTimer::singleShot(0, &dialog, [&] {
            for (int i = 0; i < c.keys.size(); ++i) {
                // Has to be read before the last key goes out, because that key ends the card.
                if (i == c.keys.size() - 1)
                    focusBeforeLast = dialog.card()->focusedButton();
                QTest::keyClick(dialog.view(), Qt::Key(c.keys[i]));
            }
        });
        EXPECT_EQ(dialog.exec(), c.result);
        EXPECT_EQ(focusBeforeLast, c.focusBeforeLast);
    }
}

// The login code by keys: typing goes to the field, Enter there is OK;
// Escape leaves the field for the buttons and a second one cancels.
TEST_F(MessageCardTest, CodeEnteredByKeys)
{
    struct Case
    {
        const char *how;
        // Tab followed by Return still accepts, as the focus lands on OK. After Escape the buttons
        // have the keyboard, so Right goes to Cancel and Return presses it.
        QList<int> keysAfterCode;
        bool accepted;
        QString code;
    } cases[] = {
        {"enter", {Qt::Key_Return}, true, "4321"},
        {"escape escape", {Qt::Key_Escape, Qt::Key_Escape}, false, ""},
        {"escape right enter", {Qt::Key_Escape, Qt::Key_Right, Qt::Key_Return}, false, ""},
        {"tab enter", {Qt::Key_Tab, Qt::Key_Return}, true, "4321"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // The card is created inside askForText(), which blocks until it is answered, so there is
        // no object to hold on to here. The queued call finds it as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *card = qobject_cast<MessageCard *>(QApplication::activeModalWidget());
            ASSERT_NE(card, nullptr);
            ASSERT_NE(card->textField(), nullptr);
            QTest::keyClicks(card->textField(), "4321");
            // The first key leaves the field (or ends the card); the rest go
            // where the keyboard then is.
            QWidget *keys = card->textField();
            for (int key : c.keysAfterCode) {
                QTest::keyClick(keys, Qt::Key(key));
                keys = card->view();
            }
        });
        // Starts as the opposite of what is expected, so the check passes only if askForText()
        // writes the flag in both outcomes.
        bool accepted = !c.accepted;
        const QString code = MessageCard::askForText(nullptr, "Log in", "Code from the page", &accepted);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(code, c.code);
    }
}

// A short title keeps the theme width of 300, a wide one sets the width itself, and after either
// the card sits in the middle of the 1920 by 1080 screen.
TEST_F(MessageCardTest, WideTitleWidensAndCentres)
{
    MessageCard dialog;
    EXPECT_EQ(dialog.cardWidth(), 300);
    EXPECT_EQ(dialog.pos(), QPoint(960 - 150, 540 - 100));
    dialog.setMessage("Short", "Ok?", "", true, true, false, QString(), QString());
    EXPECT_EQ(dialog.cardWidth(), 300);
    EXPECT_EQ(dialog.cardHeight(), dialog.card()->fittingHeight()) << "as high as its content";
    EXPECT_EQ(dialog.pos(), QPoint(810, 540 - dialog.cardHeight() / 2));

    const QString wide = QStringLiteral("Recordings in progress on three channels at once");
    struct Case
    {
        bool icon;
        // One border is added to the title without an icon, two with one. A title 700 wide makes
        // the card 740 or 780 wide, which puts its left edge at 960 - 370 = 590 or 960 - 390 =
        // 570.
        int borders;
    } cases[] = {{false, 1}, {true, 2}};
    for (const Case &c : cases) {
        MessageCard card;
        card.setMessage(wide, "Ok?", "", true, true, c.icon, QString(), QString());
        const int width = titleWidth(wide) + 40 * c.borders;
        EXPECT_EQ(card.cardWidth(), width);
        EXPECT_EQ(card.card()->size().width(), width);
        EXPECT_EQ(card.pos(), QPoint(960 - width / 2, 540 - card.cardHeight() / 2));
        EXPECT_TRUE(card.card()->okButton()->isVisible());
    }
}

// Twenty repeats need more room than the screen has. The width is held at 1920, so centring gives
// 960 - 960 = 0 and the left edge stays on the screen.
TEST_F(MessageCardTest, WideningStopsAtTheScreen)
{
    MessageCard dialog;
    dialog.setMessage(QString("Very long title ").repeated(20), "", "", false, true, false, QString(), QString());
    EXPECT_EQ(dialog.cardWidth(), 1920);
    EXPECT_EQ(dialog.pos().x(), 0);
}

// The close question's heading and list: the card widens for a heading
// on one line while the screen has room; on a narrow screen the heading
// wraps into a row as high as its lines, elided after three; a long list
// scrolls by Up and Down.
TEST_F(MessageCardTest, LongHeadingAndListAreNeverCut)
{
    writeTheme("ctxnotificationcard.properties", "int:margin-size:6\n"
                                                 "string:subheader-font:DejaVu Sans, 18, 1, 0;\n"
                                                 "int:message-area-size:100\n");
    const QString question = QStringLiteral("Closing stops the following recordings. Close anyway?");
    struct Case
    {
        int screenWidth;
        QString heading;
        // The single question fits on one line at 1920. Doubled at 640 it wraps but stays whole,
        // and eight times over it passes the line limit and is cut with an ellipsis.
        bool oneLine;
        bool elided;
    } cases[] = {
        {1920, question, true, false},
        {640, question + ' ' + question, false, false},
        {640, QString(question + ' ').repeated(8).trimmed(), false, true},
    };
    QString list;
    for (int i = 1; i <= 30; ++i)
        list += QStringLiteral("Channel %1: evening film\n").arg(i);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screenWidth);
        // Set before the card is built, as the limits for widening and wrapping come from the
        // screen.
        ScreenGeometryUtils::setScreenSize(QSize(c.screenWidth, 480));
        MessageCard card;
        card.setMessage("Recordings in progress", c.heading, list, true, true, true, QString(), QString());
        UITextArea *heading = card.card()->headingText();
        QTextDocument *document = heading->textItem()->document();
        EXPECT_LE(card.cardWidth(), c.screenWidth);
        // The laid-out document is compared with the item that shows it, first in height, then in
        // width. The 1 allows for fractions of a pixel.
        EXPECT_LE(document->size().height(), heading->size().height() + 1) << "no line of the heading is cut";
        EXPECT_GE(heading->size().width() + 1, document->idealWidth());
        if (c.oneLine)
            EXPECT_EQ(document->lineCount(), 1);
        else
            EXPECT_LE(document->lineCount(), CtxNotificationCard::MAX_HEADING_LINES);
        EXPECT_EQ(heading->text().endsWith(QChar(0x2026)), c.elided) << heading->text().toStdString();
        EXPECT_EQ(heading->text() == c.heading, !c.elided);
        CtxNotificationCard *inner = card.card();
        // The row and the heading have their own coordinates. Both are mapped to the inner card,
        // so that they can be compared with each other and with the card's height; 0.5 covers
        // rounding.
        const QRectF buttons = inner->buttonRow()->mapRectToItem(inner, inner->buttonRow()->rect());
        EXPECT_LE(buttons.bottom(), card.cardHeight() + 0.5) << "the buttons lie inside the card";
        EXPECT_GT(buttons.top(), heading->mapRectToItem(inner, heading->rect()).bottom() - 0.5);

        QScrollBar *bar = card.card()->messageBrowser()->verticalScrollBar();
        // Without overflow the scroll bar cannot move and the key checks below would mean nothing,
        // so the test stops here.
        ASSERT_GT(bar->maximum(), 0) << "thirty titles overflow the area";
        EXPECT_EQ(bar->value(), 0);
        QTest::keyClick(card.view(), Qt::Key_Down);
        QTest::keyClick(card.view(), Qt::Key_Down);
        const int down = bar->value();
        EXPECT_GT(down, 0);
        QTest::keyClick(card.view(), Qt::Key_Up);
        EXPECT_LT(bar->value(), down);
        EXPECT_EQ(card.card()->focusedButton(), 0) << "Up and Down leave the buttons' focus";
    }
}

} // namespace

// Without a compositor a translucent window's corners are black: the
// corners are cut out of the card's window instead.
TEST_F(MessageCardTest, RoundedCornersAreCutOutOfTheWindow)
{
    MessageCard card;
    card.resize(300, 200);
    card.show();
    const QRegion shape = card.mask();
    ASSERT_FALSE(shape.isEmpty());
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    // Pixels count from 0, so (299, 199) is the last one of a 300 by 200 window.
    EXPECT_FALSE(shape.contains(QPoint(299, 199)));
    EXPECT_TRUE(shape.contains(QPoint(150, 100)));
    EXPECT_TRUE(shape.contains(QPoint(150, 1)));
    // The point (480, 110) lies outside the old width of 300, so it can be in the mask only if the
    // mask was rebuilt by the resize.
    card.resize(500, 220);
    EXPECT_TRUE(card.mask().contains(QPoint(480, 110))) << "the shape follows the size";
    card.hide();
}
