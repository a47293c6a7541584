// The maintenance screen over notifier doubles: scan cards, the wizard flow,
// receiver selection and its input.

#include "orvanetv/action.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/progress_wheel.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/ctx_wifi_receiver_card.h"
#include "orvanetv/intro_frame.h"
#include "orvanetv/intro_pages.h"
#include "orvanetv/location_view.h"
#include "orvanetv/maintenance_view_control.h"
#include "orvanetv/receiver_setup_view.h"
#include "orvanetv/settings_about_page.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/view_bar_view.h"

#include "maintenance_fakes.h"

#include <QGraphicsScene>
#include <QLabel>
#include <QListWidget>
#include <QGraphicsView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using orvane_test::FakeReceiver;
using orvane_test::FakeScan;
using orvane_test::FakeSettingsNtf;
using orvane_test::FakeStatistics;

namespace {

// Drives one MaintenanceViewControl from both sides: notifier doubles emit scan and receiver
// signals into it, while actions, clicks and slot calls stand for the user. The outcome is read
// from the actions and settings the control emits, from its card and wizard widgets, and from the
// calls the doubles recorded. Scan and receiver signals reach the control once configure() has
// handed it the doubles. Tests with a case table rebuild the control for each case by calling
// SetUp and TearDown themselves, but the doubles, the configuration and the saved map are plain
// members and keep their contents from case to case.
class MaintenanceTest : public orvane_test::IntroTest
{
protected:
    // The recorders are connected after init(), so whatever the control emits while it initialises
    // is not in actions or saved. Case loops call this again, and the assignment then replaces the
    // control.
    void SetUp() override
    {
        IntroTest::SetUp();
        control = std::make_unique<MaintenanceViewControl>();
        control->init();
        connect();
    }
    // The order matters: the control owns the recorded actions, so resetting it first would delete
    // them and leave clearActions() with dangling pointers. The control in turn goes before the
    // doubles, which are members and outlive it.
    void TearDown() override
    {
        clearActions(); // children of the control
        control.reset();
        IntroTest::TearDown();
    }
    // A connection ends with its sender, so a newly made control needs these again. The calls are
    // qualified because the plain name would find this method. The pointers are kept, not copied,
    // and are good until clearActions() or the end of the control.
    void connect()
    {
        QObject::connect(control.get(), &AbstractViewControl::signal_handleAction,
                         [this](Action *action) { actions.append(action); });
        QObject::connect(control.get(), &AbstractViewControl::signal_saveSettings,
                         [this](const QString &key, const QVariant &value) { saved.insert(key, value); });
    }
    // A broadcast configuration with the doubles; Wi-Fi only on request.
    void configure(bool wifi = false)
    {
        broadcast.setType(1);
        broadcast.addNotifier(&scan);
        broadcast.addNotifier(&statistics);
        broadcast.addNotifier(&receiver);
        broadcast.addNotifier(&settingsNtf);
        // The fixture does not take a notifier out of broadcast again. Once a case has asked for
        // Wi-Fi, later cases of the same test have it too, so a table that mixes both must put its
        // Wi-Fi cases last.
        if (wifi)
            broadcast.addNotifier(&wifiReceiver);
        control->configurationUpdated({&broadcast});
    }
    void clearActions()
    {
        qDeleteAll(actions);
        actions.clear();
    }
    QList<int> actionTypes() const
    {
        QList<int> types;
        for (Action *action : actions)
            types << action->type();
        return types;
    }
    // The handler reports through the action itself: one it has used comes back as NO_ACTION, an
    // unused one keeps its type. The origin tells the control who made the action, and null stands
    // for an outside source such as a remote.
    int send(int type, QObject *origin = nullptr)
    {
        Action action(origin, type);
        control->handleAction(&action);
        return action.type();
    }
    CtxNotificationCard *card() const { return control->notificationCard()->card(); }
    QString cardText() const { return card()->messageBrowser()->toPlainText(); }
    QString cardHeading() const { return card()->headingText()->text(); }
    ContentPage *shownPage() const { return control->introFrame()->currentPage(); }
    // NEXT_CHANNEL is the wizard's forward step, as BACK is its step back; on the licence page the
    // two mean accept and reject.
    void next() { send(Action::NEXT_CHANNEL); }

