// The card layer of a screen: the card factory's variants and the main card
// control's registry, stacking, notifier wiring, reminders, recorder errors
// and card buttons.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_button_area.h"
#include "orvanetv/ctx_card_factory.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/ctx_menu_info_card_ctrl.h"
#include "orvanetv/ctx_name_description_areas.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/ctx_recommendation_bottom_area.h"
#include "orvanetv/ctx_recommendation_card.h"
#include "orvanetv/ctx_related_content_card.h"
#include "orvanetv/ctx_settings_card.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/view_bar_button_factory.h"

#include "card_notifier_fakes.h"
#include "fake_catalogue.h"
#include "media_card_fakes.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsProxyWidget>
#include <QGraphicsTextItem>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <functional>
#include <memory>

using orvane_test::CardList;
using orvane_test::CardObject;
using orvane_test::CardProgram;
using orvane_test::ConfigSet;
using orvane_test::FakeRecorderNtf;
using orvane_test::ToolkitTest;

namespace {

// Notifiers that tell how often their signals are connected.
class CountingRecorderNtf : public FakeRecorderNtf
{
public:
    // QObject::receivers is protected, so a subclass has to expose it. The signature in SIGNAL
    // must match the declared signal, otherwise the count is 0 even when something is connected.
    int errorReceivers() { return receivers(SIGNAL(signal_error(QString, QString, QString))); }
};

// Stands in for the broadcast statistics notifier. Its count lets a test prove that a second
// configuration pass adds no second connection, which would deliver one update twice.
class CountingStatistics : public NtfBroadcastStatistics
{
public:
    int updateReceivers()
    {
        return receivers(SIGNAL(signal_statisticsUpdate(quint32, quint32, bool, quint32, quint32)));
    }
};

class CountingReminder : public NtfReminder
{
public:
    // Counts the connections to the reminder signal. A doubled connection would show the same
    // reminder twice for one event.
    int reminderReceivers() { return receivers(SIGNAL(signal_reminderEvent(MediaObject *))); }
};

// Gives the installed translation, or the key itself when the translator has no entry. A test that
// compares a label with this result would therefore also pass on a missing text, so
// ReminderShowsForOneMinute checks separately that the title differs from its key.
QString text(const char *context, const char *key)
{
    return QCoreApplication::translate(context, key);
}

// Lists the button ids of a card's centre area in display order. A widget that is no media card
// gives {-1}, while a media card whose centre is not a button area, such as an info card, gives an
// empty list. The two results stay distinguishable for the factory test.
QList<int> buttonIds(QGraphicsWidget *card)
{
    QList<int> ids;
    auto *media = qobject_cast<CtxMediaCard *>(card);
    if (!media)
        return {-1};
    if (auto *area = qobject_cast<CtxButtonArea *>(media->centerArea()))
        for (ButtonBase *button : area->buttons())
            ids << button->buttonId;
    return ids;
}

// Finds a button by id, or gives null when the card lacks it. The card must be a media card with a
// button area in its centre, because both casts are dereferenced without a check; use buttonIds
// for cards that may have none.
ButtonBase *buttonOf(QGraphicsWidget *card, int id)
{
    auto *area = qobject_cast<CtxButtonArea *>(qobject_cast<CtxMediaCard *>(card)->centerArea());
    for (ButtonBase *button : area->buttons())
        if (button->buttonId == id)
            return button;
    return nullptr;
}

// Fixture holding one card control, a scene for its card hosts and a set of plugin configurations
// with counting notifiers. SetUp leaves the notifiers unwired: a test that needs them passes
// configs.configs to configurationUpdated itself, which also lets tests look at the control before
// that call.
class CardLayerTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The card size has to be in the theme before makeCardLayer builds the first cards below.
        writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
        // A fatal failure here leaves SetUp at once and the test framework then skips the test
        // body, so no test compares labels against untranslated keys. TearDown still runs.
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        orvane_test::registerCardPointers();
        // QSignalSpy can record an Action pointer argument only when its type is registered. The
        // tests on signal_handleAction read the action back from the spy.
        qRegisterMetaType<Action *>();
        scene.setSceneRect(0, 0, 1920, 1080);
        makeCardLayer();
        // The notifiers are kept as raw pointers so that tests can fire them and count their
        // connections. Nothing in this fixture deletes them.
        recorder = new CountingRecorderNtf;
        statistics = new CountingStatistics;
        reminder = new CountingReminder;
        // Type 1 is the broadcast plugin, which carries both the statistics and the recorder
        // notifier. Type 6 carries the reminder. Type 3, social media, is left out until a test
        // asks for it with addSocialMedia.
        broadcast = configs.add(1, {statistics, recorder});
        settings = configs.add(6, {reminder});
        service.title = QStringLiteral("Channel");
    }
    // A card layer built at the current scale, its cards in the scene.
    void makeCardLayer()
    {
        control = std::make_unique<CtxMainCardControl>();
        control->init(false);
        // Adds the host of each registered card type to the scene, so that the positions and
        // transforms the tests read are those of a real scene.
        for (int key : control->cardTypes())
            scene.addItem(control->cardView(key));
    }
    void TearDown() override
    {
        // The control goes first, while the translator and the base fixture's environment that it
        // was built with are still in place.
        control.reset();
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    // Changes the configuration set and nothing else. The control learns of the plugin at its next
    // configurationUpdated.
    void addSocialMedia() { configs.add(3, {}); }
    QGraphicsWidget *menuHost() { return control->cardView(CtxMainCardControl::MENU_INFO_CARD); }

    // A screen of the given size at the default theme's scale.
    static void setScaledScreen(const QSize &size)
    {
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
    }

    // Builds the cards at 1920x1080 and shows the programme card with an
    // update notice; gives the notice's host.
    QGraphicsWidget *showProgrammeAndNoticeAtFullHd(CardProgram *programme)
    {
        // The screen is set before the layer is built, so the cards are read at the 1920x1080
        // scale. The control made by SetUp is replaced.
        setScaledScreen(QSize(1920, 1080));
        makeCardLayer();
        showMenuCard(&service, programme);
        // With both flags true the notice is a question with an OK and a Cancel button.
        // freshNoticeHeight passes the same arguments, and the two calls must stay alike, since
        // the tests compare their heights.
        control->showNotification("Software update", "A new version", "Download it now?", -2, true, true, false, {},
                                  {});
        return control->cardView(CtxMainCardControl::NOTIFICATION_CARD);
    }
    // The height of showProgrammeAndNoticeAtFullHd's notice shown by cards
    // built for the current screen.
    static qreal freshNoticeHeight()
    {
        CtxMainCardControl fresh;
        fresh.init(false);
        fresh.showNotification("Software update", "A new version", "Download it now?", -2, true, true, false, {}, {});
        return CtxBaseCardControl::shownRect(fresh.cardView(CtxMainCardControl::NOTIFICATION_CARD)).height();
    }
    // A programme menu card installed and shown on the given pair.
    QGraphicsWidget *showMenuCard(MediaList *list, MediaObject *object)
    {
        QGraphicsWidget *card = CtxCardFactory::createProgramMenuCard(control.get(), menuHost());
        control->setMenuCard(card, false);
        control->setInfoCard(CtxCardFactory::createProgramInfoCard(control.get(), menuHost()), false);
        control->setCurrentObject(list, object);
        control->showCard(CtxMainCardControl::MENU_INFO_CARD, -2);
        return card;
    }
    // Asks the control on each call instead of keeping a pointer, because a change of scale
    // replaces the notification card with a new one.
    CtxNotificationCard *notice() { return control->notificationControl()->card(); }
    // Looks at the host and not at the card inside it. The host outlives a rebuild of its card, so
    // this says nothing about whether a rebuilt card is itself in view.
    bool noticeUp() { return control->cardView(CtxMainCardControl::NOTIFICATION_CARD)->isVisible(); }

    QTranslator translator;
    QGraphicsScene scene;
    std::unique_ptr<CtxMainCardControl> control;
    ConfigSet configs;
    CountingRecorderNtf *recorder = nullptr;
    CountingStatistics *statistics = nullptr;
    CountingReminder *reminder = nullptr;
    AbstractPluginCfgObject *broadcast = nullptr;
    AbstractPluginCfgObject *settings = nullptr;
    CardList service;
};

} // namespace

// ---- Card factory ----

