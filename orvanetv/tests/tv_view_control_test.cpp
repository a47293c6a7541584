// The live-TV screen offscreen: numeric entry, channel steps and the card,
// statistics warnings on an injected clock, update answers, the mask
// refresh, the view-bar buttons and the outside-application address.
#include "orvanetv/action.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/ctx_menu_info_card_ctrl.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/player_control_bar.h"
#include "orvanetv/progress_wheel.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/toast.h"
#include "orvanetv/toast_ctrl.h"
#include "orvanetv/tv_view_control.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_view.h"
#include "orvanetv/volume_bar_view.h"

#include "controller_doubles.h"
#include "screen_change.h"
#include "toolkit_fixture.h"
#include "typing_pace.h"

#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QToolButton>
#include <QTest>
#include <QUrl>
#include "qt_waits.h"

using namespace orvane_test;

namespace {

// Downloads and installs nothing and just counts the requests, so a test can set a state, answer
// the notice and see which of the two the screen asked for.
class SteerableUpdateNotifier : public NtfUpdate
{
public:
    void checkUpdateIfDue() override {}
    void checkUpdate() override {}
    void downloadUpdate() override { ++downloads; }
    void cancelDownload() override {}
    void installUpdate() override { ++installs; }
    int state() override { return current; }
    // Signals even when the state stays the same. The test that asks one question several times
    // relies on that, as it sets 2 again in each round.
    void setState(int state) override
    {
        current = state;
        emit signal_stateChanged();
    }
    void loadSettings(QSettings *) override {}
    int current = 0;
    int downloads = 0;
    int installs = 0;
};

// Counts the masks the screen asks for.
class MaskCountingView : public FullScreenView
{
public:
    using FullScreenView::FullScreenView;
    // Counts for either argument and does not call the base, so the view gets no mask here.
    void slot_handleMask(bool) override { ++masks; }
    int masks = 0;
};

// Fixture for the live-TV screen. The tests call makeServices() to fill the fake plugin, then
// build() to make the control on top of it, then send keys in and read what the control asks for
// from emitted and emittedData.
class TvControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        // The base comes first, as the theme files below go into a folder that belongs to it.
        ToolkitTest::SetUp();
        qRegisterMetaType<MediaObject *>();
        qRegisterMetaType<MediaList *>();
        // The screen size is a shared setting. Tests about other screens change it, and this line
        // gives the next test 1280x720 again.
        ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
        // The real theme files the screen reads, in the scratch theme.
        for (const char *name : {"general.properties", "view_bar.properties", "playercontrolbar.properties",
                                 "volumebar.properties", "mediaobjectbar.properties", "basicbar.properties",
                                 "view.properties", "buttonbase.properties", "informationdialog.properties"}) {
            QFile file(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/") + name);
            // A theme file that cannot be opened is passed over, whereas a failed write ends the
            // set-up at once.
            if (file.open(QIODevice::ReadOnly)) {
                ASSERT_TRUE(folder.write(name, file.readAll()));
            }
        }
        ce = std::make_unique<FakeCeHandler>(&log);
    }
    void TearDown() override
    {
        // The control goes first, because it was handed a pointer to the groups that live inside
        // ce.
        control.reset();
        ce.reset();
        ToolkitTest::TearDown();
    }
    // Services with these channel numbers, named "S<index>".
    void makeServices(const QList<unsigned> &numbers, const QList<int> &unplayable = {})
    {
        // A number of 0 leaves a service unnumbered. The entries of unplayable are positions in
        // numbers, not channel numbers: {2} means the third service.
        for (int i = 0; i < numbers.size(); ++i) {
            FakeService *service = ce->plugin.addService(QStringLiteral("S%1").arg(i).toStdString(), numbers[i]);
            service->setPlayable(!unplayable.contains(i));
        }
        // Loading comes after the services are added, so that the lists are built with them in.
        ce->loadPlugins();
    }
    void build()
    {
        control = std::make_unique<TvViewControl>();
        // The lambda reads clock whenever the control asks for the time, so a test moves time by
        // assigning to clock and need not wait out a delay.
        control->setClock([this] { return clock; });
        control->init();
        control->setMediaListGroup(&ce->groups);
        control->configurationUpdated(ce->configurations);
        control->resize(1280, 720);
        // Connected last, so nothing sent while the control is set up is recorded. The receiver
        // owns the action, hence its type, object and data are copied out before the delete. The
        // two lists grow together and match by index until a test clears one of them.
        QObject::connect(control.get(), &AbstractViewControl::signal_handleAction, [this](Action *action) {
            emitted << std::make_pair(action->type(), action->mediaObject());
            emittedData << action->data();
            delete action;
        });
    }
    OvServices *services() { return ce->activeServices(); }
    OvService *service(int index) { return services()->getServiceAt(index); }
    // Types digits gapMs apart on the collector's clock, waiting for nothing.
    void type(const QList<uint> &digits, int gapMs = 0)
    {
        // The pace works on the control's own input handler, so build() must have run. A failed
        // assertion leaves just this function; the test goes on.
        TypingClock pace(control->findChild<DelayedInputHandler *>());
        ASSERT_TRUE(pace.isValid());
        for (int i = 0; i < digits.size(); ++i) {
            // The gap falls between digits: {1, 2, 0} at 500 ms takes 1000 ms from first to last,
            // and a single digit has no gap.
            if (i > 0)
                pace.elapse(gapMs);
            Action action(nullptr, Action::NUMERIC_INPUT, digits[i]);
            control->handleAction(&action);
            pace.digitTyped();
        }
        // Kept for elapse(), which goes on from the last digit and so needs a call of type()
        // before it.
        typing = std::make_unique<TypingClock>(pace);
        TypingClock::settle();
    }
    // Time passes after the last digit typed.
    void elapse(int ms) { typing->elapse(ms); }
    void press(int type)
    {
        // The action stays the test's own, as handleAction() works on the caller's object; those
        // that come out through the signal are deleted by the receiver instead.
        Action action(nullptr, type);
        control->handleAction(&action);
        TypingClock::settle();
    }
    QString dialogText() { return control->messageDialog()->textArea()->text(); }
    QList<int> viewBarIds()
    {
        QList<int> ids;
        for (TextIconButton *button : control->viewBar()->buttons())
            ids << button->buttonId;
        return ids;
    }

    QStringList log;
    std::unique_ptr<FakeCeHandler> ce;
    std::unique_ptr<TvViewControl> control;
    QList<std::pair<int, MediaObject *>> emitted;
    QList<QVariant> emittedData;
    std::unique_ptr<TypingClock> typing;
    // The time the control sees. It stands still until a test moves it.
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
};