    std::unique_ptr<MaintenanceViewControl> control;
    BasePluginCfgObject broadcast;
    FakeScan scan;
    FakeStatistics statistics;
    FakeReceiver receiver{NtfReceiver::RECEIVER_TYPE_ID};
    FakeReceiver wifiReceiver{NtfReceiver::WIFI_RECEIVER_TYPE_ID};
    FakeSettingsNtf settingsNtf;
    QList<Action *> actions;
    QMap<QString, QVariant> saved;
};

} // namespace

// --- scan reports ---

TEST_F(MaintenanceTest, FirstReportWithoutChannelsSaysSearching)
{
    configure();
    // The arguments are, in order: final report, success, percent, channels found so far, a number
    // that no assertion here looks at, and the names new in this report. No "started" signal came
    // before, so the report alone has to set the scanning state.
    emit scan.signal_scanStatusUpdate(false, true, 0, 0, 474000, {});
    EXPECT_TRUE(control->isScanning());
    EXPECT_TRUE(cardText().contains("Searching..."));
    EXPECT_FALSE(control->progressPage(0, 0).contains("<table"));
    EXPECT_TRUE(card()->showsCancel());
}

TEST_F(MaintenanceTest, ProgressListsTheLastFiveNamesEscaped)
{
    configure();
    emit scan.signal_scanStatusUpdate(false, true, 20, 3, 0, {"Zemta One", "Zemta Two", "<b>A&B</b>"});
    emit scan.signal_scanStatusUpdate(false, true, 60, 7, 0, {"Four", "Five", "Six", "Seven"});
    // Names add up over the reports and the oldest drop out: three and then four make seven, so
    // the first two go and five remain in the order found.
    EXPECT_EQ(control->foundChannelNames(), QStringList({"<b>A&B</b>", "Four", "Five", "Six", "Seven"}));
    const QString page = control->progressPage(60, 7);
    // progressPage() returns the HTML source, where a channel name must be escaped or it would act
    // as markup. The card's plain text is the rendered result, so there the same name reads as it
    // was sent.
    EXPECT_TRUE(page.contains("&lt;b&gt;A&amp;B&lt;/b&gt;"));
    EXPECT_FALSE(page.contains("<b>A&B</b>"));
    EXPECT_TRUE(cardText().contains("<b>A&B</b>")) << "shown literally";
    EXPECT_LT(cardText().indexOf("<b>A&B</b>"), cardText().indexOf("Seven"));
    EXPECT_FALSE(cardText().contains("Zemta Two"));
    EXPECT_TRUE(cardText().contains("7 channels found"));
}

// Two inputs decide independently. The number of channels chooses PLAY and the text, success
// chooses the heading and the icon: a failed scan with 3 channels still plays, under the "failed"
// heading and with the icon.
TEST_F(MaintenanceTest, FinalReportsChooseTheCardAndClearTheScan)
{
    struct Case
    {
        const char *name;
        bool successful;
        quint32 found;
        bool play;
        QString heading;
        QString text;
        bool icon;
    } cases[] = {
        {"complete", true, 12, true, "Channel search complete", "12 channels found", false},
        {"complete, nothing", true, 0, false, "Channel search complete", "No channels were found", false},
        {"failed with channels", false, 3, true, "Channel search failed", "3 channels found", true},
        {"failed", false, 0, false, "Channel search failed", "No channels were found", true},
    };
    for (const Case &c : cases) {
        SetUp();
        configure();
        emit scan.signal_scanningStarted();
        // A report in mid-scan fills the name list first; without it the later check that the list
        // is empty would prove nothing.
        emit scan.signal_scanStatusUpdate(false, true, 50, 2, 0, {"Zemta One"});
        emit scan.signal_scanStatusUpdate(true, c.successful, 100, c.found, 0, {});
        EXPECT_EQ(actionTypes().contains(Action::PLAY), c.play) << c.name;
        EXPECT_EQ(cardHeading(), c.heading) << c.name;
        EXPECT_TRUE(cardText().startsWith(c.text)) << c.name << ": " << cardText().toStdString();
        EXPECT_EQ(card()->showsIcon(), c.icon) << c.name;
        EXPECT_FALSE(control->isScanning()) << c.name << ": the end report clears the scan";
        EXPECT_TRUE(control->foundChannelNames().isEmpty());
        // Up swipes open the channel bar again.
        SwipeGesture gesture;
        // Direction 1 is up and state 3 is Qt::GestureFinished, so this is a completed swipe.
        gesture.setDirection(1);
        gesture.setState(3);
        // Drops a PLAY left by the final report, because the comparison below is with the whole
        // list.
        clearActions();
        control->slot_swipeEvent(&gesture, control->background());
        EXPECT_EQ(actionTypes(), QList<int>{Action::SHOW_CHANNELBAR}) << c.name;
        TearDown();
    }
    // The last case tore the fixture down. It is built once more so that the TearDown which
    // GoogleTest runs after the body has a control to work on.
    SetUp();
}

