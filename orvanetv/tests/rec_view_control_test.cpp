// The recordings screen's control offscreen with fake groups of clip
// objects and the real cards: groups, actions, card pairs and their place,
// and the timed-recording dialog in the screen's scene.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_button_area.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/rec_view.h"
#include "orvanetv/rec_view_control.h"
#include "orvanetv/rec_view_item_delegate.h"
#include "orvanetv/record_timed_view.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/recorder_handler.h"

#include "fake_catalogue.h"
#include "fake_recorder.h"
#include "rec_fakes.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTimeEdit>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace orvane_test;

namespace {

// Stands in for a recorder and notes only the names of timed and modified requests; the other
// requests do nothing. Q_OBJECT in a source file is the reason for the moc include at the end.
class SentRecorderNtf : public NtfRecorder
{
    Q_OBJECT

public:
    bool isRecorderAvailable() override { return true; }
    void requestTimedRecord(QString name, ulong, ulong, MediaList *) override { timed << name; }
    void requestRecord(MediaList *, MediaObject *) override {}
    void requestModifyScheduling(ClipObject *, ulong, ulong, QString name) override { modified << name; }
    void requestTimeShift(MediaObject *) override {}
    void requestRecordStop(MediaList *, MediaObject *) override {}
    QStringList timed;
    QStringList modified;
};

// A control whose factory gives no timer cards.
class NoTimerCardsControl : public RecViewControl
{
protected:
    // Only the two scheduling kinds come back null. Recordings still get their real cards, so a
    // test can first show a working pair and then ask for one that cannot be made.
    QGraphicsWidget *createCard(CardKind kind) override
    {
        if (kind == SchedulingMenu || kind == SchedulingInfo)
            return nullptr;
        return RecViewControl::createCard(kind);
    }
};

// Ids in the order of the button area, so comparing the list checks the order too. A null card, or
// one of another type, gives an empty list.
QList<int> buttonIds(QGraphicsWidget *card)
{
    QList<int> ids;
    auto *media = qobject_cast<CtxMediaCard *>(card);
    auto *area = media ? qobject_cast<CtxButtonArea *>(media->centerArea()) : nullptr;
    if (area)
        for (ButtonBase *button : area->buttons())
            ids << button->buttonId;
    return ids;
}

// Holds a control with two recording lists, one timer list and two services. Tests may change the
// groups first, then call make() or makeWithRecorder(), and afterwards drive the control with
// act() and click() and read what it emitted with takeActions().
class RecViewControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        translator.load(QStringLiteral("orvane_en"), QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR));
        QCoreApplication::installTranslator(&translator);
        registerPointers();
        // Each list becomes a table column and its entries the rows: column 0 has two finished
        // recordings, column 1 one running recording. The recordings table therefore has two rows,
        // and cell (1, 1) has no recording.
        recordings.addList("recordings.playlist.today", 2, RecEntry::Finished, 100);
        recordings.addList("recordings.playlist.weeks.this", 1, RecEntry::Running, 200);
        timers.addList("schedulings.playlist.all", 2, RecEntry::Timer, 500);
        // The automatic update is off, so the services are filled by the direct slot_updateTask()
        // call below, before one of them is made current.
        services.setUpdateTaskEnabled(false);
        plugin.addService("One", 1);
        plugin.addService("Two", 2);
        services.setServices(plugin.getServices(), 0, 0);
        services.slot_updateTask();
        // The second service is current; the timed-recording dialog is expected to preselect it.
        services.setCurrentObject(services.getObjectAt(1));
        groups = {&recordings, &timers, &services};
    }
    void TearDown() override
    {
        // The spy watches the control, so it goes first. The view then lets go of the control's
        // scene before the control is deleted.
        actions.reset();
        if (control) {
            graphics.setScene(nullptr);
            control.reset();
        }
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    // A broadcast plug-in's configuration with the recorder notifier.
    RecViewControl &makeWithRecorder()
    {
        broadcast.setType(1);
        broadcast.addNotifier(&recorder);
        RecViewControl &c = make();
        // The notifier has to be in the configuration before it is handed over, and the control
        // has to be initialised by make() to receive it.
        c.configurationUpdated({&broadcast});
        return c;
    }
    static void registerPointers()
    {
        // QSignalSpy keeps signal arguments as QVariants, which needs these pointer types known to
        // the meta-type system.
        qRegisterMetaType<MediaList *>();
        qRegisterMetaType<MediaObject *>();
        qRegisterMetaType<Action *>();
    }
    // Takes ownership of the control passed in, or makes a plain one. The control gets the address
    // of the fixture's group list, not a copy made here, so the list has to live as long as the
    // control uses it.
    RecViewControl &make(RecViewControl *made = nullptr)
    {
        control.reset(made ? made : new RecViewControl);
        control->init();
        control->setMediaListGroup(&groups);
        control->resize(1280, 720);
        graphics.resize(1280, 720);
        control->start(&graphics, false);
        // A scene gives items focus only while it is active. Offscreen no window system activates
        // it, so the event is sent by hand.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(control->scene(), &activate);
        // Created after start(), so actions emitted while the screen comes up are not counted.
        actions = std::make_unique<QSignalSpy>(control.get(), &AbstractViewControl::signal_handleAction);
        return *control;
    }
    // Returns the action's type after handling: 0 means the control consumed it, an unchanged
    // number means it was left for others. Without an origin the action counts as coming from
    // elsewhere.
    int act(int type, QObject *origin = nullptr)
    {
        Action action(origin, type);
        control->handleAction(&action);
        return action.type();
    }
    // Emitted actions are the receiver's: the test deletes them.
    std::vector<std::unique_ptr<Action>> takeActions()
    {
        // The unique_ptrs take over the emitted actions, so ignoring the result deletes them. The
        // spy is cleared as well, or a second call would wrap the same pointers again.
        std::vector<std::unique_ptr<Action>> taken;
        for (const QList<QVariant> &args : *actions)
            taken.emplace_back(args.at(0).value<Action *>());
        actions->clear();
        return taken;
    }
    // Calls the view's release slot directly with the middle of the cell; no press comes before it
    // and no event goes through the window. The cell must hold an item of the group now shown.
    void click(int row, int column)
    {
        QTableWidget *table = control->recView()->tableWidget();
        const QPoint at = table->visualItemRect(table->item(row, column)).center();
        QMouseEvent event(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        control->recView()->slot_mouseReleased(&event);
    }

    QTranslator translator;
    RecGroup recordings{MediaObject::TYPE_RECORDINGS_GROUP};
    RecGroup timers{MediaObject::TYPE_SCHEDULINGS_GROUP};
    FakeBroadcastPlugin plugin;
    OvServices services;
    QList<MediaListGroup *> groups;
    QGraphicsView graphics;
    SentRecorderNtf recorder;
    BasePluginCfgObject broadcast;
    std::unique_ptr<RecViewControl> control;
    std::unique_ptr<QSignalSpy> actions;
};

} // namespace