TEST_F(TvControlTest, TypedNumberPlaysTheServiceWithThatChannelNumber)
{
    makeServices({1, 2, 5, 12, 20});
    struct Case
    {
        uint number;
        int index; // -1: none
    } cases[] = {{12, 3}, {5, 2}, {1, 0}, {3, -1}, {0, -1}, {20, 4}, {21, -1}};
    // Number 3 is the telling case: there is a third service, but this list has channel numbers,
    // so position does not count and nothing is found. 12 gives index 3.
    for (const Case &c : cases) {
        MediaObject *found = TvViewControl::serviceForNumber(services(), c.number);
        EXPECT_EQ(c.index < 0 ? nullptr : static_cast<MediaObject *>(service(c.index)), found) << c.number;
    }

    build();
    type({1});
    // An unfinished number is filled up to three places with dashes: 1 shows as "1--", and 2 after
    // it makes "12-".
    EXPECT_TRUE(dialogText().contains("1--")) << dialogText().toStdString();
    type({2});
    EXPECT_TRUE(dialogText().contains("12-")) << dialogText().toStdString();
    // Two digits do not complete an entry, so it ends by the timeout, with a single play of the
    // service at index 3, number 12.
    elapse(kNumberInputTimeoutMs);
    ASSERT_EQ(emitted.size(), 1);
    EXPECT_EQ(Action::PLAY, emitted.first().first);
    EXPECT_EQ(service(3), emitted.first().second);

    emitted.clear();
    type({3});
    elapse(kNumberInputTimeoutMs);
    EXPECT_TRUE(emitted.isEmpty()) << "no service has channel number 3";
}

// A viewer types at about half a second per digit: the number grows on
// screen, ends after the pause or at once on Enter, and nothing plays
// in between.
TEST_F(TvControlTest, NumberTypedAtAPersonsPace)
{
    makeServices({1, 2, 5, 12, 20, 120});
    build();
    // plays is a position in the list, not a channel number: 12 is at 3, 20 at 4 and 120 at 5.
    struct Case
    {
        QList<uint> digits;
        int gapMs;
        bool enter;
        int plays; // index of the service, -1: none
    } cases[] = {
        {{1, 2}, 400, true, 3}, {{1, 2}, 500, false, 3}, {{1, 2}, 600, true, 3},
        {{1, 2, 0}, 500, false, 5}, {{2, 0}, 600, true, 4}, {{5}, 500, true, 2},
    };
    for (const Case &c : cases) {
        emitted.clear();
        type(c.digits, c.gapMs);
        // A third digit completes the number, so {1, 2, 0} may have played by now without Enter or
        // pause. After one or two digits nothing may have been sent yet.
        EXPECT_TRUE(emitted.isEmpty() || c.digits.size() == 3) << "a digit ended the number early";
        if (c.digits.size() < 3) {
            QString shown;
            for (uint d : c.digits)
                shown += QString::number(d);
            // The digits so far lead the text and more may follow them, so just its start is
            // compared.
            EXPECT_TRUE(dialogText().startsWith(shown)) << dialogText().toStdString();
            if (c.enter)
                press(Action::ENTER);
            else
                elapse(kNumberInputTimeoutMs);
        }
        // One play per number. Two would mean that a digit had ended one entry and the rest had
        // begun another.
        ASSERT_EQ(emitted.size(), 1) << c.gapMs;
        EXPECT_EQ(Action::PLAY, emitted.first().first);
        EXPECT_EQ(service(c.plays), emitted.first().second) << c.plays;
    }
    // Enter with no number typed still opens the card and plays nothing.
    emitted.clear();
    press(Action::ENTER);
    EXPECT_TRUE(emitted.isEmpty());
}

// The dashes of an entry in progress must not outlive it: once the number
// is complete the box shows it without dashes and closes within seconds,
// whether or not a service has that number.
TEST_F(TvControlTest, FinishedNumberReplacesTheDashesAndCloses)
{
    makeServices({1, 2, 5, 12, 20});
    build();
    InformationDialogView *box = control->messageDialog();
    // 1 belongs to a service and plays once; 3 belongs to none and plays nothing. The box has to
    // behave alike for both.
    struct Case
    {
        uint digit;
        int plays;
    } cases[] = {{1, 1}, {3, 0}};
    for (const Case &c : cases) {
        emitted.clear();
        type({c.digit});
        elapse(kNumberInputTimeoutMs);
        EXPECT_EQ(dialogText(), QString::number(c.digit));
        // Seen first and awaited closed after: a box that went at once would not let the viewer
        // read the finished number.
        EXPECT_TRUE(box->isVisible()) << c.digit;
        ASSERT_SOON(!box->isVisible(), 5000);
        EXPECT_EQ(c.plays, emitted.size()) << c.digit;
    }
}

TEST_F(TvControlTest, UnnumberedListKeepsThePositionRule)
{
    makeServices({0, 0, 0});
    // Without channel numbers a typed number is a position counted from 1: 2 finds the service at
    // index 1, and 4 is past the end of three.
    EXPECT_EQ(service(1), TvViewControl::serviceForNumber(services(), 2));
    EXPECT_EQ(nullptr, TvViewControl::serviceForNumber(services(), 4));
}

TEST_F(TvControlTest, ChannelStepCardNamesTheServiceThatPlays)
{
    makeServices({1, 2, 3, 4}, {2});
    build();
    struct Case
    {
        int from;
        int type;
        int expected;
    } cases[] = {
        {1, Action::NEXT_CHANNEL, 3}, // the third cannot play
        {3, Action::NEXT_CHANNEL, 3}, // the last stays
        {3, Action::PREV_CHANNEL, 1},
        {0, Action::PREV_CHANNEL, 0}, // the first stays
    };
    for (const Case &c : cases) {
        // The step starts from the service playing now, so each case sets it anew instead of going
        // on from the one before.
        services()->setCurrentService(service(c.from)->getAvContent());
        Action action(nullptr, c.type);
        control->handleAction(&action);
        // The control shows the card and leaves the step itself to others. Were the type changed
        // to NO_ACTION, the card would name a channel that nobody tunes to.
        EXPECT_EQ(c.type, action.type()) << "left to the controller";
        EXPECT_EQ(static_cast<MediaList *>(service(c.expected)), control->cardControl()->currentList())
            << c.from << " " << c.type;
    }
}