// The card's answer false is its Stop button. The control sends the cancel itself and shows the
// stopped card at once; the "stopped" signal and the failing end report that follow must neither
// cancel a second time nor put the "failed" card in its place.
TEST_F(MaintenanceTest, StopCancelsOnceAndKeepsTheCancelledCard)
{
    configure();
    emit scan.signal_scanningStarted();
    emit scan.signal_scanStatusUpdate(false, true, 30, 1, 0, {"Zemta One"});
    emit card()->signal_notificationResponse(false);
    EXPECT_EQ(actionTypes(), QList<int>{Action::CANCEL_DISCOVER});
    EXPECT_EQ(cardText(), "You stopped the channel search.");
    EXPECT_TRUE(card()->showsIcon());

    emit scan.signal_scanningStopped();
    emit scan.signal_scanStatusUpdate(true, false, 30, 0, 0, {});
    EXPECT_EQ(cardText(), "You stopped the channel search.");
    EXPECT_EQ(actionTypes(), QList<int>{Action::CANCEL_DISCOVER});

    // A new scan reports again.
    emit scan.signal_scanningStarted();
    EXPECT_EQ(cardText(), "The channel search is starting.");
}

TEST_F(MaintenanceTest, ReceiverWaitIsIgnoredDuringAScan)
{
    configure();
    emit scan.signal_scanStatusUpdate(false, true, 10, 0, 0, {});
    const QString before = cardText();
    control->slot_receiverWait();
    EXPECT_EQ(cardText(), before);
}

// The first reports may come before or after "started", the receiver wait
// and the wizard closing: in any order the scan card shows progress, names
// and Stop, and the end card follows.
TEST_F(MaintenanceTest, ScanCardShowsWhateverTheOrderOfTheFirstEvents)
{
    enum Event { Started, Report, ReceiverWait, WizardClosed };
    const QList<QList<int>> orders = {
        {Started, Report, ReceiverWait, WizardClosed}, {Report, Started, ReceiverWait, WizardClosed},
        {Started, Report, WizardClosed, ReceiverWait}, {ReceiverWait, Started, Report, WizardClosed},
        {WizardClosed, Started, Report, ReceiverWait}, {Started, WizardClosed, Report, ReceiverWait},
        {Report, WizardClosed, ReceiverWait, Started}};
    for (const QList<int> &order : orders) {
        SetUp();
        configure();
        // Called by name through the meta-object, which does not depend on the slot's C++ access.
        // Control and test share a thread, so the slot has run when the call returns.
        QMetaObject::invokeMethod(control.get(), "slot_receiver_select_finished", Q_ARG(bool, true));
        QString name;
        for (int event : order) {
            // Builds a label for failure messages from the enum values: Started, Report,
            // ReceiverWait, WizardClosed gives "0123".
            name += QString::number(event);
            switch (event) {
            case Started:
                emit scan.signal_scanningStarted();
                break;
            case Report:
                emit scan.signal_scanStatusUpdate(false, true, 3, 1, 474000, {"Alpha"});
                break;
            case ReceiverWait:
                control->slot_receiverWait();
                break;
            case WizardClosed:
                QMetaObject::invokeMethod(control.get(), "slot_close_view");
                break;
            }
        }
        emit scan.signal_scanStatusUpdate(false, true, 40, 2, 506000, {"Beta"});
        CtxNotificationCardControl *cards = control->notificationCard();
        // The card may need the event loop before it is visible; qWaitFor runs the loop until the
        // condition holds or three seconds have passed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return cards->isShown() && cards->cardView()->isVisible(); }, 3000))
            << name.toStdString();
        EXPECT_TRUE(card()->isVisible()) << name.toStdString();
        EXPECT_TRUE(cardText().contains("Beta")) << name.toStdString() << ": " << cardText().toStdString();
        EXPECT_TRUE(card()->showsCancel()) << name.toStdString();
        EXPECT_FALSE(control->background()->busyWheel()->isVisible()) << name.toStdString();

        emit scan.signal_scanStatusUpdate(true, true, 100, 2, 0, {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return cards->isShown() && cards->cardView()->isVisible(); }, 3000))
            << name.toStdString();
        EXPECT_TRUE(card()->isVisible()) << name.toStdString();
        EXPECT_EQ(cardHeading(), "Channel search complete") << name.toStdString();
        TearDown();
    }
    SetUp();
}

