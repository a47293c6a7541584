/*
 * Runs the TV programme guide screen: one graphics scene holds the guide grid, the card hosts and
 * the time selector, and their signals arrive at slots here. An incoming action goes to the card
 * control, then to the selector or the grid, and what is left becomes a guide step; requests to
 * the outside leave through signal_handleAction. init() builds the selector and fills the scene,
 * so it comes before start(), which with stop() brackets each showing. Programme searches go to a
 * find notifier and are answered later, so two counters decide which answers still matter.
 */
#include "orvanetv/esg_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/ctx_card_factory.h"
#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/esg_view.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/log.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/time_selector_view.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>

namespace {

constexpr int servicesGroupType = 513;
constexpr int streamingConfiguration = 2;
constexpr int bridgeConfiguration = 6;
// The card's own hide timer: the programme card goes after a long time.
constexpr int programCardTimeout = -1;
// Key of the card host on which setupCards() builds the programme's menu and info cards, and which
// slot_showProgramInfoCard() measures, places and shows.
constexpr int programCardKey = 4;

} // namespace

ESGViewControl::ESGViewControl(QObject *parent)
    : AbstractViewControl(parent)
    , guideView(new ESGView)
    , scene(new QGraphicsScene)
    , cardControl(new CtxMainCardControl)
    , swipeRecognizer(new SwipeGestureRecognizer(this))
{
    setObjectName(QStringLiteral("orvane-program-guide-view-control"));
    // Without an index, adding and moving items costs no index upkeep; the scene finds items by a
    // linear search instead.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    guideProperties = ThemeHandler::instance()->getProperties(QStringLiteral("esg.properties"));
    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    compositeRendering = general->getInt("composite_rendering", 0) != 0;
}

ESGViewControl::~ESGViewControl()
{
    // The recognizer is a child of this object and outlives this body, while the guide is deleted
    // below, so the filter and the connections between them are undone first.
    guideView->removeEventFilter(swipeRecognizer);
    disconnect(swipeRecognizer, nullptr, guideView, nullptr);
    setFindNotifier(nullptr);
    // The scene would delete its items: take the ones owned here first.
    if (timeSelector && timeSelector->scene())
        scene->removeItem(timeSelector);
    if (guideView->scene())
        scene->removeItem(guideView);
    // Same keys as in init(): a host added there has to be taken out here before the card control
    // and the scene are deleted.
    for (int key : {programCardKey, 2, 1}) {
        if (QGraphicsItem *host = cardHost(key); host && host->scene() == scene)
            scene->removeItem(host);
    }
    delete timeSelector;
    delete guideView;
    delete cardControl;
    delete scene;
}

void ESGViewControl::init()
{
    timeSelector = new TimeSelectorView;
    // The card control is initialised before setupCards() and the loop below ask it for card
    // hosts.
    cardControl->init(compositeRendering);
    setupCards();
    scene->addItem(guideView);
    for (int key : {programCardKey, 2, 1}) {
        if (QGraphicsItem *host = cardHost(key))
            scene->addItem(host);
    }
    scene->addItem(timeSelector);

    connect(guideView, &ESGView::signal_play, this, &ESGViewControl::slot_play);
    connect(guideView, &ESGView::signal_backButtonClicked, this, &ESGViewControl::slot_backButtonClicked);
    connect(guideView, &ESGView::signal_showProgramInfoCard, this, &ESGViewControl::slot_showProgramInfoCard);
    connect(guideView, &ESGView::signal_hideProgramInfoCard, this, &ESGViewControl::slot_hideProgramInfoCard);
    connect(guideView, &ESGView::signal_showTimeSelector, this, &ESGViewControl::slot_showTimeSelector);
    connect(guideView, &ESGView::signal_primeTimeDateChanged, this, &ESGViewControl::slot_primeTimeDateChanged);
    connect(guideView, &ESGView::signal_newFind, this, &ESGViewControl::slot_newFind);
    connect(guideView, &ESGView::signal_previousFindClicked, this, &ESGViewControl::slot_previousFind);
    connect(guideView, &ESGView::signal_nextFindClicked, this, &ESGViewControl::slot_nextFind);
    connect(guideView, &ESGView::signal_closeFindClicked, this, &ESGViewControl::slot_closeFind);
    connect(timeSelector, &TimeSelectorView::signal_timeSelected, this, &ESGViewControl::slot_timeSelected);
    connect(cardControl, &CtxMainCardControl::signal_extrasButtonPressed, this,
            &ESGViewControl::slot_menucard_extras_btn_pressed);
    connect(cardControl, &CtxMainCardControl::signal_cardVisibilityStateChanged, this,
            &ESGViewControl::slot_controlCardVisibilityStateChanged);
    connect(cardControl, &CtxMainCardControl::signal_handleAction, this, &ESGViewControl::slot_actionReceived);
    // When this signal arrives the menu and info cards are built again on the programme card's
    // host.
    connect(cardControl, &CtxMainCardControl::signal_mediaCardsOutOfScale, this, &ESGViewControl::setupCards);

    guideView->showCurrentService();
    guideView->showCurrentProgram();
    guideView->installEventFilter(swipeRecognizer);
    connect(swipeRecognizer, &SwipeGestureRecognizer::signal_swipeTriggered, guideView, &ESGView::slot_swipeEvent);
    timeSelector->createWidgets();
    timeSelector->loadTheme();
}