TEST_F(TvControlTest, BatteryWarningFollowsTheAverageAndWaitsBeforeRepeating)
{
    makeServices({1});
    build();
    QGraphicsView view;
    // The screen has to be started, as an inactive one shows no such warnings. The signal stays at
    // 100 below, so a notice can come from the battery alone.
    control->start(&view, false);
    const quint32 reports[] = {10, 4, 0, 0, 0};
    // Each report is averaged with the value before it in whole numbers, beginning at 100: (100 +
    // 10) / 2 = 55, (55 + 4) / 2 = 29, then 14, 7 and 3. A report of 0 does not warn by itself,
    // and an average of 7 does not yet; 3 does.
    const unsigned averages[] = {55, 29, 14, 7, 3};
    for (int i = 0; i < 5; ++i) {
        control->slot_statisticsUpdate(0, 0, true, 100, reports[i]);
        EXPECT_EQ(averages[i], control->batteryAverage());
        EXPECT_EQ(i < 4 ? 0 : 1, control->noticeCount()) << "report " << i;
        clock = clock.addSecs(1);
    }
    EXPECT_TRUE(control->lastNoticeText().contains(QLatin1String(" 0%")) ||
                control->lastNoticeText().contains(QLatin1String("0")))
        << control->lastNoticeText().toStdString();
    // The notice came at 4 s and the clock now stands at 5, so the next report is 201 s after it.
    // With the 120 s added further down it is 321 s, past the 300.
    clock = clock.addSecs(200);
    control->slot_statisticsUpdate(0, 0, true, 100, 0);
    EXPECT_EQ(1, control->noticeCount()) << "not again within 300 s";
    clock = clock.addSecs(120);
    control->slot_statisticsUpdate(0, 0, true, 100, 0);
    EXPECT_EQ(2, control->noticeCount());
}

TEST_F(TvControlTest, SignalWarningWaitsTheDelayAfterTheLatestPlayAskedFor)
{
    makeServices({1});
    build();
    QGraphicsView view;
    control->start(&view, false);
    // Four reports in a row with a signal of 0. The battery is kept at 100 so that its warning
    // cannot be mistaken for this one.
    const auto weakReports = [this] {
        for (int i = 0; i < 4; ++i)
            control->slot_statisticsUpdate(0, 0, true, 0, 100);
    };
    weakReports();
    EXPECT_EQ(0, control->noticeCount()) << "nothing played yet";
    control->playRequested();
    clock = clock.addSecs(9);
    weakReports();
    EXPECT_EQ(0, control->noticeCount()) << "9 s after the play";
    // The second play starts the delay again. Counted from the first, the reports at 18 s would
    // already warn.
    control->playRequested();
    clock = clock.addSecs(9);
    weakReports();
    EXPECT_EQ(0, control->noticeCount()) << "18 s after the first play, 9 s after the second";
    // Now it is 11 s after the latest play, so the delay ends somewhere between 9 and 11 s. The
    // four reports bring one notice, not four.
    clock = clock.addSecs(2);
    weakReports();
    EXPECT_EQ(1, control->noticeCount());
    const QString text = control->lastNoticeText();
    EXPECT_TRUE(text.contains(QLatin1String("weak"), Qt::CaseInsensitive) || text.contains(QLatin1String("lowsignal")))
        << text.toStdString();
}

TEST_F(TvControlTest, InactiveScreenShowsNoWarnings)
{
    makeServices({1});
    build();
    // There was no start(), so the screen is inactive. Eight reports of 0 bring the battery
    // average from 100 down to 0, below the 3 that warns on a started screen.
    for (int i = 0; i < 8; ++i)
        control->slot_statisticsUpdate(0, 0, true, 0, 0);
    EXPECT_EQ(0, control->noticeCount());
    control->slot_pluginStatusChange(2);
    EXPECT_EQ(1, control->noticeCount()) << "receiver notices show inactive too";
}

TEST_F(TvControlTest, UpdateAnswersDownloadOrInstall)
{
    makeServices({1});
    build();
    SteerableUpdateNotifier update;
    control->setUpdateNtf(&update);
    // The same notifier given again must not be connected again, or one change of state would
    // bring two notices.
    control->setUpdateNtf(&update);
    QGraphicsView view;
    control->start(&view, false);
    // In state 2 a yes asks for the download and in state 9 for the installation. In state 5 it
    // asks for neither, so both counts stay at 1.
    update.setState(2);
    EXPECT_EQ(1, control->noticeCount()) << "one connection";
    control->slot_notificationResponse(true);
    EXPECT_EQ(1, update.downloads);
    update.setState(9);
    control->slot_notificationResponse(false);
    EXPECT_EQ(0, update.installs);
    control->slot_notificationResponse(true);
    EXPECT_EQ(1, update.installs);
    update.setState(5);
    control->slot_notificationResponse(true);
    EXPECT_EQ(1, update.downloads);
    EXPECT_EQ(1, update.installs);
}

// The update question by keys alone: OK (download) has the focus first,
// Right moves to Cancel, Enter presses, Back cancels; the keys the card
// uses never reach the bars behind it.
TEST_F(TvControlTest, UpdateQuestionAnsweredByKeys)
{
    makeServices({1});
    build();
    SteerableUpdateNotifier update;
    control->setUpdateNtf(&update);
    QGraphicsView view;
    control->start(&view, false);
    CtxNotificationCardControl *notice = control->cardControl()->notificationControl();
    // One download means that OK was pressed, none that the question was turned down. The row with
    // Up and Down shows that these are taken without moving the focus, as Right still leads to
    // Cancel after them.
    struct Case
    {
        const char *name;
        QList<int> keys;
        int downloads;
    } cases[] = {
        {"enter", {Action::ENTER}, 1},
        {"right enter", {Action::RIGHT, Action::ENTER}, 0},
        {"right left enter", {Action::RIGHT, Action::LEFT, Action::ENTER}, 1},
        {"tab enter", {Action::FOCUS_NEXT, Action::ENTER}, 0},
        {"up down right enter", {Action::UP, Action::DOWN, Action::RIGHT, Action::ENTER}, 0},
        {"back", {Action::BACK}, 0},
    };
    for (const Case &c : cases) {
        update.downloads = 0;
        // A fresh question with OK focused again, since the answer in the round before closed the
        // last one.
        update.setState(2);
        ASSERT_TRUE(notice->asksQuestion()) << c.name;
        for (int key : c.keys) {
            Action action(nullptr, key);
            control->handleAction(&action);
            // NO_ACTION shows that the card took the key. If it let Up or Down through, the strip
            // or the view bar would open behind the question, which the checks after the loop look
            // for.
            EXPECT_EQ(int(Action::NO_ACTION), action.type()) << c.name << " key " << key;
        }
        EXPECT_EQ(c.downloads, update.downloads) << c.name;
        EXPECT_FALSE(notice->isShown()) << c.name << " answered cards go";
        EXPECT_FALSE(control->channelBar()->isVisible()) << c.name << " Up reached the strip";
        EXPECT_FALSE(control->viewBar()->isVisible()) << c.name << " Down reached the view bar";
    }
    // The focused button looks focused; the other does not.
    update.setState(2);
    Action right(nullptr, Action::RIGHT);
    control->handleAction(&right);
    CtxNotificationCard *card = notice->card();
    // Button 1 is Cancel, one Right away from OK.
    ASSERT_EQ(1, card->focusedButton());
    // The look is read from the keyFocus property, which sits on the inner tool button and not on
    // the TextIconButton around it.
    auto look = [](ButtonBase *button) {
        return qobject_cast<TextIconButton *>(button)->toolButton()->property("keyFocus").toBool();
    };
    EXPECT_TRUE(look(card->cancelButton()));
    EXPECT_FALSE(look(card->okButton()));
}

