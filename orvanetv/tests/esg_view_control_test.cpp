// The programme guide's control: its action table, the delayed play, back,
// the time selector and the programme search through a fake find notifier
// that answers queued. Helsinki time, fixed clock, offscreen.
#include "orvanetv/action.h"
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/esg_grid_builder.h"
#include "orvanetv/esg_program_item_delegate.h"
#include "orvanetv/esg_service_header_section.h"
#include "orvanetv/esg_view.h"
#include "orvanetv/esg_view_control.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/time_selector_view.h"

#include "fake_catalogue.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <cstdlib>
#include <ctime>
#include <memory>
#include "qt_waits.h"

using namespace orvane_test;
using D = ESGProgramItemDelegate;

namespace {

// Set during static initialisation, so the local times the tests build are already in this zone.
// SetUp() asserts the flag.
const bool helsinki = [] {
    setenv("TZ", "Europe/Helsinki", 1);
    tzset();
    return true;
}();

// Builds a time in the process's zone, set just above, so expected values compare directly with
// those the guide works out.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Gives an empty string for a null button or one of another class, because qobject_cast returns
// null for both.
QString buttonText(ButtonBase *button)
{
    auto *text = qobject_cast<TextIconButton *>(button);
    return text ? text->toolButton()->text() : QString();
}

// Finds programmes whose title contains the text; counts the requests.
class FakeFind : public NtfBroadcastFind
{
    Q_OBJECT

public:
    // The list is not owned and must outlive the notifier. In the tests it is the fixture's, which
    // outlives their local notifiers.
    explicit FakeFind(OvServices *list) : services(list) {}
    int requests = 0;

public slots:
    // Answers within the same call, so any delay a test sees comes from how the control is
    // connected. The searched words go back with the result, and an empty result is sent as well.
    // Unlike the painter's marking, this match is case-sensitive.
    void slot_findPrograms(QString words) override
    {
        ++requests;
        QList<OvProgram *> found;
        // Results are ordered by service and then by programme. The tests rely on it: with one
        // match per service, match 0 is in the first service and the last match in the last.
        for (int s = 0; s < services->size(); ++s) {
            OvService *service = services->getServiceAt(s);
            for (int p = 0; p < service->size(); ++p) {
                OvProgram *program = service->getProgramAt(p);
                if (program->getTitle().contains(words))
                    found << program;
            }
        }
        emit signal_programsFound(found, words);
    }

private:
    OvServices *services;
};

// Drives a real guide control over fake services. makeControl() fills the list and starts the
// control, act() sends it one action, settle() lets queued work finish, and the actions the
// control emits are collected in emitted. The guide's clock is the member now, which a test may
// set before or after the control is made.
class GuideControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(helsinki);
        ToolkitTest::SetUp();
        // Queued signals can only carry types known to Qt's meta-object system, so these are
        // registered before anything is connected.
        qRegisterMetaType<OvService *>();
        qRegisterMetaType<OvProgram *>();
        qRegisterMetaType<QList<OvProgram *>>();
        qRegisterMetaType<MediaList *>();
        qRegisterMetaType<MediaListGroup *>();
        // Short times keep the tests quick: 20 ms for a scroll and 50 ms for the first part of the
        // play delay. HeaderClicksPlayTheFirstServiceAfterBothDelays counts on the 50.
        writeTheme("esg.properties", "int:kinetic-scroll-animation-duration:20\nint:service-play-delay:50\n");
        writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        services.setUpdateTaskEnabled(false);
        now = local(2026, 6, 10, 12, 10);
        // Reads the member at each call, so assigning to now moves the guide's clock at once.
        ModelClock::setNowFunction([this] { return now; });
        // Has to agree with the size given to control->resize(), as tests work out centred
        // positions from 1280 x 720.
        ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
    }
    void TearDown() override
    {
        // The control goes first, while the view, the clock and the translator it may still use
        // are in place.
        control.reset();
        view.reset();
        // The installed function refers to this fixture, so it must not stay behind when the
        // fixture is gone.
        ModelClock::setNowFunction(nullptr);
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    // n services of half-hour programmes from 12:00 to 18:00, titled by
    // their start; the control started on them.
    ESGViewControl &makeControl(int n, bool withSchedule = true)
    {
        for (int i = 0; i < n; ++i) {
            FakeService *service = plugin.addService("S" + std::to_string(i + 1), i + 1);
            if (withSchedule)
                addSchedule(service);
        }
        // The list is filled before the control is started. With withSchedule false the services
        // are there but have no programmes, so the grid starts out without rows.
        services.setServices(plugin.getServices(), 0, 0);
        groups = {&services};
        control = std::make_unique<ESGViewControl>();
        control->init();
        control->setMediaListGroup(&groups);
        control->resize(1280, 720);
        view = std::make_unique<QGraphicsView>();
        control->start(view.get(), false);
        // Offscreen there is no window to become active, so the scene is told by hand that it is.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(control->guideScene(), &activate);
        ESGView *guide = control->view();
        // The table fills bit by bit on a timer. Calling its slot until it has finished spares the
        // wait and gives the tests their cells straight away.
        while (guide->isDribbling())
            guide->slot_tableDribblerTimeout();
        // Connected last, so actions emitted while starting are not recorded and a test begins
        // with an empty list.
        connect();
        return *control;
    }
    // Carries changed schedules through to the grid in the order this takes: mark each service as
    // updated, run the list's update, then let the guide rebuild. After adding or removing
    // programmes a test has to go through these steps before it looks at the table.
    void rebuildAll()
    {
        for (int s = 0; s < services.size(); ++s)
            services.setContentUpdated(services.getServiceAt(s)->getAvContent());
        services.slot_updateTask();
        guide()->slot_tptTimerTimeout();
        settle();
    }
    // The guide opened at 16:40 on the second of three services, the only
    // one without a schedule; returns the 15:00 block's first row, focused.
    int openOnAnEmptyColumnAt1640()
    {
        // Set before the control is made, so the guide opens at this time.
        now = local(2026, 6, 10, 16, 40);
        ESGViewControl &c = makeControl(3, false);
        // Leaves out index 1. The grid then has rows from its neighbours, while the column that
        // gets the focus has no programmes.
        for (int s : {0, 2})
            addSchedule(static_cast<FakeService *>(services.getServiceAt(s)->getAvContent()));
        rebuildAll();
        services.setCurrentObject(services.getServiceAt(1));
        // Started a second time, now with a current service, so that the guide places its focus on
        // that service's empty column.
        c.start(view.get(), false);
        settle();
        ESGGridBuilder *grid = guide()->gridBuilder();
        // Blocks are three hours long, from 12:00, 15:00, 18:00 and so on, so 16:40 belongs to the
        // one of 15:00.
        const int first = grid->rowOfBlock(grid->blockAt(local(2026, 6, 10, 15, 0)));
        // ASSERT macros need a function that returns void, so a wrong starting point is reported
        // as -1 and the callers assert on that.
        if (!guide()->focusedCellItem() || guide()->focusedColumn() != 1 || guide()->focusedRow() != first ||
            !guide()->focusedCellItem()->data(D::RoleTitle).toString().isEmpty())
            return -1;
        return first;
    }
    // The empty service's schedule: one ended at 16:30, one on air till 19:30.
    void fillTheEmptyColumn()
    {
        auto *late = static_cast<FakeService *>(services.getServiceAt(1)->getAvContent());
        // The column now has two rows in the 15:00 block, "Early" and then "Film". At 16:40 the
        // second is on air, one row below the focus of the empty column.
        late->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 16, 30), "Early");
        late->addProgram(local(2026, 6, 10, 16, 30), local(2026, 6, 10, 19, 30), "Film");
        rebuildAll();
    }
    static void addSchedule(FakeService *service)
    {
        // Twelve programmes, P1200 to P1730, the last ending at 18:00. Programme 0 is P1200 and
        // programme 1 is P1230, and the 15:00 block starts at row 6. Many tests use these indexes.
        for (QDateTime at = local(2026, 6, 10, 12, 0); at < local(2026, 6, 10, 18, 0); at = at.addSecs(1800))
            service->addProgram(at, at.addSecs(1800), "P" + at.toString("hhmm").toStdString());
    }
    void connect()
    {
        // Stands in for the controller that would receive the actions. The receiver owns an
        // emitted action, so what is needed is recorded before the delete. The call is qualified
        // because the fixture has a connect() of its own.
        QObject::connect(control.get(), &AbstractViewControl::signal_handleAction, control.get(),
                         [this](Action *action) {
                             emitted << action->type();
                             emittedObjects << action->mediaObject();
                             delete action;
                         });
    }
    void configure(std::initializer_list<AbstractNotifier *> notifiers)
    {
        // Cleared first, so calling this again replaces the notifiers instead of adding to them.
        configuration.getNotifiers()->clear();
        configuration.setType(6);
        for (AbstractNotifier *notifier : notifiers)
            configuration.addNotifier(notifier);
        control->configurationUpdated({&configuration});
    }
    // Returns the type the action has after handling: 0 when the control consumed it, otherwise
    // the type that was sent.
    int act(int type)
    {
        Action action(nullptr, type);
        control->handleAction(&action);
        return action.type();
    }
    ESGView *guide() const { return control->view(); }
    QTableWidget *table() const { return control->view()->tableWidget(); }
    QString matches() const { return buttonText(guide()->matchesButtonWidget()); }
    // Waits for queued requests and answers.
    void settle()
    {
        // One round is not enough, since a queued request leads to a queued answer, which may post
        // further events.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Waits up to 2 seconds (200 x 10 ms) for a scroll to end and then goes on regardless, so
        // a stuck scroll shows up as a failed check and not as a hang.
        for (int i = 0; i < 200 && guide()->isScrolling(); ++i)
            QTest::qWait(10);
    }

    QTranslator translator;
    QDateTime now;
    FakeBroadcastPlugin plugin;
    OvServices services;
    QList<MediaListGroup *> groups;
    BasePluginCfgObject configuration;
    std::unique_ptr<ESGViewControl> control;
    std::unique_ptr<QGraphicsView> view;
    // Types of the emitted actions in order. emittedObjects holds the media object of each at the
    // same index, so tests clear or read them with that in mind.
    QList<int> emitted;
    QList<MediaObject *> emittedObjects;
};

} // namespace