QGraphicsItem *ESGViewControl::cardHost(int key) const { return cardControl->cardView(key); }

// Builds a new menu card and info card on the programme card's host and hands both to the card
// control. Runs from init(), after every configuration update and on signal_mediaCardsOutOfScale.
void ESGViewControl::setupCards()
{
    QGraphicsWidget *host = cardControl->cardView(programCardKey);
    QGraphicsWidget *menu = CtxCardFactory::createProgramMenuCard(cardControl, host);
    QGraphicsWidget *info = CtxCardFactory::createProgramInfoCard(cardControl, host);
    cardControl->setMenuCard(menu, false);
    cardControl->setInfoCard(info, false);
}

bool ESGViewControl::cardVisible() const { return cardControl->isCardVisible(); }

bool ESGViewControl::cardShown() const { return cardControl->isCardShown(); }

void ESGViewControl::hideAllCards() { cardControl->hideAllCards(); }

// Picks the services group out of the list for the guide and for card navigation, then passes the
// whole list to the card control. With a null list, or one without a services group, the services
// set earlier stay in use; if several groups have the type, the last one counts.
void ESGViewControl::setMediaListGroup(QList<MediaListGroup *> *groups)
{
    if (groups) {
        for (MediaListGroup *group : *groups) {
            if (group && group->getObjectType() == servicesGroupType)
                services = qobject_cast<OvServices *>(group);
        }
    }
    if (services) {
        guideView->setServices(services);
        cardControl->setNavigationGroup(services);
    }
    QList<MediaList *> lists;
    if (groups) {
        for (MediaListGroup *group : *groups)
            lists << group;
    }
    cardControl->setMediaListGroup(lists);
}

void ESGViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    ORVANE_DEBUG("configurationUpdated()");
    // Several bridge configurations come (the handler's own, the updater's,
    // the settings'); only one holds the find notifier.
    NtfBroadcastFind *found = nullptr;
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration)
            continue;
        // Each streaming configuration just raises the flag, while for bridge configurations the
        // first find notifier met wins: the break ends only the inner loop, and the test on found
        // keeps later bridges from replacing it.
        if (configuration->getType() == streamingConfiguration) {
            streamingAvailable = true;
            guideView->setStreamingAvailable(true);
        } else if (configuration->getType() == bridgeConfiguration && !found) {
            for (AbstractNotifier *notifier : *configuration->getNotifiers()) {
                if (notifier && notifier->typeId() == NtfBroadcastFind::TYPE_ID) {
                    found = qobject_cast<NtfBroadcastFind *>(notifier);
                    break;
                }
            }
        }
    }
    // Called even when nothing was found: a null here disconnects the former notifier, and
    // slot_newFind() then sends no requests.
    setFindNotifier(found);
    QList<AbstractPluginCfgObject *> plain;
    for (BasePluginCfgObject *configuration : configurations)
        plain << configuration;
    cardControl->configurationUpdated(plain);
    setupCards();
}