TEST_F(CardLayerTest, FactoryVariantsHaveTheirButtonsInOrder)
{
    using Make = QGraphicsWidget *(*)(QObject *, QGraphicsWidget *);
    struct Case
    {
        // Printed with each failing expectation, since the same checks run for ten variants.
        const char *name;
        Make make;
        bool recorder;
        bool socialMedia;
        // The expected ids in display order. For the programme menu, a recorder appends 20 to {11,
        // 10}, and social media puts 12 between the two, which gives {11, 12, 10, 20}. The
        // recording and scheduling menus are built with both plugins present and still show
        // neither 12 nor 20. The info cards have no buttons.
        QList<int> ids;
    };
    const Case cases[] = {
        {"programme menu, bare", CtxCardFactory::createProgramMenuCard, false, false, {11, 10}},
        {"programme menu, recorder", CtxCardFactory::createProgramMenuCard, true, false, {11, 10, 20}},
        {"programme menu, both", CtxCardFactory::createProgramMenuCard, true, true, {11, 12, 10, 20}},
        {"clip menu, bare", CtxCardFactory::createClipMenuCard, false, false, {11, 10, 28}},
        {"clip menu, social media", CtxCardFactory::createClipMenuCard, false, true, {11, 12, 10, 28}},
        {"recording menu", CtxCardFactory::createRecordingMenuCard, true, true, {10, 28, 29}},
        {"active recording menu", CtxCardFactory::createActiveRecordingMenuCard, true, true, {10, 21, 29}},
        {"scheduling menu", CtxCardFactory::createSchedulingMenuCard, true, true, {10, 36}},
        {"programme info", CtxCardFactory::createProgramInfoCard, true, true, {}},
        {"clip info", CtxCardFactory::createClipInfoCard, true, true, {}},
    };
    for (const Case &c : cases) {
        // A new control per case, so that plugin flags from one variant cannot leak into the next.
        CtxMainCardControl receiver;
        receiver.init(false);
        ConfigSet set;
        if (c.recorder)
            set.add(1, {new FakeRecorderNtf});
        if (c.socialMedia)
            set.add(3, {});
        // The configuration comes before the card is made, because the factory chooses the buttons
        // from the receiver's flags while it builds.
        receiver.configurationUpdated(set.configs);
        QGraphicsWidget *host = receiver.cardView(CtxMainCardControl::MENU_INFO_CARD);
        QGraphicsWidget *card = c.make(&receiver, host);
        auto *media = qobject_cast<CtxMediaCard *>(card);
        ASSERT_NE(media, nullptr) << c.name;
        EXPECT_EQ(buttonIds(card), c.ids) << c.name;
        EXPECT_EQ(card->parentItem(), host) << c.name;
        EXPECT_EQ(card->size(), host->size()) << c.name;
        EXPECT_NE(qobject_cast<CtxNameAreaWidget *>(media->nameArea()), nullptr) << c.name;
        EXPECT_NE(qobject_cast<CtxRecommendationBottomArea *>(media->bottomArea()), nullptr) << c.name;
        if (c.ids.isEmpty()) {
            // An info card holds a description where a menu card holds its buttons, which is also
            // why its id list is empty.
            EXPECT_NE(qobject_cast<CtxDescriptionArea *>(media->centerArea()), nullptr) << c.name;
        }
        // The factory leaves the card without content. Callers set the list and object afterwards,
        // as showMenuCard does through the control.
        EXPECT_FALSE(media->currentList() || media->currentObject()) << c.name;
    }
}

TEST_F(CardLayerTest, MenuButtonsReachTheReceiverAndIndicatorsReachEveryCard)
{
    CardObject clip;
    QGraphicsWidget *menu = CtxCardFactory::createClipMenuCard(control.get(), menuHost());
    QGraphicsWidget *info = CtxCardFactory::createClipInfoCard(control.get(), menuHost());
    // Set on the card itself and not through the control, because this pair was never installed
    // there. The click below must deliver the list and object that the card holds.
    qobject_cast<CtxMediaCard *>(menu)->setCurrentObject(&service, &clip);
    QSignalSpy extras(control.get(), &CtxMainCardControl::signal_extrasButtonPressed);
    // The click travels from the button through the card to the control's slot, which turns it
    // into signal_extrasButtonPressed with the card's list and object.
    buttonOf(menu, 10)->click();
    ASSERT_EQ(extras.count(), 1);
    EXPECT_EQ(extras.at(0).at(0).value<MediaList *>(), &service);
    EXPECT_EQ(extras.at(0).at(1).value<MediaObject *>(), &clip);

    // Calls the statistics slot directly. Neither card was installed with setMenuCard or
    // setInfoCard, so the values can reach them just through connections the factory made to its
    // receiver. The last two arguments become the signal and battery values.
    control->slot_statisticsUpdate(0, 0, true, 77, 40);
    for (QGraphicsWidget *card : {menu, info}) {
        auto *bottom = qobject_cast<CtxRecommendationBottomArea *>(qobject_cast<CtxMediaCard *>(card)->bottomArea());
        EXPECT_EQ(bottom->signalIndicator()->logic()->value(), 77);
        EXPECT_EQ(bottom->batteryIndicator()->logic()->value(), 40);
    }
}

TEST_F(CardLayerTest, FactoryTakesAReceiverWithoutTheCardSlots)
{
    // A bare QObject has neither the plugin flags nor the slots of the card control. The factory
    // must then fall back to the set without plugins, {11, 10}.
    QObject plain;
    QGraphicsWidget host;
    host.resize(480, 380);
    QGraphicsWidget *card = CtxCardFactory::createProgramMenuCard(&plain, &host);
    EXPECT_EQ(buttonIds(card), (QList<int>{11, 10}));
    // There is no slot to receive this click and nothing to check afterwards. The test passes when
    // the call returns normally.
    buttonOf(card, 10)->click();
}

// ---- Main card control: registry and stacking ----

TEST_F(CardLayerTest, UnknownKeysHaveNoViewAndShowStillReports)
{
    // 5 and 0 stand for keys outside the registry. The lookup answers with null, so callers have
    // to check a key they did not take from cardTypes.
    EXPECT_EQ(control->cardView(5), nullptr);
    EXPECT_EQ(control->cardView(0), nullptr);
    QSignalSpy state(control.get(), &CtxMainCardControl::signal_cardVisibilityStateChanged);
    control->showCard(5, 0);
    // The state signal is sent even when the key has no card, so a listener must not read it as
    // proof that something appeared.
    EXPECT_EQ(state.count(), 1);
    control->hideCard(5);
    EXPECT_FALSE(control->isCardVisible());
    EXPECT_FALSE(control->isCardShown());
}

TEST_F(CardLayerTest, NotificationLiesAboveTheMediaCard)
{
    menuHost()->setZValue(10);
    control->raiseCards();
    // The notification host is placed relative to the media host and not at a fixed height: 10 for
    // the menu host gives 13 here. A notice would otherwise disappear behind a media card whose z
    // value had been raised.
    EXPECT_EQ(control->cardView(CtxMainCardControl::NOTIFICATION_CARD)->zValue(), 13);
    QList<int> keys = control->cardTypes();
    // The key list comes in ascending order, so code that walks it, as makeCardLayer does, meets
    // the cards in the same order each time.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(keys.contains(1) && keys.contains(4));
}