// Goes through the actions in one sitting, each step building on the last: list mode stays on and
// the find bar stays open until the BACK near the end.
TEST_F(GuideControlTest, ActionTableOfTheGuide)
{
    ESGViewControl &c = makeControl(6);
    EXPECT_EQ(c.objectName(), "orvane-program-guide-view-control");
    // Menu and settings keys are swallowed on the guide.
    EXPECT_EQ(act(Action::SHOW_MMG), 0);
    EXPECT_EQ(act(Action::SHOW_SETTINGS), 0);
    // Others go on to the controller.
    EXPECT_EQ(act(Action::MUTE), Action::MUTE);
    EXPECT_EQ(act(Action::SHOW_ESG), Action::SHOW_ESG);

    // ACTION2 switches the mode, ACTION3 opens find.
    EXPECT_EQ(act(Action::ACTION2), 0);
    EXPECT_TRUE(guide()->isListMode());
    EXPECT_EQ(act(Action::ACTION3), 0);
    EXPECT_TRUE(guide()->findBarWidget()->isVisible());

    // The control's own actions are consumed without effect.
    Action own(&c, Action::ACTION2);
    c.handleAction(&own);
    EXPECT_EQ(own.type(), 0);
    // The guide was already in list mode, and a second toggle would have left it. That it still is
    // shows that the control's own action did nothing.
    EXPECT_TRUE(guide()->isListMode());

    // Back without a card closes find, then leaves the guide.
    guide()->findBarWidget()->setFocusedWidget(guide()->closeFindButtonWidget());
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_FALSE(guide()->findBarWidget()->isVisible());
    // The first BACK is used up by the find bar, so no action may have reached the controller yet.
    EXPECT_TRUE(emitted.isEmpty());
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
}