// Progress reports still under way when Stop was chosen do not turn the
// stopped scan into a complete one.
TEST_F(MaintenanceTest, ReportsAfterStopKeepTheScanStopped)
{
    configure();
    emit scan.signal_scanningStarted();
    emit scan.signal_scanStatusUpdate(false, true, 30, 1, 0, {"Zemta One"});
    emit card()->signal_notificationResponse(false);
    emit scan.signal_scanStatusUpdate(false, true, 35, 2, 0, {"Zemta Two"});
    // Without the Stop this report, successful and with 2 channels, would bring the "complete"
    // card and a PLAY. The stopped state has to outweigh both.
    emit scan.signal_scanStatusUpdate(true, true, 100, 2, 0, {});
    EXPECT_EQ(cardText(), "You stopped the channel search.");
    EXPECT_FALSE(actionTypes().contains(Action::PLAY));
}

// Stopped right at the start, with the first report (at 0 %) still queued,
// and ended by a failing report: the stopped card stays, nothing plays; a
// new scan shows its progress again.
TEST_F(MaintenanceTest, AQueuedReportAtNothingKeepsTheScanStoppedUntilANewStart)
{
    configure();
    emit scan.signal_scanningStarted();
    emit card()->signal_notificationResponse(false);
    // A report at 0 % looks like the beginning of a scan, and with no scan before it such a report
    // does open the progress card. After Stop it must not: only signal_scanningStarted ends the
    // stopped state, as the second half shows.
    emit scan.signal_scanStatusUpdate(false, true, 0, 0, 0, {});
    EXPECT_EQ(cardText(), "You stopped the channel search.");
    EXPECT_FALSE(card()->showsCancel()) << "no progress card with its stop button";
    EXPECT_FALSE(control->background()->progressWheel()->isVisible());
    emit scan.signal_scanStatusUpdate(false, true, 10, 1, 0, {"Zemta One"});
    emit scan.signal_scanStatusUpdate(true, false, 10, 1, 0, {});
    EXPECT_EQ(cardText(), "You stopped the channel search.");
    EXPECT_FALSE(actionTypes().contains(Action::PLAY));

    emit scan.signal_scanningStarted();
    emit scan.signal_scanStatusUpdate(false, true, 0, 0, 0, {});
    EXPECT_TRUE(card()->showsCancel()) << "the new scan's progress card";
    emit scan.signal_scanStatusUpdate(true, true, 100, 3, 0, {});
    EXPECT_TRUE(actionTypes().contains(Action::PLAY));
}

// With the plug-in ready and the last scan finished no country page comes:
// the screen keeps its view bar and card host; a wizard asking for the page
// at its end closes instead of staying up without it.
TEST_F(MaintenanceTest, CountryPageNotNeededLeavesTheScreenWhole)
{
    // With status 3 the control starts no scan of its own and, if the last scan finished, offers
    // no country page; status 5 leads to both. Other tests here use the same two values.
    statistics.status = 3;
    configure();
    QGraphicsScene *scene = control->scene();
    control->showLocationPage(false);
    EXPECT_EQ(control->locationPage(), nullptr);
    EXPECT_EQ(control->viewBar()->scene(), scene);
    EXPECT_EQ(control->notificationCard()->cardView()->scene(), scene);
    EXPECT_FALSE(control->hasOpenPage());

    control->startIntroView(false);
    ASSERT_TRUE(control->hasOpenPage());
    // Created once the wizard is open, so the count covers just the closing that
    // showLocationPage() causes when it has no page to add.
    QSignalSpy finished(control.get(), &MaintenanceViewControl::signal_introductionFinished);
    control->showLocationPage(false);
    EXPECT_FALSE(control->hasOpenPage());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(control->viewBar()->scene(), scene);
    EXPECT_EQ(control->notificationCard()->cardView()->scene(), scene);
}