TEST_F(CardLayerTest, HideOtherCardsLeavesTheMediaCard)
{
    CardProgram programme("P", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    showMenuCard(&service, &programme);
    control->showNotification("t", "h", "x", -2, false, false, false, {}, {});
    ASSERT_TRUE(noticeUp());
    // The key names the card to keep. Everything else shown is hidden, here the notice.
    control->hideOtherCards(CtxMainCardControl::MENU_INFO_CARD);
    EXPECT_FALSE(control->notificationControl()->isShown());
    EXPECT_TRUE(control->menuInfoControl()->isShown());
    // The spy is created after hideOtherCards so that it counts just what hideAllCards sends. At
    // least one signal is required and no exact number, which leaves room for one signal per
    // hidden card.
    QSignalSpy state(control.get(), &CtxMainCardControl::signal_cardVisibilityStateChanged);
    control->hideAllCards();
    EXPECT_FALSE(control->isCardShown());
    EXPECT_GE(state.count(), 1);
}

TEST_F(CardLayerTest, EnterReachesTheNotificationFirst)
{
    CardProgram programme("P", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    showMenuCard(&service, &programme);
    control->showNotification("t", "h", "x", -2, false, false, false, {}, {});
    ASSERT_TRUE(noticeUp());
    // Handlers share one action object. The control that uses it sets its type to NO_ACTION, and
    // those asked later find nothing left to do.
    Action enter(nullptr, Action::ENTER);
    control->handleAction(&enter);
    EXPECT_EQ(enter.type(), Action::NO_ACTION);
    EXPECT_FALSE(control->notificationControl()->isShown());
    EXPECT_TRUE(control->menuInfoControl()->isShown()) << "the menu control saw type 0";
    // Enter would turn the menu card to its info side if it got through, so an unchanged side
    // shows that the key stopped at the notice.
    EXPECT_TRUE(control->menuInfoControl()->isMenuSideShown()) << "no flip either";
}

// A question over the programme card: its keys go to the question, never
// to the card behind it, and Back is Cancel.
TEST_F(CardLayerTest, QuestionTakesItsKeysBeforeTheCardBehind)
{
    CardProgram programme("P", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    struct Case
    {
        const char *name;
        // The focus starts on OK. For RIGHT, ENTER it moves to Cancel and the answer is false. For
        // RIGHT, LEFT, UP, ENTER it goes to Cancel and back to OK, UP moves nothing, and the
        // answer is true. BACK answers false without any focus move.
        QList<int> keys;
        QList<bool> answers;
    } cases[] = {
        {"enter", {Action::ENTER}, {true}},
        {"right enter", {Action::RIGHT, Action::ENTER}, {false}},
        {"right left up enter", {Action::RIGHT, Action::LEFT, Action::UP, Action::ENTER}, {true}},
        {"back", {Action::BACK}, {false}},
    };
    for (const Case &c : cases) {
        showMenuCard(&service, &programme);
        control->showNotification("Update", "New software", "Download it?", -2, true, true, false, {}, {});
        ASSERT_TRUE(control->notificationControl()->asksQuestion()) << c.name;
        QList<bool> answers;
        // The lambda writes to a list that lives for one pass of the loop, while the control lives
        // on. The connection is kept so that it can be cut below, before the list goes out of
        // scope.
        auto answer = QObject::connect(control.get(), &CtxMainCardControl::signal_notificationResponse,
                                       [&](bool ok) { answers << ok; });
        for (int key : c.keys) {
            Action action(nullptr, key);
            control->handleAction(&action);
            // Checked for each key, including UP, which has no effect on the question. A key left
            // unconsumed would go on to the programme card behind.
            EXPECT_EQ(action.type(), Action::NO_ACTION) << c.name << " key " << key;
        }
        QObject::disconnect(answer);
        // Comparing whole lists also catches a question that answers twice or not at all.
        EXPECT_EQ(answers, c.answers) << c.name;
        EXPECT_TRUE(control->menuInfoControl()->isShown()) << c.name;
        EXPECT_TRUE(control->menuInfoControl()->isMenuSideShown()) << c.name << " the card behind flipped";
        // Clears both cards so that the next case starts with a new question and its focus back on
        // the first button.
        control->hideAllCards();
    }
}

// A notice shown with the programme card, in either order, at every screen
// size: the two never cover each other and both stay on the screen; the
// programme card goes back to its place once the notice and it are gone.
TEST_F(CardLayerTest, NoticeAndProgrammeCardStackWithoutOverlapAtEverySize)
{
    CardProgram programme("P", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    const QString shortText = QStringLiteral("Download the new version now?");
    // Twelve copies of a 29 character sentence make 348 characters, enough to let the notice grow
    // until a small screen may have no room for both cards.
    const QString longText = shortText.repeated(12);
    const struct {
        QSize size;
        // Both orders are tested because either card may be the one already in place when the
        // other arrives and the two have to be arranged again.
        bool noticeFirst;
        QString message;
    } cases[] = {
        {{640, 480}, false, shortText},  {{640, 480}, true, longText},     {{1024, 600}, true, shortText},
        {{1280, 720}, false, longText},  {{1920, 1080}, false, shortText}, {{3840, 2160}, true, shortText},
    };
    for (const auto &c : cases) {
        const std::string name = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                                 (c.noticeFirst ? " notice first" : " card first") +
                                 (c.message == longText ? " long" : " short");
        ScreenGeometryUtils::setScreenSize(c.size);
        ScreenGeometryUtils::setConfiguredScreenSize(c.size.width(), c.size.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        makeCardLayer();
        QGraphicsWidget *noticeHost = control->cardView(CtxMainCardControl::NOTIFICATION_CARD);
        // The host's position before anything is shown. Stacking may move the host down to make
        // room, and this is where it has to return.
        const QPointF home = menuHost()->pos();
        const auto ask = [&] {
            control->showNotification("Software update", "A new version", c.message, -2, true, true, false, {}, {});
        };
        if (c.noticeFirst)
            ask();
        showMenuCard(&service, &programme);
        if (!c.noticeFirst)
            ask();
        const QRectF screen(QPointF(0, 0), QSizeF(c.size));
        // Plain position and size are enough here, because the cards were built for the current
        // screen. After a change of scale the tests use shownRect instead.
        const QRectF noticeRect(noticeHost->pos(), noticeHost->size());
        const QRectF cardRect(menuHost()->pos(), menuHost()->size());
        ASSERT_TRUE(noticeUp()) << name;
        EXPECT_TRUE(screen.contains(noticeRect)) << name;
        // The programme card may be left out when the two cannot be placed apart. That is accepted
        // for the long message only; with the short one the card has to stay.
        if (control->menuInfoControl()->isShown()) {
            // QRectF::intersects does not count rectangles that merely share an edge, so this
            // forbids a real overlap and not contact.
            EXPECT_FALSE(cardRect.intersects(noticeRect)) << name;
            EXPECT_TRUE(screen.contains(cardRect)) << name;
        } else {
            EXPECT_EQ(c.message, longText) << name << ": a short notice leaves room for the card";
        }
        control->hideAllCards();
        // Hiding must undo the shift made by stacking. Otherwise the next programme card would
        // start from the displaced position.
        EXPECT_EQ(menuHost()->pos(), home) << name;
        // The old layer is removed before the next case changes the global scale, so no pass of
        // the loop has cards of two scales alive.
        control.reset();
    }
    // The loop ends with no control, so one is made again for the fixture members that expect it.
    control = std::make_unique<CtxMainCardControl>();
    control->init(false);
}

// Cards built for one screen follow a change of display mode: a 640x480
// screen after 1920x1080 shows the programme card and a notice whole and
// apart, and so does the way back up.
TEST_F(CardLayerTest, ShownCardsFollowAChangeOfScale)
{
    CardProgram programme("P", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    QGraphicsWidget *noticeHost = showProgrammeAndNoticeAtFullHd(&programme);
    // The notice's place at the size it was built for. The size list below ends with 1920x1080, so
    // the last pass has to arrive at exactly this rectangle.
    const QRectF builtNotice = CtxBaseCardControl::shownRect(noticeHost);
    for (const QSize size : {QSize(640, 480), QSize(1280, 720), QSize(3840, 2160), QSize(1920, 1080)}) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        setScaledScreen(size);
        // Measured after the screen is set and before the cards are updated. It is the height that
        // a notice with the same text has when built directly for this size.
        const qreal freshHeight = freshNoticeHeight();
        control->updateGeometry();
        const QRectF screen(QPointF(0, 0), QSizeF(size));
        const QRectF noticeRect = CtxBaseCardControl::shownRect(noticeHost);
        ASSERT_TRUE(noticeUp()) << name;
        EXPECT_TRUE(screen.contains(noticeRect)) << name << " notice at " << noticeRect.x() << "," << noticeRect.y()
                                                 << " " << noticeRect.width() << "x" << noticeRect.height();
        // The notice keeps the height of its text, as one shown on this screen.
        EXPECT_NEAR(noticeRect.height(), freshHeight, 1) << name;
        // A small screen may have no room for the programme card beside the notice. It is then
        // hidden, and its placement is checked just on the sizes where it is shown.
        if (control->menuInfoControl()->isShown()) {
            const QRectF cardRect = CtxBaseCardControl::shownRect(menuHost());
            EXPECT_TRUE(screen.contains(cardRect)) << name << " card at " << cardRect.x() << "," << cardRect.y()
                                                   << " " << cardRect.width() << "x" << cardRect.height();
            EXPECT_FALSE(cardRect.intersects(noticeRect)) << name;
        }
    }
    // A card that had to give way on a smaller screen must come back by itself once there is room,
    // without another showCard.
    EXPECT_TRUE(control->menuInfoControl()->isShown()) << "room for both at 1920x1080";
    EXPECT_EQ(CtxBaseCardControl::shownRect(noticeHost), builtNotice) << "back where it was built";
}

// Text shown on screen by a card host: a text item's or an embedded
// widget's font, at the size the host's scale draws it.
static QList<QPair<QString, qreal>> shownTextPixels(QGraphicsItem *host)
{
    QList<QPair<QString, qreal>> texts;
    const auto onScreen = [](const QGraphicsItem *item, const QFont &font) {
        // The scene transform's vertical factor contains the scales of the parents too: a 20 px
        // font under a host scaled by 0.5 counts as 10 px. The font must be set in pixels, because
        // QFont::pixelSize gives -1 for one set in points.
        return font.pixelSize() * item->sceneTransform().m22();
    };
    for (QGraphicsItem *item : host->childItems()) {
        texts << shownTextPixels(item);
        // The children were already visited above, but nothing hidden slips in that way, because a
        // graphics item under a hidden parent reports itself as not visible.
        if (!item->isVisible())
            continue;
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && !text->toPlainText().trimmed().isEmpty())
            texts.append({text->toPlainText(), onScreen(text, text->font())});
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(item);
        if (!proxy || !proxy->widget())
            continue;
        QList<QToolButton *> buttons = proxy->widget()->findChildren<QToolButton *>();
        // findChildren leaves out the widget it is called on, so that one is added by hand. The
        // cast gives null when it is no tool button, hence the null check in the loop below.
        buttons << qobject_cast<QToolButton *>(proxy->widget());
        for (QToolButton *button : buttons)
            if (button && !button->text().isEmpty())
                texts.append({button->text(), onScreen(proxy, button->font())});
    }
    return texts;
}

// A card built after a change of display mode, inside a host made for the
// old screen (the recordings view builds its pair at each selection), looks
// like one built for the new screen: its fonts and sizes, already read at the
// new scale, are not scaled again by the host.
TEST_F(CardLayerTest, ACardBuiltAfterADisplayModeChangeMatchesAFreshOne)
{
    // The style sheet belongs to the application and would carry over into later tests. A
    // destructor clears it on every way out, including the early return of a failed ASSERT.
    struct SheetReset
    {
        ~SheetReset() { qApp->setStyleSheet(QString()); }
    } resetSheet;
    writeTheme("style.qss", "QWidget { font-size: 15px; }\nQToolButton { padding: 4px; border: 1px solid #123456; }\n");
    // The programme started 10 minutes ago and has 30 minutes left, so the card shows one in
    // progress.
    CardProgram programme("Evening news", QDateTime::currentDateTime().addSecs(-600),
                          QDateTime::currentDateTime().addSecs(1800));
    service.title = QStringLiteral("Channel One");
    const auto setScreen = [](const QSize &size) {
        setScaledScreen(size);
        // The sheet is applied after the scale has changed, because its pixel sizes are read at
        // the scale in force at that moment.
        ThemeHandler::instance()->applyStyleSheet();
    };
    const auto buildCards = [&](const QSize &size) {
        setScreen(size);
        makeCardLayer();
    };
    // Mapped to the scene, so a scale on the host counts. The card's own width would hide a card
    // that the host scales a second time.
    const auto shownWidth = [](const QGraphicsWidget *card) {
        return card->mapRectToScene(card->boundingRect()).width();
    };
    const struct {
        QSize built, shown;
    } cases[] = {{{1280, 720}, {1920, 1080}}, {{1920, 1080}, {3840, 2160}}, {{1920, 1080}, {1280, 720}},
                 {{3840, 2160}, {1024, 600}}, {{1920, 1080}, {640, 480}}};
    for (const auto &c : cases) {
        const auto sizeName = [](const QSize &size) {
            return std::to_string(size.width()) + "x" + std::to_string(size.height());
        };
        const std::string name = sizeName(c.built) + " then built at " + sizeName(c.shown);
        buildCards(c.shown);
        // Reference values from a layer built directly for the final screen. They are stored as
        // plain values, since the next buildCards destroys the cards they came from.
        const qreal freshCardWidth = shownWidth(showMenuCard(&service, &programme));
        const QList<QPair<QString, qreal>> fresh = shownTextPixels(menuHost());
        const QSizeF freshSize = CtxBaseCardControl::shownRect(menuHost()).size();
        buildCards(c.built);
        showMenuCard(&service, &programme);
        setScreen(c.shown);
        // Brings the existing host to the new screen first. The card made next then goes into a
        // host that was built for another scale, which is the situation under test.
        control->updateGeometry();
        // A change of selection: a new pair for the host.
        QGraphicsWidget *card = showMenuCard(&service, &programme);
        const QList<QPair<QString, qreal>> rebuilt = shownTextPixels(menuHost());
        // Fatal, because the loop below indexes both lists with one counter.
        ASSERT_EQ(rebuilt.size(), fresh.size()) << name;
        // Guards against a comparison of empty or nearly empty lists, which would pass without
        // testing anything.
        ASSERT_GE(rebuilt.size(), 5) << name;
        for (int i = 0; i < rebuilt.size(); ++i) {
            EXPECT_EQ(rebuilt[i].first, fresh[i].first) << name;
            // One pixel of slack covers the rounding of scaled font sizes. A card scaled twice
            // would be off by far more: between 1280x720 and 1920x1080 the factor is 1.5, so 20 px
            // would become 30.
            EXPECT_NEAR(rebuilt[i].second, fresh[i].second, 1.0) << name << ": \"" << qPrintable(rebuilt[i].first) << "\"";
        }
        const QSizeF rebuiltSize = CtxBaseCardControl::shownRect(menuHost()).size();
        EXPECT_NEAR(rebuiltSize.width(), freshSize.width(), 2) << name;
        EXPECT_NEAR(rebuiltSize.height(), freshSize.height(), 2) << name;
        EXPECT_NEAR(shownWidth(card), freshCardWidth, 2) << name;
    }
}

// The buttons a card host shows, each at the size the host's scale draws it.
static QList<QSizeF> shownButtonSizes(QGraphicsItem *host)
{
    QList<QSizeF> sizes;
    for (QGraphicsItem *item : host->childItems()) {
        sizes << shownButtonSizes(item);
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(item);
        if (!item->isVisible() || !proxy || !proxy->widget())
            continue;
        QList<QToolButton *> buttons = proxy->widget()->findChildren<QToolButton *>();
        buttons << qobject_cast<QToolButton *>(proxy->widget());
        // Widgets inside a proxy share its transform, so one matrix serves them all. A 100x40
        // button under a scale of 1.5 is listed as 150x60.
        const QTransform toScene = proxy->sceneTransform();
        for (QToolButton *button : buttons)
            if (button && button->isVisible())
                sizes << QSizeF(button->width() * toScene.m11(), button->height() * toScene.m22());
    }
    return sizes;
}

// The programme card shown while the display mode changes (the style sheet
// set again at the new scale, as the application does): the view's new pair
// takes its place, every text and button as large as on a card built for
// the new screen, in both ways the screens place their cards.
TEST_F(CardLayerTest, TheShownCardAfterADisplayModeChangeMatchesAFreshOne)
{
    struct SheetReset
    {
        ~SheetReset() { qApp->setStyleSheet(QString()); }
    } resetSheet;
    writeTheme("style.qss", "QWidget { font-size: 15px; }\nQToolButton { padding: 4px; border: 1px solid #123456; }\n");
    CardProgram programme("Evening news", QDateTime::currentDateTime().addSecs(-600),
                          QDateTime::currentDateTime().addSecs(1800));
    service.title = QStringLiteral("Channel One");
    const auto setScreen = [](const QSize &size) {
        setScaledScreen(size);
        ThemeHandler::instance()->applyStyleSheet();
    };
    // The cards as a screen builds them: the view answers for a new pair.
    const auto buildCards = [&](const QSize &size) {
        setScreen(size);
        makeCardLayer();
        // The control does not build media cards itself. When the pair is out of scale it sends
        // this signal, and the view is expected to install a new pair. The handler sets no list or
        // object, so the control has to hand the current ones to the new cards. The connection
        // ends with the control, which buildCards replaces.
        QObject::connect(control.get(), &CtxMainCardControl::signal_mediaCardsOutOfScale, [this] {
            control->setMenuCard(CtxCardFactory::createProgramMenuCard(control.get(), menuHost()), false);
            control->setInfoCard(CtxCardFactory::createProgramInfoCard(control.get(), menuHost()), false);
        });
    };
    const struct {
        QSize built, shown;
        // Chooses the way the screen reacts. updateGeometry may place the host anew, while
        // followScale has to leave it where the view put it.
        bool followScale; // else updateGeometry
    } cases[] = {{{1280, 720}, {1920, 1080}, false}, {{1920, 1080}, {3840, 2160}, false},
                 {{1920, 1080}, {640, 480}, false},  {{3840, 2160}, {1024, 600}, false},
                 {{1280, 720}, {1920, 1080}, true},  {{1920, 1080}, {640, 480}, true}};
    for (const auto &c : cases) {
        const auto sizeName = [](const QSize &size) {
            return std::to_string(size.width()) + "x" + std::to_string(size.height());
        };
        const std::string name = sizeName(c.built) + " to " + sizeName(c.shown) +
                                 (c.followScale ? " (followScale)" : " (updateGeometry)");
        buildCards(c.shown);
        showMenuCard(&service, &programme);
        const QList<QPair<QString, qreal>> freshTexts = shownTextPixels(menuHost());
        const QList<QSizeF> freshButtons = shownButtonSizes(menuHost());
        const QSizeF freshSize = CtxBaseCardControl::shownRect(menuHost()).size();
        ASSERT_GE(freshTexts.size(), 5) << name;
        ASSERT_GE(freshButtons.size(), 2) << name;

        buildCards(c.built);
        showMenuCard(&service, &programme);
        // The position before the change, compared afterwards in the followScale cases alone.
        const QPointF placed = menuHost()->pos();
        setScreen(c.shown);
        if (c.followScale)
            control->followScale();
        else
            control->updateGeometry();

        CtxMenuInfoCardCtrl *pair = control->menuInfoControl();
        EXPECT_TRUE(pair->isShown()) << name;
        // The host being visible is not enough: the new menu card inside it must itself be on
        // view, although it was installed while the host was already shown.
        EXPECT_TRUE(pair->menuCard()->isVisible()) << name << ": the new card is not in view";
        // False once the handler has supplied a pair at the new scale. If it stayed true, the
        // control would still regard the cards as outdated.
        EXPECT_FALSE(pair->cardsOutOfScale()) << name;
        if (c.followScale)
            EXPECT_EQ(menuHost()->pos(), placed) << name << ": a card the view placed stays there";
        const QList<QPair<QString, qreal>> texts = shownTextPixels(menuHost());
        // The texts must match a fresh card one for one. This also proves that the programme was
        // carried over, because a card without its object could not show the same strings.
        ASSERT_EQ(texts.size(), freshTexts.size()) << name;
        for (int i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].first, freshTexts[i].first) << name;
            EXPECT_NEAR(texts[i].second, freshTexts[i].second, 1.0) << name << ": \"" << qPrintable(texts[i].first) << "\"";
        }
        const QList<QSizeF> buttons = shownButtonSizes(menuHost());
        ASSERT_EQ(buttons.size(), freshButtons.size()) << name;
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_NEAR(buttons[i].width(), freshButtons[i].width(), 2) << name << " button " << i;
            EXPECT_NEAR(buttons[i].height(), freshButtons[i].height(), 2) << name << " button " << i;
        }
        const QSizeF size = CtxBaseCardControl::shownRect(menuHost()).size();
        EXPECT_NEAR(size.width(), freshSize.width(), 2) << name;
        EXPECT_NEAR(size.height(), freshSize.height(), 2) << name;
    }
}

// A notice shown while the display mode changes (the style sheet set again
// at the new scale) is built anew: its title, texts, buttons and the button
// the viewer moved to are as on a notice built for the new screen, whichever
// way the screen follows the change.
TEST_F(CardLayerTest, TheShownNoticeAfterADisplayModeChangeMatchesAFreshOne)
{
    struct SheetReset
    {
        ~SheetReset() { qApp->setStyleSheet(QString()); }
    } resetSheet;
    writeTheme("style.qss", "QWidget { font-size: 15px; }\nQToolButton { padding: 4px; border: 1px solid #123456; }\n");
    const auto setScreen = [](const QSize &size) {
        setScaledScreen(size);
        ThemeHandler::instance()->applyStyleSheet();
    };
    QGraphicsWidget *noticeHost = nullptr;
    const auto showNotice = [&](const QSize &size) {
        setScreen(size);
        makeCardLayer();
        control->showNotification("Software update", "A new version", "Download it now?", -2, true, true, false,
                                  "Later", "OK");
        // Moves off the button that has the focus at first, so a rebuild that forgets the viewer's
        // choice fails the focusedButton check below.
        notice()->stepFocus(1);
        // The host stays the same when its card is rebuilt, so this pointer holds across the
        // change of scale. It ends with the next makeCardLayer, which is why showNotice fetches it
        // again.
        noticeHost = control->cardView(CtxMainCardControl::NOTIFICATION_CARD);
    };
    const struct {
        QSize built, shown;
        bool followScale; // else updateGeometry
    } cases[] = {{{1280, 720}, {1920, 1080}, false}, {{1920, 1080}, {3840, 2160}, false},
                 {{1920, 1080}, {640, 480}, false},  {{3840, 2160}, {1024, 600}, false},
                 {{1280, 720}, {1920, 1080}, true},  {{1920, 1080}, {640, 480}, true}};
    for (const auto &c : cases) {
        const auto sizeName = [](const QSize &size) {
            return std::to_string(size.width()) + "x" + std::to_string(size.height());
        };
        const std::string name = sizeName(c.built) + " to " + sizeName(c.shown) +
                                 (c.followScale ? " (followScale)" : " (updateGeometry)");
        showNotice(c.shown);
        const QList<QPair<QString, qreal>> freshTexts = shownTextPixels(noticeHost);
        const QList<QSizeF> freshButtons = shownButtonSizes(noticeHost);
        const QRectF fresh = CtxBaseCardControl::shownRect(noticeHost);
        ASSERT_GE(freshTexts.size(), 4) << name;
        // Exactly OK and Cancel. The exact count also rules out a hidden or leftover button being
        // measured.
        ASSERT_EQ(freshButtons.size(), 2) << name;

        showNotice(c.built);
        setScreen(c.shown);
        if (c.followScale)
            control->followScale();
        else
            control->updateGeometry();

        ASSERT_TRUE(noticeUp()) << name;
        // The host alone could be visible around a new card that was never shown, so the card is
        // checked as well.
        EXPECT_TRUE(notice()->isVisible()) << name << ": the new notice is not in view";
        EXPECT_EQ(notice()->focusedButton(), 1) << name << ": the viewer's button";
        // The rebuilt notice must still wait for an answer. If it came back as a plain message,
        // the viewer's reply would be lost.
        EXPECT_TRUE(control->notificationControl()->asksQuestion()) << name;
        const QList<QPair<QString, qreal>> texts = shownTextPixels(noticeHost);
        ASSERT_EQ(texts.size(), freshTexts.size()) << name;
        for (int i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].first, freshTexts[i].first) << name;
            EXPECT_NEAR(texts[i].second, freshTexts[i].second, 1.0) << name << ": \"" << qPrintable(texts[i].first) << "\"";
        }
        const QList<QSizeF> buttons = shownButtonSizes(noticeHost);
        ASSERT_EQ(buttons.size(), freshButtons.size()) << name;
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_NEAR(buttons[i].width(), freshButtons[i].width(), 2) << name << " button " << i;
            EXPECT_NEAR(buttons[i].height(), freshButtons[i].height(), 2) << name << " button " << i;
        }
        const QRectF shown = CtxBaseCardControl::shownRect(noticeHost);
        EXPECT_NEAR(shown.width(), fresh.width(), 2) << name;
        EXPECT_NEAR(shown.height(), fresh.height(), 2) << name;
        // The size matches a fresh notice, but the position was worked out for another screen, so
        // the notice is also checked to lie inside the new one.
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(c.shown)).contains(shown)) << name;
    }
}