// The control is started again after a current service is chosen, since makeControl() starts it
// without one.
TEST_F(GuideControlTest, StartShowsTheCurrentServiceAndBlockUnlessBackFromExtras)
{
    now = local(2026, 6, 10, 15, 10);
    ESGViewControl &c = makeControl(9);
    services.setCurrentObject(services.getServiceAt(7));
    c.start(view.get(), false);
    settle();
    // The 15:00 block's rows are on top and column 7's page is in view.
    EXPECT_EQ(guide()->selectedTimeBlock().start, local(2026, 6, 10, 15, 0));
    // Looks up the row at 5 pixels from the top of the table. Six half-hour programmes from 12:00
    // come before 15:00, so it has to be row 6.
    EXPECT_EQ(table()->rowAt(5), 6) << "the block's first row, not the one before";
    // Column 7 must lie between the first column in view and the last, whichever page that makes.
    EXPECT_LE(table()->columnAt(5), 7);
    EXPECT_GE(guide()->lastVisibleColumn(), 7);
    EXPECT_EQ(view->scene(), c.guideScene());

    // Back from extras keeps the page the user left.
    guide()->kineticScroller()->jumpToColumn(0);
    settle();
    // Any page will do, provided it is not the one a normal start would choose for service 7.
    const int page = table()->columnAt(5);
    c.slot_menucard_extras_btn_pressed(&services, services.getServiceAt(0));
    EXPECT_EQ(emitted.last(), Action::SHOW_EXTRAS);
    EXPECT_EQ(emittedObjects.last(), services.getServiceAt(0));
    EXPECT_TRUE(c.isReturningFromExtras());
    c.start(view.get(), false);
    settle();
    // A normal start would have gone to service 7 again. The returning state holds for a single
    // start and is cleared by it.
    EXPECT_EQ(table()->columnAt(5), page);
    EXPECT_FALSE(c.isReturningFromExtras());
}

// Opening the guide again after a service was played from its header: the
// focus is on that service, not on the page's first column or the cell left.
TEST_F(GuideControlTest, StartFocusesTheServiceOnAirInTheBlockOfNow)
{
    now = local(2026, 6, 10, 15, 10);
    ESGViewControl &c = makeControl(9);
    struct Case
    {
        int current;
        QDateTime at;
        QString onAir;
    };
    // The focus belongs on the programme running at that minute, not on the first of its block: at
    // 15:40 that is P1530 in the 15:00 block, and at 14:50 it is P1430 in the 12:00 block.
    const Case cases[] = {{2, local(2026, 6, 10, 15, 10), "P1500"},
                          {7, local(2026, 6, 10, 15, 40), "P1530"},
                          {0, local(2026, 6, 10, 14, 50), "P1430"}};
    for (const Case &k : cases) {
        now = k.at;
        // Puts the focus somewhere else first, so that a start that leaves it alone is noticed.
        guide()->setFocusedCell(1, 1);
        services.setCurrentObject(services.getServiceAt(k.current));
        c.start(view.get(), false);
        settle();
        EXPECT_EQ(guide()->focusedColumn(), k.current);
        ASSERT_NE(guide()->focusedCellItem(), nullptr);
        EXPECT_EQ(guide()->focusedCellItem()->column(), k.current);
        EXPECT_EQ(guide()->focusedCellItem()->data(D::RoleTitle).toString(), k.onAir)
            << k.at.toString().toStdString();
        // In view, and the block of now starts at or above it.
        const QRect cell = table()->visualItemRect(guide()->focusedCellItem());
        // The cell's centre is used, so a cell that is partly cut by the edge still counts as in
        // view.
        EXPECT_TRUE(table()->viewport()->rect().contains(cell.center())) << k.at.toString().toStdString();
        EXPECT_EQ(guide()->selectedTimeBlock().start, guide()->gridBuilder()->blockAt(k.at).start);
    }
}