// A scan that was killed or stopped is not final: with channels already
// there the country page is offered again until a scan has finished.
TEST_F(MaintenanceTest, UnfinishedScanBringsTheCountryPageBack)
{
    statistics.status = 3;
    scan.locations = {{"Full Scan", "fullscan"}};
    configure();
    QSettings settings;
    // Writes what the control wants saved into the settings object it also loads from, beside the
    // fixture's own record in saved.
    QObject::connect(control.get(), &AbstractViewControl::signal_saveSettings,
                     [&settings](const QString &key, const QVariant &value) { settings.setValue(key, value); });
    control->loadSettings(&settings);
    EXPECT_FALSE(control->scanUnfinished()) << "installations from before";
    control->showLocationPage(false);
    EXPECT_EQ(control->locationPage(), nullptr);

    emit scan.signal_scanningStarted();
    // A progress report is enough to mark the scan unfinished. The mark does not wait for an end
    // report, because a program killed in mid-scan would not receive one.
    emit scan.signal_scanStatusUpdate(false, true, 30, 7, 0, {"Seven"});
    EXPECT_TRUE(control->scanUnfinished()) << "killed here";
    emit card()->signal_notificationResponse(false);
    emit scan.signal_scanStatusUpdate(true, false, 30, 7, 0, {});
    EXPECT_TRUE(control->scanUnfinished()) << "stopped";
    control->showLocationPage(false);
    // Same status and same call as before the scan, which then gave no page: the unfinished mark
    // alone makes the difference.
    ASSERT_NE(control->locationPage(), nullptr);
    EXPECT_TRUE(control->locationPage()->isReceiverReady());

    emit scan.signal_scanningStarted();
    emit scan.signal_scanStatusUpdate(true, true, 100, 24, 0, {});
    EXPECT_FALSE(control->scanUnfinished());
}

// --- the wizard ---

TEST_F(MaintenanceTest, WizardPagesFollowTheLicenceAndTheReceiverKind)
{
    struct Case
    {
        bool accepted;
        bool wifi;
        QStringList objects;
    } cases[] = {
        {false, false, {"IntroEula", "SettingsAboutPage"}},
        {true, false, {"SettingsAboutPage", "InstructionView"}},
        {false, true, {"IntroEula", "IntroReceiver", "SettingsAboutPage"}},
    };
    // The Wi-Fi case stands last because broadcast keeps the Wi-Fi receiver once it is added.
    for (const Case &c : cases) {
        SetUp();
        QSettings settings;
        if (c.accepted)
            settings.setValue("application/general/eula-accepted", true);
        control->loadSettings(&settings);
        configure(c.wifi);
        control->startIntroView(true);
        ASSERT_TRUE(control->hasOpenPage());
        const QList<QWidget *> pages = control->wizardPages();
        const int own = c.objects.size() - c.objects.count("InstructionView");
        // Five instruction pages close the wizard. "InstructionView" is in a case's list just to
        // check what follows the other pages, so it is taken out of the count: the accepted case
        // has 2 - 1 + 5 = 6 pages, the first case 2 + 5 = 7 and the Wi-Fi case 3 + 5 = 8.
        ASSERT_EQ(pages.size(), own + 5);
        for (int i = 0; i < c.objects.size(); ++i)
            EXPECT_EQ(pages.at(i)->objectName(), c.objects.at(i));
        EXPECT_EQ(shownPage(), pages.first());
        TearDown();
        // QSettings objects made this way share one store, so an accepted licence left here would
        // remove the licence page from the next case.
        settings.clear();
    }
    SetUp();
}

