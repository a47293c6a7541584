/*
 * Runs the recordings screen by placing the table view, the card hosts and the timed-recording
 * view in one graphics scene and linking them through signals. init() has to run before start(),
 * since it fills the scene and makes the connections. Incoming actions go through handleAction(),
 * which offers them to the children, then drives the table itself and marks them as used. Requests
 * to the outside, such as play or close, leave through signal_handleAction. Selecting an entry
 * builds a fresh menu and info card pair, which is handed to the card control and shown beside the
 * entry's cell.
 */
#include "orvanetv/rec_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ctx_button_area.h"
#include "orvanetv/ctx_card_factory.h"
#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/rec_view.h"
#include "orvanetv/record_timed_view.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>

#include <algorithm>

namespace {

// Card types of the card control.
constexpr int kNotificationCard = 1;
constexpr int kRecommendationCard = 2;
constexpr int kMenuInfoCard = 4;
// Notifier type id of a broadcast plug-in's recorder.
constexpr int kRecorderNotifier = 17;
constexpr int kBroadcastPlugin = 1;
constexpr int kStreamingPlugin = 2;
constexpr int kEditButton = 41;

// Lists the action types that handleAction() clears once this screen has seen them. Some, such as
// SHOW_ESG or ACTION3, trigger nothing in its switch but are still used up here.
bool isTableAction(int type)
{
    switch (type) {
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
    case Action::SHOW_ESG:
    case Action::SHOW_MMG:
    case Action::SHOW_SETTINGS:
    case Action::ENTER:
        return true;
    default:
        return false;
    }
}

// Timers can be changed from their card: extras, edit, remove.
QGraphicsWidget *withEditButton(QGraphicsWidget *made)
{
    // qobject_cast yields null for a null pointer as well as for another type, so a failed factory
    // call or a card without a button area comes back unchanged instead of crashing.
    auto *card = qobject_cast<CtxMediaCard *>(made);
    auto *area = card ? qobject_cast<CtxButtonArea *>(card->centerArea()) : nullptr;
    if (!area)
        return made;
    QList<ButtonBase *> buttons = area->buttons();
    // Puts the edit button in second place: with two buttons it lands at index 1, between them. An
    // empty area gives min(1, 0) = 0, which keeps the index within the list.
    buttons.insert(std::min<int>(1, buttons.size()), ViewBarButtonFactory::createButton(kEditButton, area));
    area->setButtons(buttons);
    return made;
}

} // namespace

RecViewControl::RecViewControl()
{
    // These objects get no parent here, so the destructor deletes them by hand. Only the swipe
    // recognizer is handed this control at construction.
    m_view = new RecView;
    m_scene = new QGraphicsScene;
    // Without an index the scene searches its items linearly but has no index to update when they
    // move, which suits a scene with few, moving items.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_cards = new CtxMainCardControl;
    m_timedView = new RecordTimedView;
    m_timedView->createLayout();
    m_timedView->hide();
    m_swipe = new SwipeGestureRecognizer(this);
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("recordings.properties"));
    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    m_compositing = general->getInt("composite_rendering", 0) != 0;
    setObjectName(QStringLiteral("orvane-rec-view-control"));
}

RecViewControl::~RecViewControl()
{
    // The graphics view is not owned here and may show another scene by now, so it is detached
    // only if it still shows ours. Only top-level items are then taken out of the scene: children
    // leave with their parent, and removing a child directly would cut it off from that parent.
    if (m_graphicsView && m_graphicsView->scene() == m_scene)
        m_graphicsView->setScene(nullptr);
    // The scene goes first: it would delete the items it still holds.
    for (QGraphicsItem *item : m_scene->items())
        if (!item->parentItem())
            m_scene->removeItem(item);
    delete m_view;
    delete m_timedView;
    delete m_cards;
    delete m_scene;
}