// Earlier programmes arriving move the focused one down: the focus goes
// with it. A guide opened before its schedule gets the focus on air once
// the grid fills.
TEST_F(GuideControlTest, FocusFollowsItsProgrammeThroughARebuild)
{
    now = local(2026, 6, 10, 15, 10);
    ESGViewControl &c = makeControl(2);
    // Row 4 is four half hours after 12:00, hence P1400.
    guide()->setFocusedCell(4, 1);
    ASSERT_EQ(guide()->focusedCellItem()->data(D::RoleTitle).toString(), "P1400");
    // The id identifies the programme across the rebuild, when its row and perhaps its item are
    // different ones.
    const int id = guide()->focusedCellItem()->data(D::RoleId).toInt();
    // Two programmes are put before 12:00 in each service, so the rows below them move down by two
    // and P1400 goes from row 4 to row 6.
    for (Service *service : plugin.getServices()) {
        static_cast<FakeService *>(service)->addProgram(local(2026, 6, 10, 10, 0), local(2026, 6, 10, 11, 0), "P1000");
        static_cast<FakeService *>(service)->addProgram(local(2026, 6, 10, 11, 0), local(2026, 6, 10, 12, 0), "P1100");
    }
    for (int s = 0; s < services.size(); ++s)
        services.setContentUpdated(services.getServiceAt(s)->getAvContent());
    services.slot_updateTask();
    guide()->slot_tptTimerTimeout();
    EXPECT_EQ(guide()->focusedRow(), 6) << "two rows came before it";
    ASSERT_NE(guide()->focusedCellItem(), nullptr);
    EXPECT_EQ(guide()->focusedCellItem()->data(D::RoleId).toInt(), id);
    EXPECT_EQ(guide()->focusedCellItem()->data(D::RoleTitle).toString(), "P1400");
    (void)c;
}

TEST_F(GuideControlTest, ScheduleArrivingAfterTheGuideOpenedGetsTheFocusOnAir)
{
    now = local(2026, 6, 10, 16, 40);
    ESGViewControl &c = makeControl(3, false);
    services.setCurrentObject(services.getServiceAt(1));
    c.start(view.get(), false);
    settle();
    // Confirms the starting point: with no schedule there is nothing to focus yet.
    EXPECT_EQ(table()->rowCount(), 0);
    for (Service *service : plugin.getServices())
        addSchedule(static_cast<FakeService *>(service));
    // A film runs on from the 18:00 block into the 21:00 one.
    auto *filmService = static_cast<FakeService *>(services.getServiceAt(1)->getAvContent());
    // Starts in the 18:00 block and ends at 22:30 in the next, so it has to appear in two blocks,
    // the second time as a continued programme.
    filmService->addProgram(local(2026, 6, 10, 18, 0), local(2026, 6, 10, 22, 30), "Film");
    filmService->addProgram(local(2026, 6, 10, 22, 30), local(2026, 6, 10, 23, 0), "News");
    for (int s = 0; s < services.size(); ++s)
        services.setContentUpdated(services.getServiceAt(s)->getAvContent());
    services.slot_updateTask();
    guide()->slot_tptTimerTimeout();
    settle();
    ASSERT_GT(table()->rowCount(), 0);
    ASSERT_NE(guide()->focusedCellItem(), nullptr);
    EXPECT_EQ(guide()->focusedColumn(), 1);
    // At 16:40 the programme that started at 16:30 is on air, and it lies in the block of 15:00.
    EXPECT_EQ(guide()->focusedCellItem()->data(D::RoleTitle).toString(), "P1630");
    EXPECT_EQ(guide()->selectedTimeBlock().start, local(2026, 6, 10, 15, 0));

    // The late film opens its own block and, marked as continuing, the next.
    ESGGridBuilder *grid = guide()->gridBuilder();
    const struct {
        QDateTime block;
        bool continued;
    } blocks[] = {{local(2026, 6, 10, 18, 0), false}, {local(2026, 6, 10, 21, 0), true}};
    for (const auto &b : blocks) {
        // Ten minutes into the block, 18:10 or 21:10, so the guide has to find the block a time
        // falls in, not just an exact start.
        guide()->setSelectedTime(b.block.addSecs(600));
        settle();
        const int row = grid->rowOfBlock(grid->blockAt(b.block));
        ASSERT_GE(row, 0) << b.block.toString().toStdString();
        // Items are made as they are needed, so the cell is refreshed before it is read.
        guide()->refreshCell(row, 1);
        QTableWidgetItem *item = table()->item(row, 1);
        ASSERT_NE(item, nullptr) << b.block.toString().toStdString();
        EXPECT_EQ(item->data(D::RoleTitle).toString(), "Film") << b.block.toString().toStdString();
        EXPECT_EQ(item->data(D::RoleContinued).toBool(), b.continued) << b.block.toString().toStdString();
    }
    // In the 21:00 block the continued film takes the first row, so the news at 22:30 follows in
    // the next one.
    const int afterFilm = grid->rowOfBlock(grid->blockAt(local(2026, 6, 10, 21, 0))) + 1;
    guide()->refreshCell(afterFilm, 1);
    ASSERT_NE(table()->item(afterFilm, 1), nullptr);
    EXPECT_EQ(table()->item(afterFilm, 1)->data(D::RoleTitle).toString(), "News");
}