// Connected once per notifier: a second configuration update must not
// double every request and answer.
void ESGViewControl::setFindNotifier(NtfBroadcastFind *notifier)
{
    // The same notifier again keeps its connections and also its counters, so a search under way
    // survives a configuration update.
    if (notifier == findNotifier)
        return;
    if (findNotifier) {
        disconnect(this, &ESGViewControl::signal_newProgramsFind, findNotifier, &NtfBroadcastFind::slot_findPrograms);
        disconnect(findNotifier, &NtfBroadcastFind::signal_programsFound, this, &ESGViewControl::slot_programsFound);
    }
    findNotifier = notifier;
    // Answers of the old notifier will not come.
    pendingFinds = 0;
    staleFinds = 0;
    if (!notifier)
        return;
    // Both directions are queued, so slot_newFind() returns before the search starts and answers
    // come in through the event loop. Queued arguments are copied, which needs their types to be
    // known to Qt's meta-type system.
    connect(this, &ESGViewControl::signal_newProgramsFind, notifier, &NtfBroadcastFind::slot_findPrograms,
            Qt::QueuedConnection);
    connect(notifier, &NtfBroadcastFind::signal_programsFound, this, &ESGViewControl::slot_programsFound,
            Qt::QueuedConnection);
}

// Shows the guide in the given view, which may be null. Coming back from the extras keeps the
// scroll column the user left; any other start goes to the current service and programme and sets
// the time to now.
void ESGViewControl::start(QGraphicsView *view, bool)
{
    fullScreenView = view;
    // Shown before the focus is set, because a hidden graphics item gets no immediate input focus.
    guideView->show();
    guideView->setFocus(Qt::OtherFocusReason);
    if (view) {
        view->setScene(scene);
        view->setSceneRect(guideView->geometry());
        view->viewport()->update();
    }
    guideView->update();
    // The guide covers the screen: the window's mask of live TV's overlays
    // must not cut it.
    if (auto *fullScreen = qobject_cast<FullScreenView *>(view))
        fullScreen->slot_handleMask(true);
    guideView->restoreFocusedCell();
    // stop() leaves an open selector as it is, so it is closed here; setInteractive(true) below
    // then lifts the lock that slot_showTimeSelector() put on the grid.
    if (timeSelector && timeSelector->isVisible())
        timeSelector->hide();
    guideView->refreshAllRows();
    guideView->clearSelections();
    guideView->setInteractive(true);
    if (returningFromExtras) {
        guideView->restoreScrollColumn();
    } else {
        guideView->showCurrentService();
        guideView->showCurrentProgram();
        if (timeSelector)
            timeSelector->resetToNow();
        guideView->setSelectedTime(ModelClock::now());
        // The block of now puts the focus at the page's first column; the
        // service on air is the one to start from.
        guideView->focusCurrentService();
    }
    slot_hideProgramInfoCard();
    // Cleared last, since the branch above reads it; it holds for one return only.
    returningFromExtras = false;
}

// Clearing the pending service does not stop the timer started by slot_play(); when that fires it
// finds no service and merely hides the cards again.
void ESGViewControl::stop()
{
    // A play still waiting for the cards to go is dropped with the guide.
    pendingService = nullptr;
    hideAllCards();
    // Hidden, the guide's clock and timers rest until the next start.
    guideView->hide();
}

// Drops the services from the guide and the cards, together with a waiting play and the find
// results, so nothing here still refers to the old lists. setMediaListGroup() fills the guide
// again.
void ESGViewControl::reset(bool)
{
    guideView->reset();
    cardControl->setCurrentObject(nullptr, nullptr);
    cardControl->setNavigationGroup(nullptr);
    services = nullptr;
    pendingService = nullptr;
    findResults.clear();
    matchIndex = -1;
}