// A question answered after a change of display mode that no screen has
// passed on yet: the answer's receiver shows the next notice, which builds
// the card anew at the new scale while the old card's button still reports
// its click.
TEST_F(CardLayerTest, AnAnswerShowingTheNextNoticeAfterAChangeOfScale)
{
    setScaledScreen(QSize(1280, 720));
    makeCardLayer();
    control->showNotification("Recordings", "Stop them?", "Two recordings are running.", -2, true, true, false, {},
                              {});
    // Runs inside the click of the old card's button. showNotification finds the card out of scale
    // and replaces it, so the old card has to survive until the click has returned and may be
    // deleted just afterwards.
    QObject::connect(control.get(), &CtxMainCardControl::signal_notificationResponse, [this](bool) {
        control->showNotification("Recordings", "Stopped", "Both recordings stopped.", -2, false, true, false, {}, {});
    });
    CtxNotificationCard *asked = notice();
    // No updateGeometry follows on purpose. The change is then first noticed by the
    // showNotification call made in the answer handler.
    setScaledScreen(QSize(1920, 1080));
    Action enter(nullptr, Action::ENTER);
    control->handleAction(&enter);
    // Deferred deletions wait for an event loop, which the test does not run, so they are carried
    // out here. A late access to the old card would show up from this point on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(noticeUp());
    // The old pointer is compared and not dereferenced, as its card may be gone by now. The new
    // card was created while the old one still existed, so the addresses cannot be the same by
    // chance.
    EXPECT_NE(notice(), asked) << "built anew at the new scale";
    EXPECT_EQ(notice()->headingText()->text(), QStringLiteral("Stopped"));
    // The first notice had a Cancel button and the second was shown without one, so nothing of the
    // question may remain.
    EXPECT_FALSE(notice()->showsCancel());
}