// The grid has rows, but the current service's column is empty when the
// guide opens; its schedule comes with an ended programme before the one on
// air. A focus the viewer moved stays where it was put.
TEST_F(GuideControlTest, AColumnFillingLateMovesTheFocusToItsProgrammeOnAir)
{
    const int first = openOnAnEmptyColumnAt1640();
    ASSERT_GE(first, 0);
    fillTheEmptyColumn();
    ASSERT_NE(guide()->focusedCellItem(), nullptr);
    EXPECT_EQ(guide()->focusedColumn(), 1);
    // "Early" takes the row that had the focus, so a focus that merely stayed in its row would be
    // on a programme that has ended.
    EXPECT_EQ(guide()->focusedRow(), first + 1);
    EXPECT_EQ(guide()->focusedCellItem()->data(D::RoleTitle).toString(), "Film");
}

TEST_F(GuideControlTest, AColumnFillingLateLeavesAFocusTheViewerMoved)
{
    const int first = openOnAnEmptyColumnAt1640();
    ASSERT_GE(first, 0);
    // Sets the focus to the very cell it is on already. This call is the one difference from the
    // test before, so it is the viewer's choice that counts and not a changed position.
    guide()->setFocusedCell(first, 1);
    fillTheEmptyColumn();
    ASSERT_NE(guide()->focusedCellItem(), nullptr);
    EXPECT_EQ(guide()->focusedRow(), first);
    EXPECT_EQ(guide()->focusedCellItem()->data(D::RoleTitle).toString(), "Early");
}

TEST_F(GuideControlTest, HeaderClicksPlayTheFirstServiceAfterBothDelays)
{
    ESGViewControl &c = makeControl(4);
    QElapsedTimer clock;
    clock.start();
    // The second click comes while the first is still waiting. It neither replaces the first
    // service nor adds a second play.
    emit guide()->serviceHeader()->sectionClicked(2);
    emit guide()->serviceHeader()->sectionClicked(3);
    ASSERT_SOON(!emitted.isEmpty(), 10000);
    // The play passes through two timers in a row: the theme's 50 ms and a further 500 ms. Only
    // the lower limit is checked, as a busy machine may take longer.
    EXPECT_GE(clock.elapsed(), 50 + 500);
    EXPECT_EQ(emitted, QList<int>{Action::PLAY});
    EXPECT_EQ(emittedObjects.first(), services.getServiceAt(2));

    // ACTION4 plays the focused cell's service, also after the delay.
    emitted.clear();
    // The service comes from the focused column, so column 1 has to play service 1.
    guide()->setFocusedCell(1, 1);
    EXPECT_EQ(act(Action::ACTION4), 0);
    EXPECT_TRUE(emitted.isEmpty());
    ASSERT_SOON_EQ(emitted.size(), 1, 10000);
    EXPECT_EQ(emittedObjects.last(), services.getServiceAt(1));
    (void)c;
}

TEST_F(GuideControlTest, ServiceGoneBeforeThePlayRequestPlaysNothing)
{
    ESGViewControl &c = makeControl(3);
    c.slot_play(services.getServiceAt(2));
    // The last of three services, the same one that was just asked to play. The list is then set
    // again, so the service goes away during the delay.
    plugin.removeService(plugin.getServices().back());
    services.setServices(plugin.getServices(), 0, 0);
    // Longer than both delays together, 550 ms, so a play would have been emitted by now.
    QTest::qWait(700);
    EXPECT_TRUE(emitted.isEmpty());
}