TEST_F(RecViewControlTest, GroupsGoToTheViewByType)
{
    RecGroup later(MediaObject::TYPE_RECORDINGS_GROUP);
    later.addList("recordings.playlist.older", 4, RecEntry::Finished, 900);
    groups << &later;
    RecViewControl &c = make();
    EXPECT_EQ(QStringLiteral("orvane-rec-view-control"), c.objectName());
    EXPECT_EQ(&later, c.recView()->shownGroup()) << "the later group of a type wins";
    EXPECT_EQ(&timers, c.recView()->schedulingsGroup());
    EXPECT_EQ(&services, c.servicesGroup());
    EXPECT_EQ(c.scene(), c.recView()->scene());
    EXPECT_EQ(c.scene(), graphics.scene());
    c.showSchedulings(true);
    EXPECT_EQ(&timers, c.recView()->shownGroup());
    c.showSchedulings(false);
    EXPECT_EQ(&later, c.recView()->shownGroup());
}

TEST_F(RecViewControlTest, TableActionsAreConsumedOthersPass)
{
    make();
    // Each of these comes back as 0. Some may emit an action of their own, which is thrown away so
    // that the check for silence further down sees only the types that pass.
    for (int type : {2, 3, 4, 6, 7, 8, 9, 15, 16, 17, 18, 20, 21, 22, 32}) {
        EXPECT_EQ(0, act(type)) << type;
        takeActions();
    }
    for (int type : {10, 23, 25, 45, 46, 47, 48, 58})
        EXPECT_EQ(type, act(type)) << type;
    EXPECT_TRUE(takeActions().empty());
    // The control's own actions coming back are consumed without effect.
    const QPoint before = control->recView()->currentCell();
    const bool listMode = control->recView()->isListMode();
    // An action emitted by the control can return to it through its receiver. With the control as
    // origin it is consumed but must not move the cell, switch the mode or emit again, which could
    // go round in circles.
    for (int type : {Action::DOWN, Action::RIGHT, Action::ACTION2, Action::BACK, Action::ENTER})
        EXPECT_EQ(0, act(type, control.get())) << type;
    EXPECT_EQ(before, control->recView()->currentCell());
    EXPECT_EQ(listMode, control->recView()->isListMode());
    EXPECT_TRUE(takeActions().empty());
    // ACTION2 from elsewhere toggles the mode.
    act(Action::ACTION2);
    EXPECT_NE(listMode, control->recView()->isListMode());
}