// Every widget a card host shows through its proxies, with its font at the
// size the host's scale draws it and its height on the screen.
static QList<QPair<QString, QSizeF>> shownWidgetSizes(QGraphicsItem *host)
{
    QList<QPair<QString, QSizeF>> sizes;
    for (QGraphicsItem *item : host->childItems()) {
        sizes << shownWidgetSizes(item);
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(item);
        if (!item->isVisible() || !proxy || !proxy->widget())
            continue;
        QList<QWidget *> widgets = proxy->widget()->findChildren<QWidget *>();
        // findChildren omits the embedded widget itself, so it is put in front of its descendants.
        widgets.prepend(proxy->widget());
        const qreal scale = proxy->sceneTransform().m22();
        for (QWidget *widget : widgets)
            if (widget->isVisible())
                sizes.append({QString::fromLatin1(widget->metaObject()->className()),
                              QSizeF(QFontInfo(widget->font()).pixelSize() * scale, widget->height() * scale)});
    }
    return sizes;
}

// The related-content, recommendation and settings cards shown through a
// change of display mode draw their widgets as cards built for the new
// screen do.
TEST_F(CardLayerTest, OtherCardsAfterADisplayModeChangeMatchFreshOnes)
{
    struct SheetReset
    {
        ~SheetReset() { qApp->setStyleSheet(QString()); }
    } resetSheet;
    writeTheme("style.qss", "QWidget { font-size: 15px; }\nQToolButton { padding: 4px; border: 1px solid #123456; }\n");
    const auto setScreen = [](const QSize &size) {
        setScaledScreen(size);
        ThemeHandler::instance()->applyStyleSheet();
    };
    const struct {
        const char *name;
        int key;
        // Each card has its own way onto the screen: a plain showCard, a call on its own control,
        // or a page to open. The function is given the control because showAt makes a new one each
        // time.
        std::function<void(CtxMainCardControl *)> show;
    } cards[] = {
        {"related content", CtxMainCardControl::RELATED_CONTENT_CARD,
         [](CtxMainCardControl *c) { c->showCard(CtxMainCardControl::RELATED_CONTENT_CARD, -2); }},
        {"recommendation", CtxMainCardControl::RECOMMENDATION_CARD,
         [](CtxMainCardControl *c) { c->recommendationControl()->showRecommendCard(); }},
        {"settings", CtxMainCardControl::SETTINGS_CARD,
         [](CtxMainCardControl *c) { c->showSettingsCard(CtxSettingsCard::AUDIO); }},
    };
    // Builds a new layer on each call, so a host returned earlier is no longer valid. The caller
    // takes its measurements first and then overwrites the pointer.
    const auto showAt = [&](const QSize &size, const auto &card) {
        setScreen(size);
        makeCardLayer();
        card.show(control.get());
        return control->cardView(card.key);
    };
    for (const auto &card : cards) {
        // The first pair is written with its type because that fixes the element type of the list;
        // the pairs after it could not be deduced from braces alone.
        for (const auto &change : {std::pair<QSize, QSize>{{1280, 720}, {1920, 1080}}, {{1920, 1080}, {3840, 2160}},
                                   {{1920, 1080}, {640, 480}}}) {
            const std::string name = std::string(card.name) + " " + std::to_string(change.first.height()) + " to " +
                                     std::to_string(change.second.height());
            QGraphicsWidget *host = showAt(change.second, card);
            const QList<QPair<QString, QSizeF>> fresh = shownWidgetSizes(host);
            const QSizeF freshSize = CtxBaseCardControl::shownRect(host).size();
            host = showAt(change.first, card);
            setScreen(change.second);
            control->updateGeometry();
            const QList<QPair<QString, QSizeF>> shown = shownWidgetSizes(host);
            ASSERT_EQ(shown.size(), fresh.size()) << name;
            for (int i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(shown[i].first, fresh[i].first) << name;
                // This width is the font size that shownWidgetSizes stored there, not the width of
                // a widget.
                EXPECT_NEAR(shown[i].second.width(), fresh[i].second.width(), 1) << name << " " << qPrintable(shown[i].first) << " font";
                EXPECT_NEAR(shown[i].second.height(), fresh[i].second.height(), 2) << name << " " << qPrintable(shown[i].first);
            }
            const QSizeF size = CtxBaseCardControl::shownRect(host).size();
            EXPECT_NEAR(size.width(), freshSize.width(), 2) << name;
            EXPECT_NEAR(size.height(), freshSize.height(), 2) << name;
        }
    }
}