TEST_F(GuideControlTest, TimeSelectorTogglesAndTheGridIgnoresInputWhileItIsUp)
{
    ESGViewControl &c = makeControl(6);
    TimeSelectorView *selector = c.timeSelectorView();
    ASSERT_NE(selector, nullptr);
    EXPECT_FALSE(selector->isVisible());
    guide()->setFocusedCell(2, 1);

    EXPECT_EQ(act(Action::ACTION1), 0);
    ASSERT_TRUE(selector->isVisible());
    EXPECT_FALSE(guide()->isInteractive());
    // Centred on the 1280 x 720 screen, whose middle is (640, 360).
    EXPECT_EQ(selector->pos(), QPointF(640 - selector->size().width() / 2, 360 - selector->size().height() / 2));
    // Keys go to the selector, not the grid.
    for (int type : {Action::NEXT_GROUP, Action::PREV_CHANNEL, Action::ACTION4, Action::ACTION2})
        act(type);
    EXPECT_EQ(guide()->focusedCellItem()->row(), 2);
    EXPECT_EQ(guide()->focusedCellItem()->column(), 1);
    EXPECT_FALSE(guide()->isListMode());
    // Longer than the full play delay of 550 ms, in case ACTION4 had got through to the grid and
    // started a play.
    QTest::qWait(600);
    EXPECT_TRUE(emitted.isEmpty());

    // The select-time button toggles it off again.
    c.slot_showTimeSelector();
    // Hiding the selector by any route has to make the grid interactive again. The button, BACK
    // and OK are each tried here.
    EXPECT_FALSE(selector->isVisible());
    EXPECT_TRUE(guide()->isInteractive());

    // Cancel keeps the grid where it was.
    act(Action::ACTION1);
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_FALSE(selector->isVisible());
    EXPECT_TRUE(guide()->isInteractive());
    EXPECT_EQ(guide()->selectedTimeBlock().start, local(2026, 6, 10, 12, 0));

    // 15:00 today: that block goes to the top.
    act(Action::ACTION1);
    act(Action::DOWN);
    act(Action::RIGHT);
    // Makes sure the keys led to the intended hour before OK is clicked, so that a change in the
    // selector's key handling is not mistaken for a fault in the grid.
    ASSERT_EQ(selector->hourTimes().at(selector->hourList()->currentRow()), QTime(15, 0));
    selector->okButtonWidget()->click();
    EXPECT_FALSE(selector->isVisible());
    EXPECT_EQ(guide()->selectedTimeBlock().start, local(2026, 6, 10, 15, 0));
    settle();
    EXPECT_EQ(table()->rowAt(5), 6) << "the block's first row, not the one before";
}

TEST_F(GuideControlTest, DayBeforeTheGridShowsTheFirstBlock)
{
    ESGViewControl &c = makeControl(2);
    TimeSelectorView *selector = c.timeSelectorView();
    // Six past days, today and six days ahead make 13. The first is therefore 4 June when today is
    // 10 June.
    ASSERT_EQ(selector->dayDates().size(), 13) << "the coded defaults offer six past days";
    // Moves the grid off its first block, so that going back to it can be seen.
    guide()->setSelectedTime(local(2026, 6, 10, 15, 0));
    act(Action::ACTION1);
    selector->dayList()->setCurrentRow(0);
    ASSERT_EQ(selector->dayDates().first(), QDate(2026, 6, 4));
    selector->okButtonWidget()->click();
    // The grid has nothing as early as 4 June, so the choice is brought to the nearest block it
    // has, the first.
    EXPECT_EQ(guide()->selectedTimeBlock().start, guide()->gridBuilder()->timeBlocks().first().start);
}

TEST_F(GuideControlTest, QuickSearchesShowOnlyTheLastAnswerAndStepWithWrap)
{
    ESGViewControl &c = makeControl(6);
    FakeFind find(&services);
    configure({&find});
    ASSERT_EQ(c.findNotifierInUse(), &find);
    act(Action::ACTION3);

    // "P12" matches 12:00 and 12:30 in all six services; "P1230" six.
    emit guide()->signal_newFind("P12");
    emit guide()->signal_newFind("P1230");
    // Both requests are counted as soon as they are sent, before an event is processed. An answer
    // is shown only if no later one is still awaited.
    EXPECT_EQ(c.pendingFindCount(), 2);
    settle();
    EXPECT_EQ(find.requests, 2);
    EXPECT_EQ(c.pendingFindCount(), 0);
    // The first search alone would have given 12 matches, two in each service. Six means that its
    // answer was passed over.
    ASSERT_EQ(c.findResultCount(), 6);
    EXPECT_EQ(c.currentMatchIndex(), 0);
    EXPECT_TRUE(matches().endsWith("\n1/6")) << matches().toStdString();
    EXPECT_EQ(guide()->currentMatch(), services.getServiceAt(0)->getProgramAt(1));
    QTableWidgetItem *first = table()->item(1, 0);
    EXPECT_EQ(first->data(D::RoleFindHit).toInt(), 1);
    EXPECT_EQ(first->data(D::RoleFindText).toString(), "P1230");
    // P1200 matches the first text but not the second, so an empty find text here shows that the
    // first answer marked nothing.
    EXPECT_EQ(table()->item(0, 0)->data(D::RoleFindText).toString(), QString());

    // Previous on the first wraps to the last, next on the last to the first;
    // the last match's column is out of view and not made yet.
    EXPECT_EQ(act(Action::NEXT_CHANNEL), 0);
    settle();
    EXPECT_EQ(c.currentMatchIndex(), 5);
    EXPECT_TRUE(matches().endsWith("\n6/6"));
    EXPECT_EQ(guide()->currentMatch(), services.getServiceAt(5)->getProgramAt(1));
    // The text and hit marks must also reach cells that are made later, when the scroll brings
    // their column into view.
    EXPECT_EQ(table()->item(1, 5)->data(D::RoleFindHit).toInt(), 1);
    EXPECT_EQ(first->data(D::RoleFindHit).toInt(), 0);
    EXPECT_EQ(act(Action::PREV_CHANNEL), 0);
    settle();
    EXPECT_EQ(c.currentMatchIndex(), 0);
    EXPECT_TRUE(matches().endsWith("\n1/6"));

    // Closing unmarks every match.
    guide()->closeFindButtonWidget()->click();
    EXPECT_TRUE(matches().endsWith("\n0/0"));
    for (int s = 0; s < 6; ++s) {
        OvProgram *program = services.getServiceAt(s)->getProgramAt(1);
        // The marks are kept in the programmes themselves, the find text under 1 and the current
        // hit under 0, so both have to be cleared there as well as in the cells.
        EXPECT_EQ(program->getData(1).toString(), QString());
        EXPECT_FALSE(program->getData(0).toBool());
    }
    EXPECT_EQ(first->data(D::RoleFindHit).toInt(), 0);
}