TEST_F(TvControlTest, MaskFollowsEachChangeAndAgainAfterTheLast)
{
    makeServices({1});
    build();
    MaskCountingView view;
    control->start(&view, true);
    // start() may ask for masks itself and leave the refresh timer running. 300 ms outlasts its
    // 200, so the count begins from rest.
    QTest::qWait(300);
    view.masks = 0;
    Action up(nullptr, Action::UP);
    control->handleAction(&up);
    // Read before events are processed again, so these masks were asked for within handleAction()
    // itself. The timer cannot have added to them yet, which makes the later comparison
    // meaningful.
    const int atOnce = view.masks;
    EXPECT_GE(atOnce, 1);
    EXPECT_TRUE(control->refreshTimer()->isActive());
    ASSERT_SOON(!control->refreshTimer()->isActive(), 3000);
    EXPECT_GT(view.masks, atOnce) << "applied again after 200 ms";
}

TEST_F(TvControlTest, RecommendationToastsRunWhileTheScreenDoes)
{
    makeServices({1});
    build();
    ToastCtrl *toasts = control->toastControl();
    ASSERT_NE(nullptr, toasts);
    ASSERT_NE(nullptr, toasts->toast());
    // The toast has to lie in the control's own scene, otherwise it could run without being seen.
    EXPECT_EQ(control->scene(), toasts->toast()->scene());
    EXPECT_FALSE(toasts->isRunning());
    MaskCountingView view;
    control->start(&view, true);
    EXPECT_TRUE(toasts->isRunning());
    control->stop();
    EXPECT_FALSE(toasts->isRunning());
    // stop() must leave the toasts able to run again, as the same control is started more than
    // once.
    control->start(&view, false);
    EXPECT_TRUE(toasts->isRunning()) << "a second start runs them again";
}

TEST_F(TvControlTest, ViewBarButtonsFollowPluginsAndScreen)
{
    makeServices({1});
    build();
    // The recorder notifier of the fake broadcast configuration counts.
    EXPECT_EQ((QList<int>{42, 43, 2, 22, 31, 6, 4, 16, 7}), viewBarIds().mid(viewBarIds().first() == 40 ? 1 : 0));
    // Button 4 is there at 1280x720, as the list above shows, and goes when the screen becomes
    // 1024x768.
    ScreenGeometryUtils::setScreenSize(QSize(1024, 768));
    control->resize(1024, 768);
    EXPECT_FALSE(viewBarIds().contains(4));
}

// A change of display mode (1920x1080 to 1280x720, then 4K) lays live TV
// out for the new screen: the strip along its bottom with its end arrows at
// its ends, the background over all of it with the wheel inside, the media
// card and the top bar on the screen, the message sized for the screen.
TEST_F(TvControlTest, ADisplayModeChangeLaysLiveTvOutAgain)
{
    writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
    makeServices({1, 2, 3});
    build();
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(3840, 2160)}) {
        // Size and scale are shared settings that the layout goes by, so they are set before the
        // resize. The other way round, the control would be laid out for the screen before.
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        control->resize(size.width(), size.height());
        const QRectF screen(QPointF(0, 0), QSizeF(size));
        const std::string name = screenName(size);
        MediaObjectBar *strip = control->channelBar();
        const QRectF stripRect = strip->geometry();
        EXPECT_EQ(stripRect.width(), size.width()) << name;
        EXPECT_TRUE(screen.contains(stripRect)) << name << " strip at " << stripRect.y();
        EXPECT_EQ(stripRect.bottom(), size.height()) << name;
        EXPECT_EQ(strip->leftArrowItem()->pos().x(), 0) << name;
        // For the right arrow it is the far edge, position plus width, that has to meet the end of
        // the strip.
        EXPECT_EQ(strip->rightArrowItem()->pos().x() + strip->rightArrowItem()->boundingRect().width(),
                  stripRect.width())
            << name;
        BackGroundGraphicsWidget *background = control->background();
        EXPECT_EQ(background->size(), QSizeF(size)) << name;
        EXPECT_TRUE(screen.toRect().contains(background->wheelRect())) << name;
        QGraphicsWidget *card = control->cardControl()->cardView(CtxMainCardControl::MENU_INFO_CARD);
        EXPECT_TRUE(screen.contains(QRectF(card->pos(), card->size()))) << name;
        EXPECT_TRUE(screen.contains(control->viewBar()->geometry())) << name;
        // The "TV" message at the top left is as large as one made for this screen.
        InformationDialogView fresh;
        fresh.showMessage(QStringLiteral("TV"), 0);
        InformationDialogView *message = control->messageDialog();
        message->showMessage(QStringLiteral("TV"), 0);
        EXPECT_EQ(message->size(), fresh.size()) << name;
        // The place it hides at has to match too; one worked out for a smaller screen could leave
        // part of a larger message in view.
        EXPECT_EQ(message->hiddenPosition(), fresh.hiddenPosition()) << name;
    }
}