void RecViewControl::init()
{
    m_cards->init(m_compositing);
    const QString background =
        QString::fromStdString(m_properties->getString("infocard-background-color", "666666FF"));
    m_cards->setBackgroundColor(ScreenGeometryUtils::parseColor(background, QColor(0x66, 0x66, 0x66)));

    // Each card is created with the card control's menu/info host, so this must stay after
    // m_cards->init().
    m_recordingMenu = createCard(RecordingMenu);
    m_activeRecordingMenu = createCard(ActiveRecordingMenu);
    m_schedulingMenu = createCard(SchedulingMenu);
    m_recordingInfo = createCard(RecordingInfo);
    m_schedulingInfo = createCard(SchedulingInfo);
    // Made ahead of any entry; each entry gets a pair of its own.
    for (QGraphicsWidget *card :
         {m_recordingMenu, m_activeRecordingMenu, m_schedulingMenu, m_recordingInfo, m_schedulingInfo}) {
        // createCard() may return null; such a card is left out of the list that setCardPair()
        // later deletes.
        if (card) {
            card->hide();
            m_unusedCards << card;
        }
    }

    // Items with equal z values stack in the order they are added, later ones on top. The table
    // therefore lies lowest, then the menu/info, recommendation and notification hosts, and the
    // timed-recording view above them all.
    m_scene->addItem(m_view);
    for (int type : {kMenuInfoCard, kRecommendationCard, kNotificationCard})
        if (auto *cardHost = m_cards->cardView(type))
            m_scene->addItem(cardHost);
    m_scene->addItem(m_timedView);

    connect(m_cards, &CtxMainCardControl::signal_handleAction, this, &RecViewControl::slot_actionReceived);
    connect(m_view, &RecView::signal_play, this, &RecViewControl::slot_play);
    connect(m_view, &RecView::signal_showTimedRecord, this, &RecViewControl::slot_showTimedRecord);
    connect(m_view, &RecView::signal_backButtonClicked, this, &RecViewControl::slot_backButtonClicked);
    connect(m_view, &RecView::signal_showProgramInfoCard, this, &RecViewControl::slot_showProgramInfoCard);
    connect(m_view, &RecView::signal_hideProgramInfoCard, this, &RecViewControl::slot_hideProgramInfoCard);
    connect(m_cards, &CtxMainCardControl::signal_cardVisibilityStateChanged, this,
            &RecViewControl::slot_controlCardVisibilityStateChanged);
    connect(m_cards, &CtxMainCardControl::signal_extrasButtonPressed, this,
            &RecViewControl::slot_menucard_extras_btn_pressed);
    connect(m_cards, &CtxMainCardControl::signal_editRecordingButtonPressed, this,
            &RecViewControl::slot_editRecordingButtonPressed);
    // An entry's pair only: before the first, the next entry builds its own.
    connect(m_cards, &CtxMainCardControl::signal_mediaCardsOutOfScale, this, [this] {
        // m_shownMenu stays null until a pair has been built successfully, and becomes null again
        // when building one fails.
        if (m_shownMenu)
            setCardPair(m_cards->currentObject());
    });
    connect(m_timedView, &RecordTimedView::signal_close, this, &RecViewControl::slot_closeTimedRecView);
}

void RecViewControl::setMediaListGroup(QList<MediaListGroup *> *groups)
{
    // The groups are only borrowed: this class stores the pointers but never deletes them. If two
    // groups share a type, the later one wins.
    if (!groups)
        return;
    for (MediaListGroup *group : *groups) {
        if (!group)
            continue;
        switch (group->getObjectType()) {
        case MediaObject::TYPE_RECORDINGS_GROUP:
            m_recordingsGroup = group;
            m_view->setRecordingsGroup(group);
            break;
        case MediaObject::TYPE_SCHEDULINGS_GROUP:
            m_schedulingsGroup = group;
            m_view->setSchedulingsGroup(group);
            break;
        case MediaObject::TYPE_SERVICES_GROUP:
            m_servicesGroup = group;
            break;
        default:
            break;
        }
    }
    // A QList of MediaListGroup pointers does not convert to a QList of MediaList pointers, so the
    // list is rebuilt element by element.
    QList<MediaList *> lists;
    for (MediaListGroup *group : *groups)
        lists << group;
    m_cards->setMediaListGroup(lists);
}

void RecViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration)
            continue;
        if (configuration->getType() == kBroadcastPlugin) {
            if (auto *recorder = qobject_cast<NtfRecorder *>(configuration->getNotifier(kRecorderNotifier))) {
                // This method can run again with the same recorder; the unique connection keeps
                // one ending recording from refreshing the rows several times.
                m_timedView->setRecordNtf(recorder);
                // A recording's end changes no list, only its entry's active bar.
                connect(recorder, &NtfRecorder::signal_recordingDeactivating, m_view, &RecView::refreshVisibleRows,
                        Qt::UniqueConnection);
            }
        } else if (configuration->getType() == kStreamingPlugin) {
            m_view->rebuildTopBar();
        }
    }
    QList<AbstractPluginCfgObject *> forCards;
    for (BasePluginCfgObject *configuration : configurations)
        forCards << configuration;
    m_cards->configurationUpdated(forCards);
}

bool RecViewControl::anyCardHostVisible() const { return m_cards->isCardVisible(); }

void RecViewControl::handleAction(Action *action)
{
    if (!action)
        return;
    // The children see the action before its type is read below. If one of them resets it to
    // NO_ACTION, isTableAction() returns false and the table does not react a second time.
    m_cards->handleAction(action);
    m_view->handleAction(action);
    if (m_timedView->isVisible())
        m_timedView->actionReceived(action);
    const int type = action->type();
    if (!isTableAction(type))
        return;
    // Actions that started from this control are not carried out again, yet they are still cleared
    // at the end.
    if (action->origin() != this) {
        switch (type) {
        case Action::ACTION2:
            m_view->pressListViewButton();
            break;
        case Action::BACK:
            // The first BACK only closes an open card; the view's back button is pressed only when
            // no card is visible.
            if (anyCardHostVisible())
                m_cards->hideAllCards();
            else
                m_view->pressBackButton();
            break;
        case Action::UP:
        case Action::DOWN:
        case Action::LEFT:
        case Action::RIGHT:
        case Action::NEXT_CHANNEL:
        case Action::PREV_CHANNEL:
        case Action::NEXT_GROUP:
        case Action::PREV_GROUP:
            m_view->navigate(type);
            break;
        case Action::ENTER:
            m_view->activateCurrentCell();
            break;
        default:
            break;
        }
    }
    // Marks the action as used for whoever looks at it next. For example, a DOWN from elsewhere
    // moves the table through navigate() and leaves here as NO_ACTION. The object itself is not
    // deleted.
    action->setType(Action::NO_ACTION);
}

void RecViewControl::start(QGraphicsView *view, bool)
{
    // A null view is accepted: the table is still shown and refreshed, but the scene is attached
    // to nothing.
    m_graphicsView = view;
    m_view->show();
    if (view) {
        view->update();
        m_view->update();
        view->setScene(m_scene);
    }
    // Installing the same filter twice leaves only one in place, and the connection is unique, so
    // a repeated start() does not make one swipe count double.
    m_view->installEventFilter(m_swipe);
    connect(m_swipe, &SwipeGestureRecognizer::signal_swipeTriggered, m_view, &RecView::slot_swipeEvent,
            Qt::UniqueConnection);
    m_view->refreshVisibleRows();
    slot_hideProgramInfoCard();
    ORVANE_DEBUG("[RecViewControl::start]");
}

void RecViewControl::stop()
{
    // Undoes the swipe hookup made in start(). The scene stays attached to the graphics view.
    m_view->removeEventFilter(m_swipe);
    disconnect(m_swipe, &SwipeGestureRecognizer::signal_swipeTriggered, m_view, &RecView::slot_swipeEvent);
    m_cards->hideAllCards();
    // Hidden, the screen's clock rests until the next start.
    m_view->hide();
}

void RecViewControl::reset(bool drop)
{
    // With drop false the group pointers are kept for further use. With drop true they are cleared
    // too, so the timed-recording view is handed a null services group until setMediaListGroup()
    // runs again. The cards lose their current entry in both cases.
    m_view->clearGroups(drop);
    if (drop) {
        m_recordingsGroup = nullptr;
        m_schedulingsGroup = nullptr;
        m_servicesGroup = nullptr;
    }
    m_cards->setCurrentObject(nullptr, nullptr);
}