// An answer that comes after find was closed marks and moves nothing and
// leaves the count alone; a later find still gets its own answer.
TEST_F(GuideControlTest, AnswerAfterFindClosedIsDropped)
{
    ESGViewControl &c = makeControl(6);
    FakeFind find(&services);
    configure({&find});
    act(Action::ACTION3);
    guide()->setFocusedCell(2, 3);
    emit guide()->signal_newFind("P1230");
    // No events are processed between the request and the close, so the answer is bound to arrive
    // after find has closed.
    guide()->closeFindButtonWidget()->click();
    ASSERT_EQ(guide()->focusedRow(), 2);
    ASSERT_EQ(guide()->focusedColumn(), 3);
    settle();
    // The request did go out and was answered, so the empty result below is due to the answer
    // being dropped.
    EXPECT_EQ(find.requests, 1);
    EXPECT_EQ(c.findResultCount(), 0);
    EXPECT_TRUE(matches().endsWith("\n0/0")) << matches().toStdString();
    EXPECT_EQ(guide()->currentMatch(), nullptr);
    EXPECT_EQ(guide()->focusedRow(), 2);
    EXPECT_EQ(guide()->focusedColumn(), 3);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(services.getServiceAt(s)->getProgramAt(1)->getData(1).toString(), QString()) << s;

    act(Action::ACTION3);
    // A different text from the first, so the six matches cannot come from a late use of the
    // dropped answer.
    emit guide()->signal_newFind("P1300");
    settle();
    EXPECT_EQ(c.findResultCount(), 6);
    EXPECT_TRUE(matches().endsWith("\n1/6")) << matches().toStdString();
}

// BACK within the play delay: the guide closes and nothing plays.
TEST_F(GuideControlTest, BackBeforeTheDelayedPlayDropsIt)
{
    ESGViewControl &c = makeControl(3);
    c.slot_play(services.getServiceAt(1));
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
    // Waits out the whole play delay. The list must still hold the one CLOSE_VIEW and no PLAY
    // after it.
    QTest::qWait(700);
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});

    emitted.clear();
    c.slot_play(services.getServiceAt(2));
    // Stopping the control directly drops the play too, and unlike BACK it emits nothing itself.
    c.stop();
    QTest::qWait(700);
    EXPECT_TRUE(emitted.isEmpty());
}

TEST_F(GuideControlTest, FindNotifierIsConnectedOnceAndAnEmptySearchCountsNothing)
{
    ESGViewControl &c = makeControl(2);
    act(Action::ACTION3);
    // Without a notifier nothing is asked and nothing awaited.
    emit guide()->signal_newFind("P12");
    // A request that nobody can answer must not be counted, or the count would never return to 0
    // and later answers would be taken for outdated ones.
    EXPECT_EQ(c.pendingFindCount(), 0);

    FakeFind find(&services);
    configure({&find});
    // The same notifier is handed over twice. A second connection would double the requests, which
    // the count of 1 below rules out.
    configure({&find});
    emit guide()->signal_newFind("P12");
    settle();
    EXPECT_EQ(find.requests, 1);
    EXPECT_EQ(c.pendingFindCount(), 0);
    // Two services with P1200 and P1230 each make four matches.
    EXPECT_EQ(c.findResultCount(), 4);

    // A replaced notifier is let go.
    FakeFind other(&services);
    configure({&other});
    emit guide()->signal_newFind("P13");
    settle();
    // Still 1: the old notifier no longer hears the guide's searches, while the new one answers
    // this one.
    EXPECT_EQ(find.requests, 1);
    EXPECT_EQ(other.requests, 1);
    EXPECT_EQ(c.findResultCount(), 4);

    // No answer: the label only shows there is nothing.
    emit guide()->signal_newFind("nothing");
    settle();
    EXPECT_EQ(c.findResultCount(), 0);
    // With no matches there is no current one, and the index is -1 and not 0.
    EXPECT_EQ(c.currentMatchIndex(), -1);
    EXPECT_TRUE(matches().endsWith("\n0/0"));
}