TEST_F(RecViewControlTest, BackClosesTheCardThenTheScreen)
{
    RecViewControl &c = make();
    click(0, 0);
    ASSERT_TRUE(c.cardControl()->isCardVisible());
    EXPECT_EQ(0, act(Action::BACK));
    EXPECT_FALSE(c.cardControl()->isCardVisible());
    EXPECT_TRUE(takeActions().empty()) << "the first BACK stays on the screen";
    EXPECT_EQ(0, act(Action::BACK));
    // The control does not close itself; it emits one CLOSE_VIEW with itself as origin and leaves
    // the rest to the receiver.
    auto sent = takeActions();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Action::CLOSE_VIEW, sent[0]->type());
    EXPECT_EQ(&c, sent[0]->origin());
}

TEST_F(RecViewControlTest, EachKindOfEntryGetsItsMenuCard)
{
    RecViewControl &c = make();
    const struct {
        bool timers;
        int row, column;
        QList<int> buttons;
        const char *what;
    } cases[] = {
        {false, 0, 1, {10, 21, 29}, "running recording: extras, stop, play"},
        {false, 0, 0, {10, 28, 29}, "finished recording: extras, remove, play"},
        {true, 1, 0, {10, 41, 36}, "timer: extras, edit, remove"},
    };
    for (const auto &k : cases) {
        // The group is switched before the click, because row and column refer to the table shown
        // at that moment.
        c.showSchedulings(k.timers);
        click(k.row, k.column);
        EXPECT_TRUE(c.cardControl()->isCardVisible()) << k.what;
        EXPECT_EQ(k.buttons, buttonIds(c.shownMenuCard())) << k.what;
        EXPECT_NE(nullptr, c.shownInfoCard()) << k.what;
        // Hidden again so that the visibility check of the next case proves its own click.
        c.cardControl()->hideAllCards();
    }
}