void RecViewControl::resize(int width, int height)
{
    m_view->resizeView(width, height);
    m_cards->followScale();
}

void RecViewControl::showSchedulings(bool schedulings)
{
    ORVANE_DEBUG("[RecViewControl::showSchedulings] %d", schedulings ? 1 : 0);
    m_view->setSchedulingsMode(schedulings);
}

void RecViewControl::emitAction(int type, MediaObject *object)
{
    // Nothing here keeps or deletes the new action; it leaves with the signal. Passing this
    // control along matters because handleAction() compares the origin with it.
    auto *action = new Action(this, type);
    if (object)
        action->setMediaObject(object);
    emit signal_handleAction(action);
}

void RecViewControl::slot_backButtonClicked()
{
    m_cards->hideAllCards();
    emitAction(Action::CLOSE_VIEW);
}

void RecViewControl::slot_searchButtonClicked() { emitAction(Action::SHOW_SEARCH); }

void RecViewControl::slot_play(MediaObject *object) { emitAction(Action::PLAY, object); }

void RecViewControl::slot_menucard_extras_btn_pressed(MediaList *, MediaObject *object)
{
    emitAction(Action::SHOW_EXTRAS, object);
}

void RecViewControl::slot_actionReceived(Action *action) { emit signal_handleAction(action); }

void RecViewControl::slot_hideProgramInfoCard()
{
    // The top buttons are enabled even if no card was open, so start() can use this slot to reach
    // a known state.
    if (anyCardHostVisible())
        m_cards->hideAllCards();
    m_view->setTopButtonsEnabled(true);
}

void RecViewControl::slot_controlCardVisibilityStateChanged()
{
    // The signal carries no state, so the card control is asked: the buttons come back only when
    // no card is left on show.
    if (!m_cards->isCardShown())
        m_view->setTopButtonsEnabled(true);
}

void RecViewControl::slot_showTimedRecord()
{
    m_cards->hideAllCards();
    m_timedView->prepareNewRecording(m_servicesGroup);
    m_timedView->show();
    ORVANE_DEBUG("[RecViewControl::slot_showTimedRecord]");
}

void RecViewControl::slot_closeTimedRecView()
{
    m_timedView->hide();
    ORVANE_DEBUG("[RecViewControl::slot_closeTimedRecView]");
}

void RecViewControl::slot_editRecordingButtonPressed(MediaList *, MediaObject *object)
{
    m_cards->hideAllCards();
    // A null object or one that is not a ClipObject ends here, with the cards closed and the edit
    // view not opened.
    auto *timer = qobject_cast<ClipObject *>(object);
    if (!timer)
        return;
    m_timedView->prepareEditRecording(m_servicesGroup, timer);
    m_timedView->show();
    ORVANE_DEBUG("[RecViewControl::slot_editRecordingButtonPressed] %s", qPrintable(timer->getTitle()));
}

void RecViewControl::slot_showProgramInfoCard(MediaList *list, MediaObject *object, QRectF cell)
{
    // The position is worked out from the host's shown size, the cell, the view size and the
    // table's left edge, before the new pair exists.
    QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard);
    const QPoint at =
        CtxMainCardControl::cardPosBeside(cell, CtxBaseCardControl::shownRect(host).size(), m_view->size(),
                                          m_view->tableLeft());

    // The order matters: the cards are hidden around the change of entry, so position and pair are
    // set while nothing is on show, and showCard() comes last. If the pair cannot be built, the
    // early return leaves the cards hidden.
    m_view->stopScrolling();
    m_cards->hideAllCards();
    m_cards->setCurrentObject(list, object);
    m_cards->hideAllCards();
    m_cards->setCardPos(at.x(), at.y());
    setCardPair(object);
    if (!m_shownMenu || !m_shownInfo)
        return;
    m_cards->showCard(kMenuInfoCard, -1);
    ORVANE_DEBUG("[RecViewControl] card for %s at %d,%d", object ? qPrintable(object->getTitle()) : "none", at.x(),
                 at.y());
    logButtonCentres(host, at);
}