void ESGViewControl::resize(int width, int height)
{
    guideView->setViewSize(width, height);
    scene->setSceneRect(0, 0, width, height);
    cardControl->followScale();
}

// Offers the action to one consumer after another. A consumer marks it as used by setting its type
// to NO_ACTION, so the type is tested again after each hand-over.
void ESGViewControl::handleAction(Action *action)
{
    if (!action || action->type() == Action::NO_ACTION)
        return;
    cardControl->handleAction(action);
    if (action->type() == Action::NO_ACTION)
        return;
    // Read before the action is passed on: if the selector closes itself on this action, the grid
    // still must not act on the same key press.
    const bool selectorOpen = timeSelector && timeSelector->isVisible();
    if (selectorOpen) {
        timeSelector->handleAction(action);
    } else {
        guideView->handleAction(action, cardVisible());
    }
    // These two are used up at this point and go no further.
    if (action->type() == Action::SHOW_MMG || action->type() == Action::SHOW_SETTINGS) {
        action->setType(Action::NO_ACTION);
        return;
    }
    // While the selector is up the grid takes no input.
    if (selectorOpen || action->type() == Action::NO_ACTION)
        return;
    handleOwnAction(action);
}

// The first switch sorts out the types the guide knows; others return false with the action
// unchanged. The second one carries the step out.
bool ESGViewControl::handleOwnAction(Action *action)
{
    // Kept in a local because the action's own type is overwritten before the second switch and
    // moveFocus() need it.
    const int type = action->type();
    switch (type) {
    case Action::ACTION1:
    case Action::ACTION2:
    case Action::ACTION3:
    case Action::ACTION4:
    case Action::BACK:
    case Action::UP:
    case Action::DOWN:
    case Action::LEFT:
    case Action::RIGHT:
    case Action::NEXT_CHANNEL:
    case Action::PREV_CHANNEL:
    case Action::NEXT_GROUP:
    case Action::PREV_GROUP:
    case Action::ENTER:
        break;
    default:
        return false;
    }
    action->setType(Action::NO_ACTION);
    // An action that this object sent itself is marked as used but has no effect.
    if (action->origin() == this)
        return true;
    switch (type) {
    case Action::ACTION1:
        guideView->clickSelectTimeButton();
        break;
    case Action::ACTION2:
        guideView->clickListViewButton();
        break;
    case Action::ACTION3:
        guideView->openFind();
        break;
    case Action::ACTION4:
        guideView->playFocusedService();
        break;
    // With a card open, BACK closes only the card; it takes another BACK to press the guide's back
    // button.
    case Action::BACK:
        if (cardVisible())
            slot_hideProgramInfoCard();
        else
            guideView->clickBackButton();
        break;
    case Action::ENTER:
        guideView->showFocusedProgramInfo();
        break;
    default:
        guideView->moveFocus(type);
        break;
    }
    return true;
}

void ESGViewControl::emitAction(int type, MediaObject *object)
{
    auto *action = new Action(this, type);
    if (object)
        action->setMediaObject(object);
    emit signal_handleAction(action);
}

// Hides the cards first and sends PLAY 500 ms later. A second call in that time replaces the
// service: with plays at 0 and 200 ms, the timer at 500 ms plays the second service and clears it,
// and the one at 700 ms finds nothing to play.
void ESGViewControl::slot_play(OvService *service)
{
    QTimer::singleShot(500, this, &ESGViewControl::slot_esgCardControlHideTimeOut);
    hideAllCards();
    pendingService = service;
}

void ESGViewControl::slot_esgCardControlHideTimeOut()
{
    // A service the guide update took away in the meantime plays nothing.
    if (pendingService) {
        ORVANE_DEBUG("guide plays %s", qPrintable(pendingService->getTitle()));
        emitAction(Action::PLAY, pendingService);
    }
    pendingService = nullptr;
    hideAllCards();
}

void ESGViewControl::slot_backButtonClicked()
{
    // Otherwise the timer of slot_play() could still send PLAY after the guide was closed.
    pendingService = nullptr;
    hideAllCards();
    returningFromExtras = false;
    emitAction(Action::CLOSE_VIEW);
}