TEST_F(RecViewControlTest, CardsStandBesideTheirCellCentredVertically)
{
    RecViewControl &c = make();
    QGraphicsWidget *host = c.cardControl()->cardView(CtxMainCardControl::MENU_INFO_CARD);
    ASSERT_NE(nullptr, host);
    host->resize(400, 300);
    // Read back after the resize, since a widget's size limits may change the 400 by 300 asked
    // for.
    const int width = static_cast<int>(host->size().width());
    const int height = static_cast<int>(host->size().height());
    const int margin = c.recView()->tableLeft();
    const int top = static_cast<int>((c.recView()->size().height() - height) * 0.5);
    // The card goes right of the cell if it fits there. With a width of 400 in a view 1280 wide,
    // the cell at 500 ends at 750, and 750 + 400 + margin still fits for a small margin. The cell
    // at 700 ends at 950, where the card would reach 1350, so it goes left to 300 + margin. The
    // margin is added on both sides.
    const struct {
        QRectF cell;
        int x;
    } cases[] = {
        {QRectF(0, 100, 250, 130), 250 + margin},
        // At the right edge the card goes left of the cell.
        {QRectF(1000, 300, 250, 130), 1000 + margin - width},
        {QRectF(700, 300, 250, 130), 700 + margin - width},
        {QRectF(500, 300, 250, 130), 750 + margin},
    };
    for (const auto &k : cases) {
        c.slot_showProgramInfoCard(&recordings, recordings.getListAt(0)->getObjectAt(0), k.cell);
        EXPECT_EQ(QPointF(k.x, top), host->pos()) << k.cell.x();
    }
}

TEST_F(RecViewControlTest, NoCardShowsNothingAndSaysSo)
{
    RecViewControl &c = make(new NoTimerCardsControl);
    // A recording's pair is shown first, so a stale pair exists that the failing timer click could
    // wrongly bring back.
    click(0, 0);
    ASSERT_TRUE(c.cardControl()->isCardVisible());
    c.cardControl()->hideAllCards();
    c.showSchedulings(true);
    // Opened after the successful click, so the error caught belongs to the timer's missing cards.
    MessageCapture capture;
    click(0, 0);
    EXPECT_FALSE(c.cardControl()->isCardVisible()) << "the recording's pair is not shown for the timer";
    EXPECT_EQ(nullptr, c.shownMenuCard());
    EXPECT_TRUE(capture.errors.join('\n').contains("setCardPair() - no card")) << qPrintable(capture.errors.join('\n'));
}

TEST_F(RecViewControlTest, TimedRecordingDialogLivesHiddenInTheScene)
{
    RecViewControl &c = makeWithRecorder();
    RecordTimedView *dialog = c.timedRecordView();
    EXPECT_EQ(c.scene(), dialog->scene());
    EXPECT_FALSE(dialog->isVisible());

    // The timers' record button opens it for the current service.
    c.showSchedulings(true);
    c.recView()->recordButtonWidget()->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(services.getObjectAt(1), dialog->selectedService());
    EXPECT_FALSE(dialog->isEditMode());
    // While it is up it sees the actions: BACK on the day list closes it.
    dialog->focusWidget(dialog->dayList());
    EXPECT_EQ(0, act(Action::BACK));
    EXPECT_FALSE(dialog->isVisible());

    c.slot_showTimedRecord();
    dialog->recordButton()->click();
    EXPECT_EQ(1, recorder.timed.size()) << "the broadcast plug-in's recorder got the timer";
    EXPECT_FALSE(dialog->isVisible());

    // Edit: a timer opens it in edit mode, anything else only hides the cards.
    c.slot_editRecordingButtonPressed(&services, services.getObjectAt(0));
    EXPECT_FALSE(dialog->isVisible());
    auto *timer = static_cast<ClipObject *>(timers.getListAt(0)->getObjectAt(0));
    c.slot_editRecordingButtonPressed(timers.getListAt(0), timer);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEditMode());
    // It stays up across a screen change.
    c.stop();
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(RecViewControlTest, ARecordingsEndClearsItsActiveBar)
{
    RecViewControl &c = makeWithRecorder();
    // The same configuration arrives a second time; the recorder's signal must still get through
    // afterwards.
    c.configurationUpdated({&broadcast});
    c.showSchedulings(false);
    auto *running = static_cast<RecEntry *>(recordings.getListAt(1)->getObjectAt(0));
    // Searches by recording id on each call instead of keeping the item, because a refresh may
    // replace the table's items.
    auto activeBarOf = [&c, running] {
        QTableWidget *table = c.recView()->tableWidget();
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (QTableWidgetItem *item = table->item(row, column))
                    if (item->data(RecViewItemDelegate::RoleId).toInt() == running->getId())
                        return item->data(RecViewItemDelegate::RoleActiveRecording).toBool();
        // Without this failure a vanished recording would return false and pass for a cleared bar.
        ADD_FAILURE() << "the running recording is not in the table";
        return false;
    };
    ASSERT_TRUE(activeBarOf());

    // The flag drops before the signal, so the entry already reads as inactive when the control
    // reacts.
    running->active = false;
    emit recorder.signal_recordingDeactivating(running);
    EXPECT_FALSE(activeBarOf());
}