// Built for 1920x1080, live TV switched to 640x480 and back: the strip,
// its tiles and arrows are sized for each screen, not the one it was built for.
TEST_F(TvControlTest, TheStripFollowsAChangeOfScale)
{
    const auto setScreen = [this](const QSize &size) {
        setTestScreen(size);
        // The first call comes before build() and sets the screen that the control is built for,
        // so there is nothing to resize yet.
        if (control)
            control->resize(size.width(), size.height());
    };
    setScreen(QSize(1920, 1080));
    makeServices({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    build();
    setScreen(QSize(1920, 1080));
    MediaObjectBar *strip = control->channelBar();
    strip->show();
    ASSERT_GT(strip->listWidget()->count(), 0);
    // Down first and then up again, which catches both a size kept too large and one that fails to
    // grow back.
    for (const QSize size : {QSize(640, 480), QSize(1920, 1080)}) {
        const std::string name = screenName(size);
        setScreen(size);
        const QRectF screen(QPointF(0, 0), QSizeF(size));
        const QRectF stripRect = strip->geometry();
        EXPECT_TRUE(screen.contains(stripRect)) << name << " strip " << stripRect.y() << "+" << stripRect.height();
        // 80 is the tile height before scaling. The cast drops a fraction, as size hints are in
        // whole pixels.
        const int tileHeight = static_cast<int>(ScreenGeometryUtils::scaled(80));
        EXPECT_EQ(tileHeight, strip->listWidget()->item(0)->sizeHint().height()) << name;
        // The list may not be taller than a tile, or it would keep the room of the larger screen
        // after the switch to 640x480.
        EXPECT_LE(strip->listWidget()->maximumHeight(), tileHeight) << name;
        EXPECT_LE(strip->listWidget()->height(), stripRect.height()) << name;
        // Taken into scene coordinates, since the arrow's own rectangle does not tell where on the
        // screen it is.
        const QRectF arrow = strip->rightArrowItem()->mapRectToScene(strip->rightArrowItem()->boundingRect());
        EXPECT_TRUE(screen.contains(arrow)) << name << " arrow " << arrow.y() << "+" << arrow.height();
        EXPECT_LE(arrow.height(), stripRect.height()) << name;
    }
}

// The top bar keeps every button and the clock on the screen, from a
// 640x480 window to 4K, and back to labelled buttons on the way up.
TEST_F(TvControlTest, TheTopBarFitsTheScreenWithEveryButton)
{
    makeServices({1});
    build();
    const int buttons = control->viewBar()->buttons().size();
    ASSERT_GE(buttons, 8);
    // 640x480 comes twice, once from the size the bar was built at and once down from 1920x1080,
    // so a bar that has already grown must also shrink again.
    for (const QSize size : {QSize(640, 480), QSize(1024, 600), QSize(1920, 1080), QSize(640, 480),
                             QSize(3840, 2160)}) {
        const std::string name = screenName(size);
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        control->resize(size.width(), size.height());
        ViewBarView *bar = control->viewBar();
        const QRectF screen(QPointF(0, 0), QSizeF(size));
        for (QGraphicsItem *child : bar->childItems()) {
            if (!child->isVisibleTo(bar))
                continue;
            // A line's pen may reach half its width past the edge.
            const QRectF at = child->mapRectToScene(child->boundingRect());
            EXPECT_TRUE(screen.adjusted(-1, -1, 1, 1).contains(at)) << name << " child at " << at.x() << "+" << at.width();
        }
        // Every action stays on the bar, side by side, each with its icon.
        QRectF previous;
        for (TextIconButton *button : bar->buttons()) {
            const QRectF at = button->mapRectToScene(button->rect());
            EXPECT_TRUE(button->isVisibleTo(bar)) << name << " button " << button->buttonId;
            // previous begins as an empty rectangle with its right edge at 0, so the first button
            // is checked against the left of the screen and each later one against its neighbour.
            EXPECT_GE(at.left(), previous.right()) << name << " button " << button->buttonId;
            EXPECT_GE(at.width(), button->toolButton()->iconSize().width()) << name << " button " << button->buttonId;
            previous = at;
        }
        // This clock is the rectangle of the clock on the bar and hides the fixture's time of the
        // same name. It has to start after the last button, which previous still holds.
        const QRectF clock = bar->clockContainer()->mapRectToScene(bar->clockContainer()->rect());
        EXPECT_TRUE(screen.contains(clock)) << name << " clock at " << clock.x() << "+" << clock.width();
        EXPECT_GE(clock.left(), previous.right()) << name;
        if (size.width() == 640) {
            for (TextIconButton *button : bar->buttons())
                EXPECT_TRUE(button->isCompact()) << name << ": labels do not fit " << button->buttonId;
        }
    }
}

TEST_F(TvControlTest, OutsideApplicationAddressKeepsItsScheme)
{
    // An address with a scheme goes through as it stands, even with nothing after the slashes; a
    // bare path becomes a file address.
    struct Case
    {
        const char *address;
        QUrl expected;
    } cases[] = {
        {"verure://", QUrl("verure://")},
        {"https://example.org/app", QUrl("https://example.org/app")},
        {"/opt/app/start", QUrl::fromLocalFile("/opt/app/start")},
    };
    makeServices({1});
    for (const Case &c : cases) {
        // The control is built anew after the file is written, so that it meets this case's
        // address and not the one before.
        writeTheme("general.properties", QByteArray("string:external_app_url_name:") + c.address + "\n");
        build();
        // Just emittedData is cleared. emitted goes on growing from round to round, which is why
        // its last entry is read below.
        emittedData.clear();
        control->slot_launchAppButtonClicked(false);
        ASSERT_EQ(1, emittedData.size());
        EXPECT_EQ(Action::OPEN_URL, emitted.last().first);
        EXPECT_EQ(c.expected, emittedData.first().toUrl()) << c.address;
        control.reset();
    }
}

TEST_F(TvControlTest, UpCyclesChannelBarAndControlBarWhilePlaying)
{
    makeServices({1, 2});
    build();
    QGraphicsView view;
    control->start(&view, true);
    QList<bool> seen;
    for (int i = 0; i < 3; ++i) {
        Action up(nullptr, Action::UP);
        control->handleAction(&up);
        EXPECT_EQ(Action::NO_ACTION, up.type());
        // Two values per press, the strip and then the control bar. The six expected ones read
        // strip, control bar, strip, with one of the two shown at a time.
        seen << control->channelBar()->isVisible() << control->controlBar()->isVisible();
    }
    EXPECT_EQ((QList<bool>{true, false, false, true, true, false}), seen);
}

// Once the time-shift bar was shown, Up from nothing still opens the strip.
TEST_F(TvControlTest, UpOpensTheStripAfterTheControlBarWasShown)
{
    makeServices({1, 2});
    build();
    QGraphicsView view;
    control->start(&view, true);
    // The two Ups bring the strip and then the control bar, and Back hides that. The last Up has
    // to start over with the strip instead of going on from the bar shown last.
    for (int type : {int(Action::UP), int(Action::UP), int(Action::BACK), int(Action::UP)}) {
        Action action(nullptr, type);
        control->handleAction(&action);
    }
    EXPECT_TRUE(control->channelBar()->isVisible());
    EXPECT_FALSE(control->controlBar()->isVisible());
}

// Wheel-up over the picture opens the strip as Up does, also once the
// time-shift bar has been shown and hidden, and from the time-shift bar.
TEST_F(TvControlTest, WheelUpOpensTheStripAfterTheControlBarWasShown)
{
    makeServices({1, 2});
    for (bool controlBarStays : {false, true}) {
        build();
        QGraphicsView view;
        control->start(&view, true);
        // Two Ups bring the control bar. In the first round Back hides it again; in the second it
        // is still there when the wheel turns.
        QList<int> keys{Action::UP, Action::UP};
        if (!controlBarStays)
            keys << Action::BACK;
        for (int type : keys) {
            Action action(nullptr, type);
            control->handleAction(&action);
        }
        ASSERT_EQ(controlBarStays, control->controlBar()->isVisible());
        // An angle delta of 120 is one notch of a common wheel, and its positive sign means up.
        QWheelEvent up(QPointF(600, 300), QPointF(600, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        control->slot_wheelEvent(&up, control->background());
        EXPECT_TRUE(control->channelBar()->isVisible()) << controlBarStays;
        EXPECT_FALSE(control->controlBar()->isVisible()) << controlBarStays;
        // The view dies at the end of the round, so the control is stopped and dropped before
        // that.
        control->stop();
        control.reset();
    }
}

// One click on a strip tile plays that channel.
TEST_F(TvControlTest, OneClickOnAStripTilePlaysIt)
{
    makeServices({1, 2, 3});
    build();
    QGraphicsView view;
    control->start(&view, true);
    Action up(nullptr, Action::UP);
    control->handleAction(&up);
    ASSERT_TRUE(control->channelBar()->isVisible());
    OvListWidget *strip = control->channelBar()->listWidget();
    // No event loop has run since the strip was opened, so the layout is forced here; otherwise
    // the tile's rectangle below might not be worked out yet.
    strip->doItemsLayout();
    ASSERT_EQ(3, strip->count());
    emitted.clear();
    const QPoint at = strip->visualItemRect(strip->item(2)).center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    control->channelBar()->slot_mouseReleased(&release);
    QList<MediaObject *> played;
    for (const auto &step : qAsConst(emitted))
        if (step.first == Action::PLAY)
            played << step.second;
    EXPECT_EQ(QList<MediaObject *>{service(2)}, played);
    // emitted is not cleared in between, so the count covers the click and the double click
    // together and has to stay at 1.
    control->channelBar()->slot_itemDoubleClicked(strip->item(2));
    EXPECT_EQ(1, std::count_if(emitted.begin(), emitted.end(), [](const auto &step) { return step.first == Action::PLAY; }))
        << "the double click's second half plays nothing more";
}

TEST_F(TvControlTest, ViewBarHidesTheMessageItWouldCoverButForItsEdge)
{
    makeServices({1, 2});
    build();
    QGraphicsView view;
    control->start(&view, true);
    // Needed for the last check to mean something: a message that was not up to begin with would
    // pass as hidden.
    ASSERT_TRUE(control->messageDialog()->isVisible());
    Action up(nullptr, Action::UP);
    control->handleAction(&up);
    EXPECT_TRUE(control->messageDialog()->isVisible()) << "the strip leaves the message alone";
    Action down(nullptr, Action::DOWN);
    control->handleAction(&down);
    ASSERT_TRUE(control->viewBar()->isVisible());
    EXPECT_FALSE(control->messageDialog()->isVisible());
}

// "+" and "-" step from the volume the controller reported at the start;
// the bar then asks for the stepped volume once, at its commit tick.
TEST_F(TvControlTest, VolumeKeysStepFromThePlayersVolume)
{
    makeServices({1, 2});
    build();
    QGraphicsView view;
    control->start(&view, true);
    VolumeBarView *bar = control->volumeBar();
    // A step is 5 and is held at the ends: 97 + 5 gives 100 and 3 - 5 gives 0. A key that cannot
    // change the volume, up at 100 or down at 0, asks for nothing, though the bar still shows.
    const struct {
        int start;
        int type;
        int stepped; // -1: no new volume asked for
    } cases[] = {
        {40, Action::INCREASE_VOLUME, 45},  {0, Action::INCREASE_VOLUME, 5},   {97, Action::INCREASE_VOLUME, 100},
        {100, Action::INCREASE_VOLUME, -1}, {40, Action::DECREASE_VOLUME, 35},  {3, Action::DECREASE_VOLUME, 0},
        {0, Action::DECREASE_VOLUME, -1},   {100, Action::DECREASE_VOLUME, 95},
    };
    for (const auto &c : cases) {
        // This tells the control the player's volume. The key has to step from it and not from
        // where the case before left the bar.
        control->showPlayback(service(0), c.start);
        emitted.clear();
        emittedData.clear();
        Action key(nullptr, c.type);
        control->handleAction(&key);
        EXPECT_EQ(Action::NO_ACTION, key.type());
        EXPECT_TRUE(bar->isVisible()) << c.start;
        // Called by hand in place of the commit tick, and twice, because the second tick must not
        // ask again for a volume already asked for.
        bar->updateVolume();
        bar->updateVolume();
        QList<QVariant> asked;
        for (int i = 0; i < emitted.size(); ++i) {
            if (emitted[i].first == Action::SET_VOLUME)
                asked << emittedData[i];
        }
        // The whole list is compared, so a request that is absent, doubled or for another volume
        // fails.
        const QList<QVariant> expected = c.stepped < 0 ? QList<QVariant>{} : QList<QVariant>{c.stepped};
        EXPECT_EQ(expected, asked) << c.start << " " << c.type;
        const int shown = c.stepped < 0 ? c.start : c.stepped;
        EXPECT_EQ(shown, bar->slider()->value()) << c.start << " " << c.type;
        EXPECT_EQ(QString::number(shown) + '%', bar->labelText()) << c.start << " " << c.type;
    }
}

// A service that gives no picture within the wait says why instead of
// turning the wheel for ever; a picture in time says nothing.
TEST_F(TvControlTest, NoPictureWithinTheWaitSaysWhy)
{
    // Added one by one instead of through makeServices(), as the cases need a protected service
    // and a radio one.
    FakeService *free = ce->plugin.addService("Free", 1);
    FakeService *scrambled = ce->plugin.addService("Pay", 2);
    scrambled->setBoolProperty("isprotected", true);
    FakeService *radio = ce->plugin.addService("Radio", 801, true);
    ce->loadPlugins();
    build();
    QGraphicsView view;
    control->start(&view, false);
    // The reasons have an order. A protected service is called scrambled with or without a lock. A
    // free one without a lock has no signal; with a lock it has no video, and a radio service no
    // sound.
    const struct {
        FakeService *service;
        bool locked;
        bool pictureComes;
        const char *text; // nullptr: no notice
    } cases[] = {
        {scrambled, true, false, "nopicture.info.scrambled"}, {free, false, false, "nopicture.info.nosignal"},
        {free, true, false, "nopicture.info.novideo"},        {radio, true, false, "nopicture.info.nosound"},
        {scrambled, false, false, "nopicture.info.scrambled"}, {free, true, true, nullptr},
    };
    for (const auto &c : cases) {
        const std::string name = c.service->getName();
        // Reported before the play, so that the reason is chosen from this lock and signal. The
        // battery stays at 100 to keep its warning out of the count.
        control->slot_statisticsUpdate(0, 0, c.locked, c.locked ? 90 : 0, 100);
        services()->setCurrentService(c.service);
        ASSERT_TRUE(services()->getCurrentService());
        ASSERT_EQ(static_cast<AvContent *>(c.service), services()->getCurrentService()->getAvContent()) << name;
        control->showPlayback(services()->getCurrentService(), 50);
        ASSERT_TRUE(control->pictureWatch()->isActive()) << name;
        EXPECT_EQ(5000, control->pictureWatch()->interval());
        // Taken after showPlayback(), so that a notice raised by the play itself would not be
        // counted as the answer to the absent picture.
        const int before = control->noticeCount();
        if (c.pictureComes)
            control->slot_playbackStarted(true);
        // Instead of waiting out the 5000 ms, the timer is stopped and its slot called by hand. In
        // the last case the picture has to have ended the watch; were it still active, the slot
        // would raise a notice and the count below would show it.
        if (control->pictureWatch()->isActive()) {
            control->pictureWatch()->stop();
            control->slot_noPicture();
        }
        if (!c.text) {
            EXPECT_EQ(before, control->noticeCount()) << name;
            continue;
        }
        ASSERT_EQ(before + 1, control->noticeCount()) << name;
        EXPECT_EQ(QString(c.text), control->lastNoticeText()) << name << " locked " << c.locked;
        EXPECT_EQ(QStringLiteral("nopicture.info.title"), control->lastNoticeTitle());
        EXPECT_FALSE(control->background()->busyWheel()->isVisible()) << name;
        // A picture that comes late takes the notice away.
        ASSERT_TRUE(control->cardControl()->cardView(1)->isVisible()) << name;
        control->slot_playbackStarted(true);
        QGraphicsWidget *notice = control->cardControl()->cardView(1);
        EXPECT_TRUE(QTest::qWaitFor([notice] { return !notice->isVisible(); }, 10000)) << name;
        control->cardControl()->hideAllCards();
    }

    // A blocked channel's notice goes when the next channel's picture comes;
    // a notice shown after it stays.
    for (bool later : {false, true}) {
        // In the second round a reminder takes the place of the block notice before the picture
        // comes. The picture may clear the notice it makes out of date, not whichever one happens
        // to show.
        control->showPlaybackBlocked();
        ASSERT_EQ(QStringLiteral("parentalcontrol.info.heading"), control->lastNoticeTitle());
        if (later)
            control->slot_reminderEvent(services()->getCurrentService());
        control->showPlayback(services()->getCurrentService(), 50);
        control->slot_playbackStarted(true);
        QGraphicsWidget *notice = control->cardControl()->cardView(1);
        if (later)
            EXPECT_TRUE(notice->isVisible()) << "a later notice stays";
        else
            // Well before the notice's own fade-out (7 s).
            EXPECT_TRUE(QTest::qWaitFor([notice] { return !notice->isVisible(); }, 3000)) << "the block notice stays";
        control->cardControl()->hideAllCards();
    }
}

} // namespace

// Pointer and swipes over the live picture: what each asks of the bars and
// the card, and the channel steps of sideways swipes.
TEST_F(TvControlTest, SwipesClicksAndEdgesOverThePicture)
{
    makeServices({1, 2});
    build();
    QGraphicsView view;
    control->start(&view, true);
    // State 3, the default here, counts as a finished swipe and 2 as one still under way.
    // Directions 1 and 2 open the strip and the view bar; 3 and 4 step through the channels.
    auto swipe = [&](int direction, int state = 3) {
        SwipeGesture gesture;
        gesture.setState(state);
        gesture.setDirection(direction);
        control->slot_swipeEvent(&gesture, control->background());
    };
    auto click = [&](Qt::MouseButton button) {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseRelease);
        event.setButton(button);
        event.setPos(QPointF(600, 300));
        control->slot_mouseReleaseSceneEvent(&event);
    };
    // Brings back the bare picture between two steps: Back closes a bar that is up, and the cards
    // are hidden directly.
    auto back = [&] {
        Action action(nullptr, Action::BACK);
        control->handleAction(&action);
        control->cardControl()->hideAllCards();
    };
    const auto steps = [&] {
        QList<int> types;
        for (const auto &step : qAsConst(emitted))
            types << step.first;
        return types;
    };

    // The mode decides which way leads to the next channel. With RIGHTNEXT, direction 3 gives the
    // previous one and 4 the next. The third swipe is unfinished, so two steps are expected and
    // not three.
    ScreenGeometryUtils::setSwipeChannelMode(QStringLiteral("RIGHTNEXT"));
    emitted.clear();
    swipe(3);
    swipe(4);
    swipe(4, 2);
    EXPECT_EQ((QList<int>{Action::PREV_CHANNEL, Action::NEXT_CHANNEL}), steps()) << "unfinished swipes do nothing";
    // The mode is a shared setting that outlives this test, so it is not left at RIGHTNEXT.
    ScreenGeometryUtils::setSwipeChannelMode(QStringLiteral("LEFTNEXT"));

    back();
    swipe(1);
    EXPECT_TRUE(control->channelBar()->isVisible());
    // There is no back() before this one: the view bar has to send the strip away by itself.
    swipe(2);
    EXPECT_TRUE(control->viewBar()->isVisible());
    EXPECT_FALSE(control->channelBar()->isVisible());
    // After a swipe no button may have the focus, as nobody has chosen one by key.
    for (TextIconButton *button : control->viewBar()->buttons())
        EXPECT_FALSE(button->hasFocus()) << button->buttonId;

    back();
    click(Qt::RightButton);
    EXPECT_TRUE(control->volumeBar()->isVisible());
    back();
    click(Qt::LeftButton);
    EXPECT_TRUE(control->cardControl()->cardView(4)->isVisible());

    back();
    // true stands for the edge that brings the view bar, false for the one that brings the strip.
    // The second false must leave the strip up, so this opens a bar and does not toggle it.
    control->slot_mouseInLimit(true);
    EXPECT_TRUE(control->viewBar()->isVisible());
    control->slot_mouseInLimit(false);
    EXPECT_TRUE(control->channelBar()->isVisible());
    EXPECT_FALSE(control->viewBar()->isVisible());
    control->slot_mouseInLimit(false);
    EXPECT_TRUE(control->channelBar()->isVisible()) << "a shown bottom bar stays";
}

// Recorder events name their object in a notice; those that change what
// records refill the channel bar, so its recording marks follow.
TEST_F(TvControlTest, RecorderNoticesNameTheObjectAndRefillTheChannelBar)
{
    makeServices({1, 2});
    build();
    QGraphicsView view;
    control->start(&view, true);
    const struct {
        const char *slot;
        const char *title;
        bool refills;
    } cases[] = {
        {"slot_recordingActivating", "recording.starting.title", false},
        {"slot_recordingActive", "recording.started.title", true},
        {"slot_recordingDeactivating", "recording.finished.title", true},
        {"slot_schedulingRemoved", "scheduling.removed.title", true},
    };
    for (const auto &c : cases) {
        const int before = control->noticeCount();
        // With the list taken away first, a refill can be told by the list being there again.
        control->channelBar()->setMediaList(nullptr);
        // The slot is called by its name, so one that is renamed or takes another argument is
        // noticed here at run time and not by the compiler. Without an object there must be
        // neither a notice nor a refill.
        ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), c.slot, Q_ARG(MediaObject *, nullptr)));
        EXPECT_EQ(before, control->noticeCount()) << c.slot << " without an object";
        EXPECT_EQ(nullptr, control->channelBar()->mediaList()) << c.slot << " without an object";

        // The activating event gives its notice but leaves the list empty; the other three fill it
        // with the active services again.
        ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), c.slot, Q_ARG(MediaObject *, service(1))));
        EXPECT_EQ(before + 1, control->noticeCount()) << c.slot;
        EXPECT_EQ(QString::fromLatin1(c.title), control->lastNoticeTitle()) << c.slot;
        EXPECT_EQ(c.refills ? static_cast<MediaList *>(services()) : nullptr, control->channelBar()->mediaList())
            << c.slot;
    }
}