void ESGViewControl::slot_menucard_extras_btn_pressed(MediaList *, MediaObject *object)
{
    // Set before the action goes out, so that start() finds it however soon the guide is shown
    // again.
    returningFromExtras = true;
    emitAction(Action::SHOW_EXTRAS, object);
}

void ESGViewControl::slot_actionReceived(Action *action) { emit signal_handleAction(action); }

void ESGViewControl::slot_showProgramInfoCard(OvService *service, OvProgram *program, QRectF rect)
{
    // The card gets its objects before its size is read for the placing below.
    cardControl->setCurrentObject(service, program);
    QGraphicsWidget *host = cardControl->cardView(programCardKey);
    if (!host)
        return;
    const QPoint at =
        CtxMainCardControl::cardPosBeside(rect, CtxBaseCardControl::shownRect(host).size(), guideView->size(),
                                            guideView->gridLeft());
    guideView->resetScroller();
    cardControl->setCardPos(at.x(), at.y());
    cardControl->setCurrentObject(service, program);
    cardControl->showCard(programCardKey, programCardTimeout);
    ORVANE_DEBUG("programme card for %s at %d,%d", program ? qPrintable(program->getTitle()) : "none", at.x(), at.y());
    // Comes after showCard(), because applyBlur() asks the card control whether a card is shown.
    applyBlur();
}

void ESGViewControl::slot_hideProgramInfoCard()
{
    ORVANE_DEBUG("[ESGViewControl::slot_hideProgramInfoCard]");
    if (cardVisible()) {
        hideAllCards();
        applyBlur();
    }
}

void ESGViewControl::slot_controlCardVisibilityStateChanged()
{
    if (!cardShown())
        guideView->setButtonsEnabled(true);
}

// Works the blur out from the present state instead of being told on or off, so callers change the
// selector or the cards first and call it afterwards. Without the property the blur stays off.
void ESGViewControl::applyBlur()
{
    const bool selectorUp = timeSelector && timeSelector->isVisible();
    guideView->setBlurred(guideProperties->getInt("enable-blur-effect", 0) != 0 && (selectorUp || cardShown()));
}

// Works as a toggle: a call while the selector is open closes it and gives input back to the grid.
void ESGViewControl::slot_showTimeSelector()
{
    ORVANE_DEBUG("ESGViewControl::slot_showTimeSelector()");
    if (timeSelector->isVisible()) {
        timeSelector->hide();
        guideView->setInteractive(true);
        applyBlur();
        return;
    }
    if (services)
        services->clearProgramSelections();
    hideAllCards();
    const QSizeF view = guideView->size();
    const QSizeF selector = timeSelector->size();
    // Centres the selector: a 600 by 400 selector in a 1920 by 1080 guide lands at 960 - 300 = 660
    // and 540 - 200 = 340.
    timeSelector->setPos(view.width() * 0.5 - selector.width() * 0.5, view.height() * 0.5 - selector.height() * 0.5);
    // Its hours and days start from now, not from when it was built: a
    // guide open across 06:00 would offer the 03:00 item as the current one.
    timeSelector->resetToNow();
    timeSelector->show();
    guideView->setInteractive(false);
    applyBlur();
}

void ESGViewControl::slot_timeSelected(bool accepted)
{
    // A refused selection leaves the guide's time alone; the selector closes and the grid is
    // unlocked either way.
    if (accepted) {
        ORVANE_DEBUG("time selected %s", qPrintable(timeSelector->selectedTime().toString(Qt::ISODate)));
        guideView->setSelectedTime(timeSelector->selectedTime());
    }
    timeSelector->hide();
    guideView->setInteractive(true);
    applyBlur();
}

void ESGViewControl::slot_primeTimeDateChanged()
{
    if (timeSelector)
        timeSelector->resetToNow();
}