// The program hands over several bridge configurations (the handler's own,
// the updater's, the settings'); the one after the finder must not drop it.
TEST_F(GuideControlTest, FindNotifierFoundAmongSeveralBridgeConfigurations)
{
    ESGViewControl &c = makeControl(2);
    FakeFind find(&services);
    BasePluginCfgObject updater;
    // The two extra configurations have the same type as the one with the finder but no notifiers,
    // so the control cannot go by the type alone.
    updater.setType(6);
    BasePluginCfgObject settings;
    settings.setType(6);
    configuration.setType(6);
    configuration.addNotifier(&find);
    // The finder comes first here and in the middle further down, so a control that keeps just the
    // last configuration's notifier fails in both.
    c.configurationUpdated({&configuration, &updater, &settings});
    ASSERT_EQ(c.findNotifierInUse(), &find);

    act(Action::ACTION3);
    emit guide()->signal_newFind("P12");
    settle();
    EXPECT_EQ(find.requests, 1);
    EXPECT_EQ(c.findResultCount(), 4);
    EXPECT_TRUE(matches().endsWith("\n1/4")) << matches().toStdString();

    c.configurationUpdated({&updater, &configuration, &settings});
    EXPECT_EQ(c.findNotifierInUse(), &find);
}

TEST_F(GuideControlTest, MatchDeletedByAnUpdateIsSkippedAndClosingIsSafe)
{
    ESGViewControl &c = makeControl(3);
    FakeFind find(&services);
    configure({&find});
    act(Action::ACTION3);
    emit guide()->signal_newFind("P1230");
    settle();
    ASSERT_EQ(c.findResultCount(), 3);
    ASSERT_EQ(c.currentMatchIndex(), 0);

    // The plug-in drops the shown match and the next one.
    for (int s = 0; s < 2; ++s) {
        // Removes P1230 from the first two services, which are matches 0 and 1 of the three. The
        // control's results still list them, so it has to notice that the programmes are gone.
        auto *service = static_cast<FakeService *>(plugin.getServices().at(s));
        service->removeProgram(service->guide.at(1).get());
        services.setContentUpdated(service);
    }
    services.slot_updateTask();
    guide()->slot_tptTimerTimeout();
    // One fewer than the twelve of a full schedule, so the removal has reached the list before the
    // stepping starts.
    ASSERT_EQ(services.getServiceAt(0)->size(), 11);

    EXPECT_EQ(act(Action::PREV_CHANNEL), 0);
    settle();
    // Stepping forward from 0 passes over the deleted match 1. The index keeps its place in the
    // original three results, hence 2 and not 0.
    EXPECT_EQ(c.currentMatchIndex(), 2);
    EXPECT_EQ(guide()->currentMatch(), services.getServiceAt(2)->getProgramAt(1));
    // Everything gone but one: stepping stays on it.
    EXPECT_EQ(act(Action::PREV_CHANNEL), 0);
    settle();
    // Going round from 2 passes over both deleted matches and comes back to 2, so the search for
    // the next match has to end after one full round.
    EXPECT_EQ(c.currentMatchIndex(), 2);
    EXPECT_EQ(act(Action::NEXT_CHANNEL), 0);
    settle();
    guide()->closeFindButtonWidget()->click();
    // Closing unmarks the match that is left and has to pass over the two that no longer exist.
    EXPECT_FALSE(services.getServiceAt(2)->getProgramAt(1)->getData(0).toBool());
}

// ENTER opens the programme card beside the cell, vertically centred: right
// of it while it fits in the view less twice the grid's x, else left.
TEST_F(GuideControlTest, ProgrammeCardBesideTheCellAndBackHidesItFirst)
{
    ESGViewControl &c = makeControl(6);
    auto *host = c.cards()->cardView(4);
    ASSERT_NE(host, nullptr);
    const int width = static_cast<int>(host->size().width());
    const int height = static_cast<int>(host->size().height());
    const int left = guide()->gridLeft();
    ASSERT_GT(width, 0);
    // Going through the visible columns covers both sides, since the card fits to the right of the
    // first ones and not of the last.
    for (int column = 0; column < guide()->visibleColumnCount(); ++column) {
        guide()->setFocusedCell(1, column);
        const QRect cell = table()->visualItemRect(table()->item(1, column));
        EXPECT_EQ(act(Action::ENTER), 0);
        ASSERT_TRUE(c.cards()->isCardVisible()) << column;
        const int right = cell.x() + cell.width();
        // For example, with a grid x of 20 and a card 480 wide, a cell ending at 400 gives 1240 >
        // 880, so the card goes right, to 420. A cell from 800 to 1000 gives 1240 < 1480, so it
        // goes left, to 800 + 20 - 480 = 340. The cell's x is relative to the table, which is why
        // the grid's x is added.
        const int x = 1280 - 2 * left > right + width ? right + left : cell.x() + left - width;
        EXPECT_EQ(host->pos().toPoint(), QPoint(x, (720 - height) / 2)) << column;
        EXPECT_TRUE(services.getServiceAt(column)->getProgramAt(1)->isSelected());
        // Back hides the card and stays in the guide.
        EXPECT_EQ(act(Action::BACK), 0);
        // The card may take a while to disappear, so the test waits for it before opening the next
        // one.
        ASSERT_SOON(!c.cards()->isCardVisible(), 5000);
        EXPECT_TRUE(emitted.isEmpty());
    }
    // With no card left, BACK leaves the guide, and this is the first action to be emitted in the
    // whole test.
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_EQ(emitted, QList<int>{Action::CLOSE_VIEW});
}

#include "esg_view_control_test.moc"