TEST_F(RecViewControlTest, ResetForgetsWithoutEmptyingTheGroups)
{
    RecViewControl &c = make();
    c.reset(false);
    // After reset(false) the table is empty, but the same groups can be set again and give their
    // two rows back. reset(true) is then checked for leaving no shown group.
    EXPECT_EQ(0, c.recView()->tableWidget()->rowCount());
    c.setMediaListGroup(&groups);
    EXPECT_EQ(2, c.recView()->tableWidget()->rowCount());
    c.reset(true);
    EXPECT_EQ(nullptr, c.recView()->shownGroup());
    EXPECT_EQ(2, recordings.getListAt(0)->size()) << "the recorder handler's lists stay whole";
    EXPECT_EQ(2, timers.getListAt(0)->size());
    // With no group left the actions are still consumed, and they must not reach for a list or an
    // entry.
    for (int type : {Action::DOWN, Action::ENTER, Action::NEXT_GROUP})
        EXPECT_EQ(0, act(type));
}

TEST_F(RecViewControlTest, CardButtonsReachTheController)
{
    RecViewControl &c = make();
    // The slots are called directly, without a card on the screen. The three actions are compared
    // by position, so the order of these calls must match the table below.
    c.slot_play(recordings.getListAt(0)->getObjectAt(0));
    c.slot_menucard_extras_btn_pressed(recordings.getListAt(0), recordings.getListAt(0)->getObjectAt(1));
    c.slot_searchButtonClicked();
    auto sent = takeActions();
    ASSERT_EQ(3u, sent.size());
    const struct {
        int type;
        MediaObject *object;
    } expected[] = {{Action::PLAY, recordings.getListAt(0)->getObjectAt(0)},
                    {Action::SHOW_EXTRAS, recordings.getListAt(0)->getObjectAt(1)},
                    {Action::SHOW_SEARCH, nullptr}};
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(expected[i].type, sent[i]->type());
        EXPECT_EQ(expected[i].object, sent[i]->mediaObject());
        EXPECT_EQ(&c, sent[i]->origin());
    }
}