// The strip's end arrows grow with the tiles on large screens and keep their
// own size on small ones, where smaller would be lost from a sofa.
TEST_F(TvControlTest, TheStripArrowsFollowTheScaleDownToTheirOwnSize)
{
    const auto setScreen = [this](const QSize &size) {
        setTestScreen(size);
        if (control)
            control->resize(size.width(), size.height());
    };
    setScreen(QSize(1280, 720));
    makeServices({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    build();
    MediaObjectBar *strip = control->channelBar();
    strip->show();
    const auto arrowSize = [strip] { return strip->rightArrowItem()->boundingRect().size(); };
    // Set again after build(), so that the arrows have gone through the same resize as in the
    // cases below before their size is taken as the measure.
    setScreen(QSize(1280, 720));
    const QSizeF own = arrowSize();
    ASSERT_GT(own.height(), 0);
    // The arrow grows with the screen, 1920 / 1280 = 1.5 and 3840 / 1280 = 3, while 640x480 would
    // make it smaller and is held at 1. The last row goes back to 1280x720 to show that the growth
    // is undone.
    const struct {
        QSize screen;
        qreal times; // the arrow's own size
    } cases[] = {{{640, 480}, 1}, {{1920, 1080}, 1.5}, {{3840, 2160}, 3}, {{1280, 720}, 1}};
    for (const auto &c : cases) {
        setScreen(c.screen);
        EXPECT_NEAR(arrowSize().height(), own.height() * c.times, 1) << screenName(c.screen);
        EXPECT_NEAR(arrowSize().width(), own.width() * c.times, 1) << screenName(c.screen);
    }
}

// The strip scrolled to its middle, both end arrows up, from a 640x480
// window to 4K: no tile shows under either arrow.
TEST_F(TvControlTest, TheStripTilesStayClearOfItsArrows)
{
    setTestScreen(QSize(1280, 720));
    // Forty services, so that the tiles are wider than even the 3840 px screen and the strip can
    // scroll at each size.
    makeServices({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                  27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40});
    build();
    MediaObjectBar *strip = control->channelBar();
    strip->show();
    QListWidget *tiles = strip->listWidget();
    ASSERT_GT(tiles->count(), 0);
    for (const QSize size : {QSize(640, 480), QSize(1024, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        const std::string name = screenName(size);
        setTestScreen(size);
        control->resize(size.width(), size.height());
        QScrollBar *scroll = tiles->horizontalScrollBar();
        ASSERT_GT(scroll->maximum(), 0) << name << ": the tiles fit the screen";
        // At either end there is nothing more to scroll to on one side; in the middle both arrows
        // have a use and must show.
        scroll->setValue(scroll->maximum() / 2);
        ASSERT_TRUE(strip->leftArrowItem()->isVisible() && strip->rightArrowItem()->isVisible()) << name;
        const QRectF left = strip->leftArrowItem()->sceneBoundingRect();
        const QRectF right = strip->rightArrowItem()->sceneBoundingRect();
        const QGraphicsProxyWidget *proxy = tiles->graphicsProxyWidget();
        ASSERT_TRUE(proxy) << name;
        // visualItemRect() counts from the viewport, while the proxy maps from the corner of the
        // whole list. The viewport's place in the list is therefore added to each tile.
        const QRect viewport(tiles->viewport()->mapTo(tiles, QPoint(0, 0)), tiles->viewport()->size());
        int shown = 0;
        for (int row = 0; row < tiles->count(); ++row) {
            QRect tile = tiles->visualItemRect(tiles->item(row));
            tile.translate(viewport.topLeft());
            // A tile scrolled partly out counts with just the part that can be seen, and one
            // wholly outside becomes empty and is passed over.
            tile = tile.intersected(viewport);
            if (tile.isEmpty())
                continue;
            ++shown;
            const QRectF onScreen = proxy->mapRectToScene(QRectF(tile));
            EXPECT_FALSE(onScreen.intersects(left)) << name << " tile " << row << " at " << onScreen.x()
                                                    << " under the left arrow to " << left.right();
            EXPECT_FALSE(onScreen.intersects(right)) << name << " tile " << row << " to " << onScreen.right()
                                                     << " under the right arrow from " << right.x();
        }
        // Without this, a strip that shows no tile would pass the checks above.
        EXPECT_GE(shown, 3) << name;
    }
}

// The channel's card shown while the display mode changes: live TV builds
// the pair anew for the new screen and shows it in place of the old one, as
// large as the card of a screen started at that size.
TEST_F(TvControlTest, TheShownCardIsBuiltAnewAtAChangeOfScale)
{
    writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
    makeServices({1, 2, 3});
    const auto startAt = [this](const QSize &size) {
        setTestScreen(size);
        build();
        control->resize(size.width(), size.height());
        control->slot_showCard(service(0));
    };
    startAt(QSize(1920, 1080));
    // The next startAt() replaces the control and its cards with it, so fresh is of no use after
    // that. The two sizes are copied out while it still stands.
    CtxMenuInfoCardCtrl *fresh = control->cardControl()->menuInfoControl();
    const QSizeF freshSize = CtxBaseCardControl::shownRect(fresh->contextCard()).size();
    const QSizeF freshCard = fresh->menuCard()->size();
    startAt(QSize(1280, 720));
    CtxMenuInfoCardCtrl *pair = control->cardControl()->menuInfoControl();
    // A QPointer, because the old card may be deleted at the change. It then reads as null, which
    // the check further down accepts as gone.
    QPointer<CtxAbstractServiceCard> old = pair->menuCard();
    ASSERT_TRUE(pair->isShown() && old->isVisible());
    setTestScreen(QSize(1920, 1080));
    control->resize(1920, 1080);
    EXPECT_NE(pair->menuCard(), old.data());
    EXPECT_TRUE(pair->isShown());
    EXPECT_TRUE(pair->menuCard()->isVisible());
    EXPECT_TRUE(!old || !old->isVisible()) << "the old card left";
    EXPECT_FALSE(pair->cardsOutOfScale());
    // A scale of 1 together with the fresh size shows that the card was built larger and not
    // merely drawn enlarged.
    EXPECT_EQ(pair->contextCard()->scale(), 1);
    EXPECT_EQ(CtxBaseCardControl::shownRect(pair->contextCard()).size(), freshSize);
    EXPECT_EQ(pair->menuCard()->size(), freshCard);
}