// Cards not in view through a change of display mode are built anew once,
// at the new scale, and stay out of view.
TEST_F(CardLayerTest, HiddenCardsAreBuiltAnewOnceAndStayHidden)
{
    setScaledScreen(QSize(1920, 1080));
    makeCardLayer();
    const struct {
        const char *name;
        CtxBaseCardControl *control;
        // A function and not a pointer, because the rebuild replaces the card and the test needs
        // the current one both before and after it.
        std::function<QGraphicsWidget *()> card;
    } cards[] = {
        {"notification", control->notificationControl(), [&] { return control->notificationControl()->card(); }},
        {"recommendation", control->recommendationControl(),
         [&] { return control->recommendationControl()->pluginCard(); }},
        {"related content", control->relatedContentControl(),
         [&] { return control->relatedContentControl()->card(); }},
        {"settings", control->settingsControl(), [&] { return control->settingsControl()->card(); }},
    };
    // QPointer turns null when its object is deleted, which lets the last loop see that the old
    // cards are really gone.
    std::vector<QPointer<QGraphicsWidget>> before;
    for (const auto &card : cards)
        before.emplace_back(card.card());
    setScaledScreen(QSize(3840, 2160));
    for (size_t i = 0; i < std::size(cards); ++i) {
        SCOPED_TRACE(cards[i].name);
        // Returns true when the card had to be rebuilt. The second call below must return false,
        // otherwise each pass over the cards would build them again.
        EXPECT_TRUE(cards[i].control->rebuildCardsOutOfScale());
        QGraphicsWidget *rebuilt = cards[i].card();
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_NE(rebuilt, before[i].data());
        // The new card has to be attached to the existing host, which keeps its place in the scene
        // and in the stacking.
        EXPECT_EQ(rebuilt->parentItem(), cards[i].control->cardView());
        EXPECT_FALSE(cards[i].control->isShown());
        // Neither the control's own state nor the host may change to shown: rebuilding a hidden
        // card must not make it pop up.
        EXPECT_FALSE(cards[i].control->cardView()->isVisible());
        EXPECT_FALSE(cards[i].control->rebuildCardsOutOfScale()) << "built at the screen's scale";
        EXPECT_EQ(cards[i].card(), rebuilt);
    }
    // The old cards go from the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (size_t i = 0; i < std::size(cards); ++i)
        EXPECT_TRUE(before[i].isNull()) << cards[i].name;
}

// Cards built at 1920x1080 and shown on a smaller screen after a change of
// display mode: their text keeps the theme's floor (13 px, or the theme's own
// size where that is smaller) as a fresh build would, yet the cards still
// shrink in proportion where the floor allows.
TEST_F(CardLayerTest, ScaledCardTextKeepsTheThemeFloor)
{
    CardProgram programme("P", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    // Set before the cards are built, so that the build already respects the floor.
    ScreenGeometryUtils::setMinimumFontPixels(13);
    QGraphicsWidget *noticeHost = showProgrammeAndNoticeAtFullHd(&programme);
    const QRectF builtNotice = CtxBaseCardControl::shownRect(noticeHost);
    // Hosts and not cards, because the cards inside them may be replaced on each change of size.
    const QList<QGraphicsItem *> hosts{noticeHost, menuHost()};
    // Built at scale 1.5: each text's theme size is its built size / 1.5.
    QList<QList<QPair<QString, qreal>>> built;
    for (QGraphicsItem *host : hosts) {
        built << shownTextPixels(host);
        ASSERT_GE(built.last().size(), 3);
    }
    for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(1280, 720), QSize(3840, 2160)}) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        setScaledScreen(size);
        const qreal freshHeight = freshNoticeHeight();
        control->updateGeometry();
        ASSERT_TRUE(noticeUp()) << name;
        for (int h = 0; h < hosts.size(); ++h) {
            if (!hosts[h]->isVisible())
                continue; // no room for the programme card beside the notice
            const QList<QPair<QString, qreal>> shown = shownTextPixels(hosts[h]);
            ASSERT_EQ(shown.size(), built[h].size()) << name;
            for (int i = 0; i < shown.size(); ++i)
                EXPECT_GE(shown[i].second, qMin(13.0, built[h][i].second / 1.5) - 0.01)
                    << name << ": \"" << qPrintable(shown[i].first) << "\" built at " << built[h][i].second << " px";
        }
        const QRectF notice = CtxBaseCardControl::shownRect(noticeHost);
        // The notice is built anew for the screen, floor and all.
        EXPECT_NEAR(notice.height(), freshHeight, 1) << name;
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(notice)) << name;
    }
    setScaledScreen(QSize(1920, 1080));
    control->updateGeometry();
    // After the small screens the notice must be back at its first size. A floor applied on the
    // way down must not remain in it.
    EXPECT_EQ(CtxBaseCardControl::shownRect(noticeHost).size(), builtNotice.size()) << "back at its built size";
}