// Rejecting asks for the program to close but saves nothing and leaves the licence page up;
// accepting saves the flag, moves on and emits no action.
TEST_F(MaintenanceTest, LicenceAcceptStoresAndRejectQuits)
{
    configure();
    control->startIntroView(true);
    ASSERT_EQ(shownPage()->objectName(), "IntroEula");
    send(Action::BACK); // Reject
    EXPECT_EQ(actionTypes(), QList<int>{Action::CLOSE_ORVANE});
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(shownPage()->objectName(), "IntroEula");

    clearActions();
    next(); // Accept
    EXPECT_EQ(saved.value("application/general/eula-accepted"), QVariant(true));
    EXPECT_EQ(shownPage()->objectName(), "SettingsAboutPage");
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(MaintenanceTest, CountryPageComesAfterTheInstructionsAndOnlyOnce)
{
    statistics.status = 5;
    scan.locations = {{"Full Scan", "fullscan"}, {"Finland", "fi"}};
    configure();
    QSettings settings;
    settings.setValue("application/general/eula-accepted", true);
    control->loadSettings(&settings);
    QSignalSpy finished(control.get(), &MaintenanceViewControl::signal_introductionFinished);
    control->startIntroView(true);
    // While the wizard is open the request is only remembered. So is the receiver list below, and
    // when the instructions end the receiver page goes first, whatever the order of the requests.
    control->showLocationPage(true);
    EXPECT_EQ(control->locationPage(), nullptr);
    // A pending receiver page comes first.
    emit receiver.signal_receiversFound({"A", "B"});
    EXPECT_EQ(control->receiverPage(), nullptr);

    // With the licence accepted and no Wi-Fi there are six pages, the about page and five
    // instructions, so six steps lead past the last one.
    for (int i = 0; i < 6; ++i)
        next();
    ASSERT_NE(control->receiverPage(), nullptr);
    EXPECT_EQ(shownPage(), control->receiverPage());
    next(); // disabled Continue: the frame does nothing
    EXPECT_EQ(shownPage(), control->receiverPage());
    // Enabling the button stands in for choosing a receiver, which is what the page waits for. The
    // click then goes the usual way through the frame.
    control->introFrame()->rightButton()->setEnabled(true);
    control->introFrame()->rightButton()->click();
    ASSERT_NE(control->locationPage(), nullptr);
    EXPECT_EQ(shownPage(), control->locationPage());
    EXPECT_TRUE(control->locationPage()->isReceiverReady());

    // Continue: the scan starts for the choice, and the wizard closes.
    next();
    EXPECT_EQ(scan.selected, QStringList{"Full Scan"});
    EXPECT_EQ(actionTypes(), QList<int>{Action::DISCOVER});
    EXPECT_FALSE(control->hasOpenPage());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(control->locationPage(), nullptr);

    // The page is not offered again.
    control->startIntroView(true);
    // The second run has neither page pending, so the sixth step closes the wizard and the
    // finished count rises to 2.
    for (int i = 0; i < 6; ++i)
        next();
    EXPECT_EQ(control->locationPage(), nullptr);
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(MaintenanceTest, WifiCardWaitsForTheWizardToClose)
{
    configure(true);
    control->startIntroView(true);
    emit wifiReceiver.signal_wifiReceiverSelect({"ZEMTAWIFI-1", "ZEMTAWIFI-2"});
    EXPECT_FALSE(control->wifiCard()->isShown());
    control->reset(false);
    // Eight is the number of pages with the licence still open and a Wi-Fi receiver present. The
    // bound also keeps a wizard that does not close from hanging the test.
    for (int i = 0; i < 8 && control->hasOpenPage(); ++i)
        next();
    EXPECT_FALSE(control->hasOpenPage());
    EXPECT_TRUE(control->wifiCard()->isShown());
}

TEST_F(MaintenanceTest, PreviousOnTheFirstPageStays)
{
    QSettings settings;
    settings.setValue("application/general/eula-accepted", true);
    control->loadSettings(&settings);
    control->startIntroView(true);
    QWidget *first = shownPage();
    send(Action::BACK);
    EXPECT_EQ(shownPage(), first);
    next();
    EXPECT_EQ(shownPage()->objectName(), "InstructionView");
    send(Action::BACK);
    EXPECT_EQ(shownPage(), first);
}

// --- receivers ---

TEST_F(MaintenanceTest, TheOnlyReceiverIsSelectedWithoutAPage)
{
    configure();
    emit receiver.signal_receiversFound({"Only"});
    EXPECT_EQ(receiver.selections, QStringList{"Only"});
    EXPECT_FALSE(control->hasOpenPage());
    // One answer only.
    emit receiver.signal_receiversFound({"A", "B"});
    EXPECT_FALSE(control->hasOpenPage());
}

// First run with no receiver: no empty page but the no-receiver card with
// a retry; the receiver plugged in later is selected.
TEST_F(MaintenanceTest, NoReceiverOffersARetryAndTakesTheOneThatComesLater)
{
    configure();
    emit receiver.signal_receiversFound({});
    EXPECT_FALSE(control->hasOpenPage());
    EXPECT_EQ(control->receiverPage(), nullptr);
    EXPECT_EQ(cardText(), "No receiver was found. Check that it is on and connected to your network.");
    ASSERT_TRUE(card()->showsCancel()) << "the retry button";
    // Taken just before the click, so requests made while configuring do not count.
    const int asked = receiver.requests;
    // The same signal and value that stop a scan; with the no-receiver card up it asks for the
    // receivers again and must not cancel anything.
    emit card()->signal_notificationResponse(false);
    EXPECT_EQ(receiver.requests, asked + 1);
    EXPECT_FALSE(actionTypes().contains(Action::CANCEL_DISCOVER));

    emit receiver.signal_receiversFound({});
    emit receiver.signal_receiversFound({"Plugged in later"});
    EXPECT_EQ(receiver.selections, QStringList{"Plugged in later"});
    EXPECT_FALSE(control->hasOpenPage());
    // The double now names its selected receiver. With a selection in place, a list of two neither
    // selects again nor opens the page.
    receiver.selectedName = "Plugged in later";
    emit receiver.signal_receiversFound({"Plugged in later", "Another"});
    EXPECT_EQ(receiver.selections, QStringList{"Plugged in later"});
    EXPECT_FALSE(control->hasOpenPage());

    // The card's button stops a scan again once the retry card is gone.
    emit scan.signal_scanningStarted();
    emit scan.signal_scanStatusUpdate(false, true, 20, 0, 0, {});
    emit card()->signal_notificationResponse(false);
    EXPECT_TRUE(actionTypes().contains(Action::CANCEL_DISCOVER));
}

TEST_F(MaintenanceTest, SeveralReceiversBringThePageAndARestartAnswer)
{
    configure();
    emit receiver.signal_receiversFound({"A", "B"});
    ASSERT_TRUE(control->hasOpenPage());
    ASSERT_NE(control->receiverPage(), nullptr);
    ReceiverSetupBody *body = control->receiverPage()->body();
    // The same list arrives again while the page is open. The page must stay as it is, since body
    // was fetched before and is used after.
    emit receiver.signal_receiversFound({"A", "B"});
    body->slot_receiverItemClicked(body->list()->item(1));
    body->slot_selectButtonClicked();
    EXPECT_EQ(receiver.selections, QStringList{"B"});
    emit receiver.signal_receiverSelected(true, true);
    EXPECT_EQ(body->statusLabel()->text(), "The receiver is selected.");
    EXPECT_EQ(actionTypes(), QList<int>{Action::RESTART_ORVANE});
    EXPECT_FALSE(control->hasOpenPage());
}

TEST_F(MaintenanceTest, WifiChoiceStartsAScanOnlyWithoutChannels)
{
    struct Case
    {
        int status;
        QList<int> actions;
    } cases[] = {{3, {}}, {5, {Action::DISCOVER}}};
    for (const Case &c : cases) {
        SetUp();
        statistics.status = c.status;
        // The double outlives the cases, so the selection of the previous case would still be in
        // its list.
        wifiReceiver.selections.clear();
        configure(true);
        emit wifiReceiver.signal_wifiReceiverSelect({"ZEMTAWIFI-1"});
        EXPECT_TRUE(control->wifiCard()->isShown());
        emit control->wifiCard()->signal_wifiReceiverSelected("ZEMTAWIFI-1");
        EXPECT_FALSE(control->wifiCard()->isShown());
        EXPECT_EQ(wifiReceiver.selections, QStringList{"ZEMTAWIFI-1"});
        EXPECT_EQ(actionTypes(), c.actions) << c.status;
        TearDown();
    }
    SetUp();
}

// --- input ---

// A remote alone chooses the Wi-Fi receiver: Down moves the card's cursor
// (not the screen's bar), Enter takes the row.
TEST_F(MaintenanceTest, WifiCardByKeys)
{
    configure(true);
    emit wifiReceiver.signal_wifiReceiverSelect({"ZEMTAWIFI-1", "ZEMTAWIFI-2"});
    ASSERT_TRUE(control->wifiCard()->isShown());
    EXPECT_EQ(send(Action::DOWN), int(Action::NO_ACTION));
    EXPECT_EQ(send(Action::DOWN), int(Action::NO_ACTION));
    EXPECT_FALSE(control->viewBar()->isVisible()) << "Down went to the card";
    // Two Downs followed by Enter take the second name.
    EXPECT_EQ(send(Action::ENTER), int(Action::NO_ACTION));
    EXPECT_EQ(wifiReceiver.selections, QStringList{"ZEMTAWIFI-2"});
    EXPECT_FALSE(control->wifiCard()->isShown());
}

// The scan's Stop question has the keys: Enter presses its one button,
// and arrows do not open the bar behind it.
TEST_F(MaintenanceTest, ScanQuestionAnsweredByKeys)
{
    configure();
    emit scan.signal_scanStatusUpdate(false, true, 0, 0, 474000, {});
    emit scan.signal_scanStatusUpdate(false, true, 20, 1, 474000, {"One"});
    ASSERT_TRUE(control->notificationCard()->asksQuestion());
    // The button has the focus without a key pressed, so a single Enter is enough to stop the
    // scan.
    EXPECT_EQ(control->notificationCard()->card()->focusedButton(), 1);
    EXPECT_EQ(send(Action::DOWN), int(Action::NO_ACTION));
    EXPECT_FALSE(control->viewBar()->isVisible()) << "the bar behind saw Down";
    EXPECT_EQ(send(Action::ENTER), int(Action::NO_ACTION));
    EXPECT_TRUE(actionTypes().contains(Action::CANCEL_DISCOVER));
    EXPECT_FALSE(control->isScanning());
}

// An action whose origin is the control itself is used up without touching the bar. From elsewhere
// the same Down opens it, and Back closes it.
TEST_F(MaintenanceTest, DownTogglesTheBarUnlessTheControlMadeIt)
{
    configure();
    EXPECT_FALSE(control->viewBar()->isVisible());
    EXPECT_EQ(send(Action::DOWN, control.get()), int(Action::NO_ACTION));
    EXPECT_FALSE(control->viewBar()->isVisible());
    EXPECT_EQ(send(Action::DOWN), int(Action::NO_ACTION));
    EXPECT_TRUE(control->viewBar()->isVisible());
    EXPECT_EQ(send(Action::BACK), int(Action::NO_ACTION));
    EXPECT_FALSE(control->viewBar()->isVisible());
}

// A delta of -120 is one notch downwards. Both events come within the same second; if the second
// counted, it would close the bar again and the check would fail.
TEST_F(MaintenanceTest, WheelTogglesTheBarOnceASecond)
{
    QWheelEvent down(QPointF(), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    control->slot_wheelEvent(&down, control->background());
    control->slot_wheelEvent(&down, control->background());
    EXPECT_TRUE(control->viewBar()->isVisible());
}

TEST_F(MaintenanceTest, UpSwipeDuringAScanEmitsNothing)
{
    configure();
    emit scan.signal_scanStatusUpdate(false, true, 10, 0, 0, {});
    SwipeGesture gesture;
    gesture.setDirection(1);
    gesture.setState(3);
    control->slot_swipeEvent(&gesture, control->background());
    EXPECT_TRUE(actions.isEmpty());
    emit scan.signal_scanStatusUpdate(true, true, 100, 1, 0, {"Zemta One"});
    // The end report above found a channel and so emitted PLAY, which is not part of this check.
    clearActions();
    control->slot_swipeEvent(&gesture, control->background());
    EXPECT_EQ(actionTypes(), QList<int>{Action::SHOW_CHANNELBAR});
}

// If the second configuration connected the scan again, the one report would give two PLAY
// actions.
TEST_F(MaintenanceTest, SecondConfigurationConnectsNothingTwice)
{
    configure();
    control->configurationUpdated({&broadcast});
    emit scan.signal_scanStatusUpdate(true, true, 100, 2, 0, {});
    EXPECT_EQ(actionTypes(), QList<int>{Action::PLAY});
}

TEST_F(MaintenanceTest, ViewBarButtonsFollowTheConfiguration)
{
    const auto ids = [this] {
        QList<int> list;
        for (TextIconButton *button : control->viewBar()->buttons())
            list << button->buttonId;
        return list;
    };
    EXPECT_EQ(ids(), QList<int>({2, 6, 7})) << "the default theme has no outside-application button";
    BasePluginCfgObject streaming;
    streaming.setType(2);
    configure();
    control->configurationUpdated({&broadcast, &streaming});
    EXPECT_EQ(ids(), QList<int>({8, 2, 6, 7}));
}

TEST_F(MaintenanceTest, OutsideApplicationUrlKeepsItsScheme)
{
    struct Case
    {
        const char *text;
        QUrl url;
    } cases[] = {{"verure://start", QUrl("verure://start")},
                 {"/opt/app/run", QUrl::fromLocalFile("/opt/app/run")}};
    for (const Case &c : cases) {
        clearActions();
        control->setOutsideApplicationUrl(QString::fromLatin1(c.text));
        control->slot_launchAppButtonClicked(false);
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions.first()->type(), int(Action::OPEN_URL));
        EXPECT_EQ(actions.first()->data().toUrl(), c.url) << c.text;
    }
}