// The card's buttons by mouse, as the viewer clicks them on the screen:
// each does what its key does.
TEST_F(RecViewControlTest, CardButtonsWorkByMouse)
{
    RecViewControl &c = makeWithRecorder();
    // The view has to be shown before simulated mouse clicks can be delivered to it.
    graphics.show();
    const struct {
        bool timers;
        int row, column, button, action;
        const char *what;
    } cases[] = {
        {false, 0, 0, 28, Action::STOP_RECORDING, "remove of a finished recording"},
        {false, 1, 0, 29, Action::PLAY, "play of a finished recording"},
        {true, 0, 0, 36, Action::STOP_RECORDING, "remove of a timer"},
    };
    for (const auto &k : cases) {
        c.showSchedulings(k.timers);
        click(k.row, k.column);
        ASSERT_TRUE(c.cardControl()->isCardVisible()) << k.what;
        ButtonBase *target = nullptr;
        auto *media = qobject_cast<CtxMediaCard *>(c.shownMenuCard());
        auto *area = media ? qobject_cast<CtxButtonArea *>(media->centerArea()) : nullptr;
        ASSERT_NE(nullptr, area) << k.what;
        for (ButtonBase *button : area->buttons())
            if (button->buttonId == k.button)
                target = button;
        ASSERT_NE(nullptr, target) << k.what;
        // Drops whatever opening the card emitted, so that the single action counted below comes
        // from the button.
        takeActions();
        // The button's centre goes from item to scene to viewport coordinates. The click is sent
        // to the viewport because that is the widget of a QGraphicsView that receives mouse
        // events.
        const QPoint at = graphics.mapFromScene(target->mapToScene(target->boundingRect().center()));
        QTest::mouseClick(graphics.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        auto sent = takeActions();
        ASSERT_EQ(1u, sent.size()) << k.what;
        EXPECT_EQ(k.action, sent[0]->type()) << k.what;
        c.cardControl()->hideAllCards();
    }
}

// --- a timer's life on the screen, with the real recorder handler ---

namespace {

// Replaces the fake groups with those of a real RecorderHandler on a fake recorder, so a timer
// made in the dialog travels through the notifier and the handler and returns as a table entry.
class TimerJourneyTest : public RecViewControlTest
{
protected:
    void SetUp() override
    {
        RecViewControlTest::SetUp();
        // The default theme, as the program shows it.
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        // Handlers made under the earlier theme path are dropped, so the next one is created with
        // the path just set.
        ThemeHandler::destroyAll();
        handler = std::make_unique<RecorderHandler>();
        handler->setServicesGroup(&services);
        handler->init(&recorder, 0);
        // What the controller does with the requests.
        QObject::connect(handler.get(), &RecorderHandler::signal_timedRecordRequested, handler.get(),
                [this](QString name, ulong start, ulong end, MediaList *service) {
                    handler->timedRecord(name, start, end, service);
                });
        QObject::connect(handler.get(), &RecorderHandler::signal_modifySchedulingRequested, handler.get(),
                [this](ClipObject *clip, ulong start, ulong end, QString name) {
                    handler->modifyScheduling(clip, start, end, name);
                });
        // Lets work queued by init() finish before the groups and notifiers are taken from the
        // handler.
        settle();
        groups = QList<MediaListGroup *>{handler->getRecordingsGroup(), handler->getSchedulingsGroup(), &services};
        broadcast.setType(1);
        for (AbstractNotifier *notifier : *handler->getNotifiers())
            broadcast.addNotifier(notifier);
    }
    void TearDown() override
    {
        // The base deletes the control first, because the control shows groups that belong to the
        // handler.
        RecViewControlTest::TearDown();
        handler.reset();
        // Removed timers go with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Runs queued calls and deferred deletes without an event loop. Deletes are asked for by type
    // because processEvents() does not carry them out. Three rounds, since handling one event may
    // post another.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Renders the scene at its own size into a file for people to look at; the test checks only
    // that saving works, not the picture. A new QImage is uninitialised, hence the fill.
    void shoot(const char *name)
    {
        QImage image(1280, 720, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        control->scene()->render(&painter, QRectF(0, 0, 1280, 720), QRectF(0, 0, 1280, 720));
        painter.end();
        QDir().mkpath(QStringLiteral(TEST_ARTIFACTS));
        EXPECT_TRUE(image.save(QStringLiteral(TEST_ARTIFACTS "/") + name));
    }
    // Returns the first cell with the title, or null. The pointer holds only until the table is
    // rebuilt, so look it up again after settle().
    QTableWidgetItem *cellOf(const QString &title)
    {
        QTableWidget *table = control->recView()->tableWidget();
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (QTableWidgetItem *item = table->item(row, column))
                    if (item->data(RecViewItemDelegate::RoleTitle).toString() == title)
                        return item;
        return nullptr;
    }
    // Null when no menu card is shown or it has no button with this id.
    ButtonBase *menuButton(int id)
    {
        auto *media = qobject_cast<CtxMediaCard *>(control->shownMenuCard());
        auto *area = media ? qobject_cast<CtxButtonArea *>(media->centerArea()) : nullptr;
        if (area)
            for (ButtonBase *button : area->buttons())
                if (button->buttonId == id)
                    return button;
        return nullptr;
    }

    // This recorder and the configuration below hide the base members of the same names.
    // makeWithRecorder() would still use the base's, so the journey calls make() and hands over
    // its own configuration.
    FakeRecorder recorder;
    std::unique_ptr<RecorderHandler> handler;
    BasePluginCfgObject broadcast;
};

} // namespace

TEST_F(TimerJourneyTest, MakeChangeAndRemoveATimer)
{
    RecViewControl &c = make();
    c.configurationUpdated({&broadcast});
    c.showSchedulings(true);
    EXPECT_EQ(static_cast<MediaListGroup *>(handler->getSchedulingsGroup()), c.recView()->shownGroup());

    // The bar's record button opens the dialog; start in 2 min, 1 min long.
    c.recView()->recordButtonWidget()->click();
    RecordTimedView *dialog = c.timedRecordView();
    ASSERT_TRUE(dialog->isVisible());
    shoot("orvanetv_rec_timed_dialog.png");
    const QTime start = QTime::currentTime().addSecs(120);
    // addSecs() wraps at midnight: two minutes after 23:59 is 00:01, which is earlier than now and
    // would put the start in the past of the same day.
    if (start < QTime::currentTime())
        GTEST_SKIP() << "too close to midnight";
    dialog->nameEditor()->setText(QStringLiteral("Record Me"));
    dialog->startEditor()->setTime(start);
    dialog->durationEditor()->setTime(QTime(0, 1));
    dialog->recordButton()->click();
    // The request, the new timer and the table's refresh may be queued, so they are run before the
    // results are read.
    settle();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(1u, recorder.timerCount());
    QTableWidgetItem *item = cellOf(QStringLiteral("Record Me"));
    ASSERT_NE(nullptr, item) << "the timer stands in the table";
    // The fake recorder keeps epoch times only (no time texts for the cells).
    Scheduling *timer = recorder.timerAt(0);
    const QDateTime startAt(QDate::currentDate(), QTime(start.hour(), start.minute(), start.second()));
    // One second of tolerance; the expected start is built from hour, minute and second, without
    // milliseconds.
    EXPECT_NEAR(startAt.toSecsSinceEpoch(), timer->getStartTimeT(), 1);
    EXPECT_EQ(60, timer->getEndTimeT() - timer->getStartTimeT());
    shoot("orvanetv_rec_timer_listed.png");

    // Its card's edit button: end 5 min later, save.
    click(item->row(), item->column());
    ASSERT_TRUE(c.cardControl()->isCardVisible());
    shoot("orvanetv_rec_timer_card.png");
    ButtonBase *edit = menuButton(41);
    ASSERT_NE(nullptr, edit);
    edit->click();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEditMode());
    // The duration was 60 seconds, so moving the end by 300 must give 360 with the start
    // unchanged.
    dialog->endEditor()->setTime(dialog->endEditor()->time().addSecs(300));
    dialog->recordButton()->click();
    settle();
    EXPECT_FALSE(dialog->isVisible());
    // Looked up again, since the change may have rebuilt the table. The timer pointer is kept on
    // purpose: the recorder has to change the timer in place.
    item = cellOf(QStringLiteral("Record Me"));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(360, timer->getEndTimeT() - timer->getStartTimeT()) << "end 5 min later";

    // Remove scheduling: the card sends STOP_RECORDING; the controller asks the
    // handler. ENTER opens the card of the entry still chosen.
    EXPECT_EQ(0, act(Action::ENTER));
    ASSERT_TRUE(c.cardControl()->isCardVisible());
    ButtonBase *remove = menuButton(36);
    ASSERT_NE(nullptr, remove);
    remove->click();
    auto sent = takeActions();
    // The spy has been collecting since make(), so one action in total also means that creating
    // and editing the timer emitted none.
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Action::STOP_RECORDING, sent[0]->type());
    // The test plays the controller here: the button only sends the action, and the timer stays
    // until the handler is asked.
    handler->stopRecording(qobject_cast<MediaList *>(sent[0]->mediaList()), sent[0]->mediaObject());
    settle();
    EXPECT_EQ(0u, recorder.timerCount());
    EXPECT_EQ(nullptr, cellOf(QStringLiteral("Record Me")));
    shoot("orvanetv_rec_timer_removed.png");
}

#include "rec_view_control_test.moc"