// Where the shown card's buttons stand once it is in place, by button id,
// so that runs on the real screen can click them.
void RecViewControl::logButtonCentres(QGraphicsWidget *host, const QPoint &at) const
{
    // Without debug output the walk over the buttons is skipped altogether.
    if (!debugEnabled() || !host)
        return;
    auto *media = qobject_cast<CtxMediaCard *>(m_shownMenu);
    auto *area = media ? qobject_cast<CtxButtonArea *>(media->centerArea()) : nullptr;
    if (!area)
        return;
    QStringList centres;
    for (ButtonBase *button : area->buttons()) {
        // Visibility is judged relative to the card, so a button counts even if something above
        // the card is still hidden.
        if (!button->isVisibleTo(media))
            continue;
        // The centre is mapped into host coordinates and shifted by the card position. A button
        // with id 41 centred at (30.4, 12.6) in a host placed at (100, 200) is logged as
        // 41@130,213.
        const QPointF centre = button->mapToItem(host, button->boundingRect().center()) + QPointF(at);
        centres << QStringLiteral("%1@%2,%3").arg(button->buttonId).arg(qRound(centre.x())).arg(qRound(centre.y()));
    }
    ORVANE_DEBUG("[RecViewControl] card buttons %s", qPrintable(centres.join(QLatin1Char(' '))));
}

// Builds a new card on every call and stores nothing; the caller must keep it, hand it to the card
// control or delete it. The result may be null.
QGraphicsWidget *RecViewControl::createCard(CardKind kind)
{
    QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard);
    // The card control takes the button clicks and turns them into actions.
    switch (kind) {
    case RecordingMenu:
        return CtxCardFactory::createRecordingMenuCard(m_cards, host);
    case ActiveRecordingMenu:
        return CtxCardFactory::createActiveRecordingMenuCard(m_cards, host);
    case SchedulingMenu:
        return withEditButton(CtxCardFactory::createSchedulingMenuCard(m_cards, host));
    case RecordingInfo:
    case SchedulingInfo:
        return CtxCardFactory::createClipInfoCard(m_cards, host);
    }
    return nullptr;
}

// Builds the pair for one entry and passes it to the card control. The cards made in init() are
// deleted on the first call; later calls find that list empty. A QPointer whose card is already
// gone reads as null, and deleting null does nothing.
void RecViewControl::setCardPair(MediaObject *object)
{
    // The cards made ahead were never shown; the pairs handed over are the
    // card control's to free.
    for (const QPointer<QGraphicsWidget> &unused : qAsConst(m_unusedCards))
        delete unused.data();
    m_unusedCards.clear();
    QGraphicsWidget *menu = nullptr;
    QGraphicsWidget *info = nullptr;
    // The active test comes first, so an entry that is both active and a recording gets the active
    // menu. Both kinds share the recording info card. Everything else, a null object included,
    // gets the scheduling pair.
    if (object && object->isActiveRecording()) {
        menu = m_activeRecordingMenu = createCard(ActiveRecordingMenu);
        info = m_recordingInfo = createCard(RecordingInfo);
    } else if (object && object->isRecording()) {
        menu = m_recordingMenu = createCard(RecordingMenu);
        info = m_recordingInfo = createCard(RecordingInfo);
    } else {
        menu = m_schedulingMenu = createCard(SchedulingMenu);
        info = m_schedulingInfo = createCard(SchedulingInfo);
    }
    if (!menu || !info) {
        // The old pair belongs to another entry: show nothing.
        ORVANE_ERROR("setCardPair() - no card for the entry");
        // One of the two may exist, and since it was not handed over it must be freed here. The
        // null m_shownMenu and m_shownInfo then tell slot_showProgramInfoCard() not to show a
        // card.
        delete menu;
        delete info;
        m_shownMenu = nullptr;
        m_shownInfo = nullptr;
        return;
    }
    // From here on the card control owns both cards; m_shownMenu and m_shownInfo merely refer to
    // them and must not be deleted through this class.
    m_cards->setMenuCard(menu, false);
    m_cards->setInfoCard(info, false);
    m_shownMenu = menu;
    m_shownInfo = info;
}