TEST(CardPlacement, NoticeGoesAboveTheMediaCardElseBesideElseNowhere)
{
    struct Case
    {
        const char *name;
        // The media card's present rectangle. In "room above" the notice keeps its left edge at
        // 760 and goes to 232 - 8 - 200 = 24. In "just room above" a height of 216 gives 232 - 8 -
        // 216 = 8, exactly the margin, and still counts as room.
        QRectF media;
        QSizeF notice;
        QSizeF screen;
        // False when neither stacking nor standing side by side fits. In "no room" a stack needs 8
        // + 253 + 8 + 253 = 522 of 480 px, the left side would start at 300 - 8 - 320 = -28, and
        // the right side would end at 628 + 320 = 948 of 640 px.
        bool placed;
        // Differs from the present position when the card has to make room. A notice 300 high goes
        // to the top margin of 8 and pushes the card to 8 + 300 + 8 = 316. Its lower edge is then
        // 316 + 380 = 696, still inside 720 px.
        QPointF mediaAt;
        // A narrower notice lines up with the card's right edge: 760 + 480 - 300 = 940. Beside the
        // card it shares the top edge, on the left at 760 - 8 - 480 = 272 where that fits,
        // otherwise on the right at 40 + 480 + 8 = 528.
        QPointF noticeAt;
    };
    const Case cases[] = {
        {"room above", QRectF(760, 232, 480, 380), QSizeF(480, 200), QSizeF(1280, 720), true, {760, 232}, {760, 24}},
        {"just room above", QRectF(760, 232, 480, 380), QSizeF(480, 216), QSizeF(1280, 720), true, {760, 232},
         {760, 8}},
        {"card moves down", QRectF(760, 232, 480, 380), QSizeF(480, 300), QSizeF(1280, 720), true, {760, 316},
         {760, 8}},
        {"narrower notice keeps the right edge", QRectF(760, 300, 480, 380), QSizeF(300, 100), QSizeF(1280, 720),
         true, {760, 300}, {940, 192}},
        {"beside, on the left", QRectF(760, 232, 480, 380), QSizeF(480, 380), QSizeF(1280, 720), true, {760, 232},
         {272, 232}},
        {"beside, on the right", QRectF(40, 170, 480, 380), QSizeF(480, 380), QSizeF(1280, 720), true, {40, 170},
         {528, 170}},
        {"no room", QRectF(300, 113, 320, 253), QSizeF(320, 253), QSizeF(640, 480), false, {}, {}},
        {"notice taller than the screen", QRectF(0, 0, 100, 100), QSizeF(100, 500), QSizeF(1280, 480), false, {},
         {}},
    };
    for (const Case &c : cases) {
        QPointF mediaAt, noticeAt;
        ASSERT_EQ(CtxMainCardControl::stackedPlaces(c.media, c.notice, c.screen, 8, &mediaAt, &noticeAt), c.placed)
            << c.name;
        // Without a placement the two output points have no expected value, so they are not
        // compared.
        if (!c.placed)
            continue;
        EXPECT_EQ(mediaAt, c.mediaAt) << c.name;
        EXPECT_EQ(noticeAt, c.noticeAt) << c.name;
        EXPECT_FALSE(QRectF(mediaAt, c.media.size()).intersects(QRectF(noticeAt, c.notice))) << c.name;
    }
}

// ---- Notifiers ----

// The title is the broadcaster's: a picture named in it is not read.
TEST_F(CardLayerTest, ReminderShowsAHostileTitleLiterally)
{
    control->configurationUpdated(configs.configs);
    // Markup with a picture, a link, ready-made entities, control characters and a very long run
    // of brackets. Each must come out as the same characters: the entity string, for instance, may
    // not turn into a tag in italics.
    const QString titles[] = {
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("<a href=\"http://127.0.0.1:1/\">x</a>"),
        QStringLiteral("&lt;i&gt;"),
        QStringLiteral("A") + QChar(0x01) + QChar(0x1b) + QStringLiteral("B"),
        QString(4096, QLatin1Char('<')),
    };
    for (const QString &title : titles) {
        CardProgram programme(title, QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
        reminder->notifyReminderEvent(&programme);
        ASSERT_TRUE(noticeUp());
        // Read from the underlying text item. If the title were parsed as rich text, tags would
        // vanish from the plain text and the comparison would fail.
        EXPECT_EQ(notice()->headingText()->textItem()->toPlainText(), title);
        EXPECT_EQ(notice()->messageBrowser()->toPlainText(),
                  text("CtxMainCardControl", "reminder.starts%1").arg(title));
        // Ends the notice as its timer would, so that the next title gets a notice of its own.
        control->notificationControl()->slot_timeout();
    }
}

TEST_F(CardLayerTest, ReminderShowsForOneMinute)
{
    control->configurationUpdated(configs.configs);
    CardProgram programme("T", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(3600));
    reminder->notifyReminderEvent(&programme);
    ASSERT_TRUE(noticeUp());
    EXPECT_EQ(notice()->titleText()->text(), text("CtxMainCardControl", "reminder.title"));
    EXPECT_NE(notice()->titleText()->text(), QStringLiteral("reminder.title")) << "an English text exists";
    EXPECT_EQ(notice()->headingText()->text(), QStringLiteral("T"));
    EXPECT_EQ(notice()->messageBrowser()->toPlainText(),
              text("CtxMainCardControl", "reminder.starts%1").arg(QStringLiteral("T")));
    // A reminder informs and asks nothing, so it has neither buttons nor the icon that recorder
    // errors carry.
    EXPECT_FALSE(notice()->showsIcon() || notice()->showsOk() || notice()->showsCancel());
    QTimer *timer = control->notificationControl()->timer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 60000);
    // Calls the timer's slot directly, so the test need not wait the 60000 ms.
    control->notificationControl()->slot_timeout();
    EXPECT_FALSE(control->notificationControl()->isShown());

    // An event without a programme must be ignored, since there is no title to show.
    reminder->notifyReminderEvent(nullptr);
    EXPECT_FALSE(control->notificationControl()->isShown());
}

TEST_F(CardLayerTest, RecorderErrorShowsWithTheAlertIconEvenWithNoCardUp)
{
    control->configurationUpdated(configs.configs);
    // Makes sure no card is up beforehand: an error has to appear on its own and not depend on a
    // card already being shown.
    ASSERT_FALSE(control->isCardVisible());
    recorder->notifyError("Recorder", "Disk", "The disk is full");
    ASSERT_TRUE(noticeUp());
    EXPECT_TRUE(notice()->showsIcon());
    EXPECT_EQ(notice()->headingText()->text(), QStringLiteral("Disk"));
}

TEST_F(CardLayerTest, StatisticsBecomeIndicatorValues)
{
    control->configurationUpdated(configs.configs);
    QSignalSpy indicators(control.get(), &CtxMainCardControl::signal_updateIndicators);
    statistics->notifyStatisticsUpdate(610000, 8, true, 66, 90);
    ASSERT_EQ(indicators.count(), 1);
    // Of the five statistics values three are passed on, in a new order. From 610000, 8, true, 66,
    // 90 come 66, 90 and then the flag; the first two are dropped.
    EXPECT_EQ(indicators.at(0), (QList<QVariant>{66, 90, true}));
}

TEST_F(CardLayerTest, RepeatedConfigurationConnectsOnceAndKeepsTheRecorder)
{
    control->configurationUpdated(configs.configs);
    // The second call passes the same notifiers again. It must neither connect them twice nor lose
    // the recorder.
    control->configurationUpdated(configs.configs);
    EXPECT_EQ(recorder->errorReceivers(), 1);
    EXPECT_EQ(statistics->updateReceivers(), 1);
    EXPECT_EQ(reminder->reminderReceivers(), 1);
    EXPECT_TRUE(control->hasRecorder());
    EXPECT_TRUE(control->hasBroadcast());
    EXPECT_EQ(control->recorderNotifier(), recorder);
    QGraphicsWidget *card = CtxCardFactory::createProgramMenuCard(control.get(), menuHost());
    // The recorder is still known after the second pass, so a card built now gets the record
    // button, id 20.
    EXPECT_TRUE(buttonIds(card).contains(20));
}

TEST_F(CardLayerTest, FlagsFollowTheLatestConfiguration)
{
    addSocialMedia();
    control->configurationUpdated(configs.configs);
    EXPECT_TRUE(control->hasSocialMedia());
    // This configuration holds just the settings plugin. The flags have to be worked out anew from
    // it, as flags that only accumulate would keep offering buttons for plugins that are gone.
    control->configurationUpdated({settings});
    EXPECT_FALSE(control->hasSocialMedia());
    EXPECT_FALSE(control->hasBroadcast());
    EXPECT_FALSE(control->hasRecorder());
}