// Leaves out programmes deleted since the search. Only the copy gets shorter: findResults keeps
// its empty entries, so matchIndex still points at the same match.
QList<OvProgram *> ESGViewControl::liveFindResults() const
{
    QList<OvProgram *> live;
    for (const QPointer<OvProgram> &program : findResults) {
        if (program)
            live << program.data();
    }
    return live;
}

void ESGViewControl::slot_newFind(QString text)
{
    // The old marks are removed while the old results are still known, hence before the list is
    // cleared.
    guideView->markFindResults(liveFindResults(), QString(), false);
    findResults.clear();
    matchIndex = -1;
    // Without a search service nothing is asked, so no answer is awaited.
    if (!findNotifier)
        return;
    // Counts requests without an answer; the counting relies on one answer for each request.
    ++pendingFinds;
    emit signal_newProgramsFind(text);
}

void ESGViewControl::slot_programsFound(QList<OvProgram *> programs, QString text)
{
    // Answers to searches from before the find bar was closed come first and are dropped, even if
    // the bar is open again with a new search.
    if (staleFinds > 0) {
        --staleFinds;
        return;
    }
    if (!guideView->findBarWidget()->isVisible()) {
        pendingFinds = 0;
        return;
    }
    if (pendingFinds > 0)
        --pendingFinds;
    // Only the answer to the newest request is shown. Three quick searches make the count 3; the
    // first two answers lower it to 2 and 1 and end here, the third brings it to 0 and is marked.
    if (pendingFinds > 0)
        return;
    for (OvProgram *program : programs)
        findResults << QPointer<OvProgram>(program);
    guideView->markFindResults(liveFindResults(), text, true);
    slot_nextFind();
}

// One step to the next (or previous) match that can be shown; matches the
// guide no longer holds are passed over.
bool ESGViewControl::stepFind(bool forward)
{
    const int count = findResults.size();
    if (count <= 0) {
        matchIndex = -1;
        if (forward)
            guideView->showFindMatch(nullptr, true, -1);
        return true;
    }
    // Wraps at both ends. With three matches, forward goes from 2 to 0 and backward from 0 to 2;
    // from the starting value -1, forward gives 0 and backward gives 2.
    if (forward)
        matchIndex = matchIndex < count - 1 ? matchIndex + 1 : 0;
    else
        matchIndex = matchIndex > 0 ? matchIndex - 1 : count - 1;
    OvProgram *match = findResults.at(matchIndex);
    // A first miss made the match's column; the second look finds it.
    if (match && (guideView->showFindMatch(match, true, matchIndex) ||
                  guideView->showFindMatch(match, true, matchIndex))) {
        firstFailedIndex = -1;
        return true;
    }
    // Remembers where the misses began; meeting that index again means a full round without
    // success. If none of three matches can be shown, starting at 0, the steps 0, 1 and 2 return
    // false and the second visit to 0 returns true.
    if (firstFailedIndex == -1) {
        firstFailedIndex = matchIndex;
        return false;
    }
    if (firstFailedIndex == matchIndex) {
        firstFailedIndex = -1;
        return true;
    }
    return false;
}

void ESGViewControl::slot_nextFind()
{
    // A step asked for during a scroll is dropped, not kept for later.
    if (guideView->isScrolling())
        return;
    // Bounded: two rounds try every match, the second one after the first
    // made the missing columns.
    for (int guard = 2 * findResults.size() + 2; guard > 0; --guard) {
        if (stepFind(true))
            return;
    }
    firstFailedIndex = -1;
}

void ESGViewControl::slot_previousFind()
{
    for (int guard = 2 * findResults.size() + 2; guard > 0; --guard) {
        if (stepFind(false))
            return;
    }
    // Reached when the limit ran out; a leftover index would make the next search stop too early.
    firstFailedIndex = -1;
}

void ESGViewControl::slot_closeFind()
{
    guideView->markFindResults(liveFindResults(), QString(), false);
    // Requests still unanswered are moved over, not forgotten: closing with two open makes the
    // next two answers be dropped. Added rather than assigned, because answers from an earlier
    // closing may also still be due.
    staleFinds += pendingFinds;
    pendingFinds = 0;
    findResults.clear();
    matchIndex = -1;
}