// ---- Card buttons ----

TEST_F(CardLayerTest, RecordButtonChoosesTheAction)
{
    control->configurationUpdated(configs.configs);
    CardProgram recorded("R", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(600));
    recorded.recorded = true;
    CardProgram fresh("F", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(600));
    struct Case
    {
        const char *name;
        MediaList *list;
        MediaObject *object;
        int type;
    };
    const Case cases[] = {
        {"recorded programme", &service, &recorded, Action::STOP_RECORDING},
        {"unrecorded programme", &service, &fresh, Action::RECORD},
        {"no programme", &service, nullptr, Action::SHOW_TIMED_RECORDING},
    };
    // The card is built after configurationUpdated, because without a recorder it would have no
    // button 20 to press.
    QGraphicsWidget *card = CtxCardFactory::createProgramMenuCard(control.get(), menuHost());
    ButtonBase *record = buttonOf(card, 20);
    ASSERT_NE(record, nullptr);
    for (const Case &c : cases) {
        QSignalSpy actions(control.get(), &CtxMainCardControl::signal_handleAction);
        // Calls the slot directly so that the list and object can be chosen per case. With no
        // programme there is nothing to record at once, so the action opens the timed recording
        // instead.
        control->slot_buttonClicked(record, c.list, c.object);
        ASSERT_EQ(actions.count(), 1) << c.name;
        // The action arrives as a bare pointer and the test takes it over, so that it is deleted
        // at the end of the pass.
        std::unique_ptr<Action> action(actions.at(0).at(0).value<Action *>());
        EXPECT_EQ(action->type(), c.type) << c.name;
        EXPECT_EQ(action->origin(), control.get()) << c.name;
        // The object is null in the last case, and the action has to carry that on unchanged.
        EXPECT_EQ(action->mediaObject(), c.object) << c.name;
        EXPECT_EQ(action->mediaList(), c.list) << c.name;
    }
}

TEST_F(CardLayerTest, RecordButtonWithoutBroadcastDoesNothing)
{
    QGraphicsWidget host;
    CardProgram fresh("F", QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(600));
    ButtonBase *record = ViewBarButtonFactory::createButton(20, &host);
    QSignalSpy actions(control.get(), &CtxMainCardControl::signal_handleAction);
    control->slot_buttonClicked(record, &service, &fresh);
    // This broadcast plugin has a statistics notifier but no recorder, so hasBroadcast alone must
    // not be enough to start a recording.
    control->configurationUpdated({configs.add(1, {new NtfBroadcastStatistics})});
    control->slot_buttonClicked(record, &service, &fresh);
    EXPECT_EQ(actions.count(), 0) << "no broadcast, then broadcast without a recorder";
}

TEST_F(CardLayerTest, RecordingButtonsBecomeActions)
{
    orvane_test::FakeRecording item(1, QDateTime::currentDateTimeUtc());
    CardObject recording;
    // The attached item makes this object count as a recording. The clip below has none, and the
    // delete and play buttons tell the two apart by it.
    recording.setItem(&item);
    CardObject clip;
    QGraphicsWidget host;
    struct Case
    {
        const char *name;
        int button;
        // Whether a recorder is configured. Stopping needs one, while playing a recording works
        // without it.
        bool withRecorder;
        MediaObject *object;
        // Stop and remove scheduling accept an object without a recording item, but delete and
        // play do not. All three of stop, remove and delete end in the same STOP_RECORDING action.
        int type; // 0: nothing
    };
    const Case cases[] = {
        {"stop recording", 21, true, &clip, Action::STOP_RECORDING},
        {"remove scheduling", 36, true, &clip, Action::STOP_RECORDING},
        {"stop recording, no recorder", 21, false, &clip, 0},
        {"remove scheduling, no object", 36, true, nullptr, 0},
        {"delete a recording", 28, true, &recording, Action::STOP_RECORDING},
        {"delete a clip", 28, true, &clip, 0},
        {"play a recording", 29, false, &recording, Action::PLAY},
        {"play a clip", 29, true, &clip, 0},
    };
    for (const Case &c : cases) {
        CtxMainCardControl main;
        main.init(false);
        ConfigSet set;
        // The broadcast plugin is present in all cases, so those without a recorder fail for want
        // of the recorder and not of the plugin.
        set.add(1, {});
        if (c.withRecorder)
            set.add(1, {new FakeRecorderNtf});
        main.configurationUpdated(set.configs);
        ButtonBase *button = ViewBarButtonFactory::createButton(c.button, &host);
        QSignalSpy actions(&main, &CtxMainCardControl::signal_handleAction);
        QSignalSpy state(&main, &CtxMainCardControl::signal_cardVisibilityStateChanged);
        // Notes how many visibility signals had been sent when the action went out. It starts at
        // -1, which the check for at least 1 below cannot mistake for a valid count.
        int hiddenBeforeAction = -1;
        QObject::connect(&main, &CtxMainCardControl::signal_handleAction, [&] { hiddenBeforeAction = state.count(); });
        main.slot_buttonClicked(button, &service, c.object);
        if (c.type == 0) {
            EXPECT_EQ(actions.count(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(actions.count(), 1) << c.name;
        std::unique_ptr<Action> action(actions.at(0).at(0).value<Action *>());
        EXPECT_EQ(action->type(), c.type) << c.name;
        EXPECT_EQ(action->origin(), &main) << c.name;
        EXPECT_EQ(action->mediaObject(), c.object) << c.name;
        EXPECT_EQ(action->mediaList(), &service) << c.name;
        // The order matters to whoever handles the action: the card must already be out of the way
        // when, for instance, playback begins.
        EXPECT_GE(hiddenBeforeAction, 1) << c.name << ": the cards are hidden first";
    }
}

TEST_F(CardLayerTest, ExtrasAndEditNeedListAndObject)
{
    QGraphicsWidget host;
    CardObject clip;
    ButtonBase *extras = ViewBarButtonFactory::createButton(10, &host);
    ButtonBase *edit = ViewBarButtonFactory::createButton(41, &host);
    QSignalSpy extrasSpy(control.get(), &CtxMainCardControl::signal_extrasButtonPressed);
    QSignalSpy editSpy(control.get(), &CtxMainCardControl::signal_editRecordingButtonPressed);
    // Three incomplete calls: a list without an object, an object without a list, and no button at
    // all. None of them may send a signal or fail.
    control->slot_buttonClicked(extras, &service, nullptr);
    control->slot_buttonClicked(edit, nullptr, &clip);
    control->slot_buttonClicked(nullptr, &service, &clip);
    EXPECT_EQ(extrasSpy.count() + editSpy.count(), 0);
    // The same buttons with both parts present, which shows that the silence above came from the
    // missing arguments and not from unknown ids.
    control->slot_buttonClicked(extras, &service, &clip);
    control->slot_buttonClicked(edit, &service, &clip);
    EXPECT_EQ(extrasSpy.count(), 1);
    EXPECT_EQ(editSpy.count(), 1);
}

TEST(CardPlacement, CardGoesRightOfTheCellWhenItFitsElseLeftCentredVertically)
{
    struct Case
    {
        // The cell in table coordinates, so 40 is added to get its place in the view. On the right
        // the card starts at the cell's end: 200 + 40 = 240. On the left it ends at the cell's
        // start: 900 + 40 - 400 = 540.
        QRectF cell;
        // The vertical value is the same in every row because the card is centred in the view and
        // not on the cell: (720 - 300) / 2 = 210.
        QPoint expected;
    };
    // View 1280 x 720, card 400 x 300, table indented by 40: 1200 px of room.
    const Case cases[] = {
        {QRectF(0, 100, 200, 50), QPoint(240, 210)},   // 200 + 400 < 1200: right, after the margin
        {QRectF(600, 0, 199, 50), QPoint(839, 210)},   // 799 + 400 = 1199: still fits
        {QRectF(600, 0, 200, 50), QPoint(240, 210)},   // 800 + 400 = 1200: no room, left of the cell
        {QRectF(900, 400, 300, 90), QPoint(540, 210)}, // the cell's own height does not matter
        {QRectF(0, 100, 1000, 50), QPoint(40, 210)},   // no room either side: on screen, over the cell
        {QRectF(100, 100, 1150, 50), QPoint(40, 210)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CtxMainCardControl::cardPosBeside(c.cell, QSizeF(400, 300), QSizeF(1280, 720), 40), c.expected)
            << c.cell.x() << "," << c.cell.width();
    // A card larger than the view starts at its edge.
    EXPECT_EQ(CtxMainCardControl::cardPosBeside(QRectF(0, 0, 100, 50), QSizeF(700, 900), QSizeF(640, 480), 40),
              QPoint(0, 0));
}
