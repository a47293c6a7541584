/*
 * Coordinates five card controls: it creates and owns them, passes them the current object and the
 * notifiers, keeps their stacking and places in order, and turns card button presses into actions
 * or signals. The constructor only creates the controls; init sets them up, enters them in
 * m_controls by key and connects their signals, so calls that loop over m_controls do nothing
 * before it. configurationUpdated sets the flags and notifiers that the button handling later
 * relies on. Whatever moves, scales or shows a card ends in keepCardsApart, which keeps a notice
 * from covering the media card.
 */
#include "orvanetv/ctx_main_card_control.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/ctx_menu_info_card_ctrl.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/ctx_recommendation_card.h"
#include "orvanetv/ctx_related_content_card.h"
#include "orvanetv/ctx_settings_card.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QGraphicsWidget>

namespace {

// Kinds of configuration objects the cards follow.
const int BROADCAST_CONFIG = 1;
const int STREAMING_CONFIG = 2;
const int SOCIAL_MEDIA_CONFIG = 3;
const int SETTINGS_CONFIG = 6;

// Card button ids of the view-bar button factory.
const int EXTRAS_BUTTON = 10;
const int FAVORITE_BUTTON = 11;
const int RECOMMEND_BUTTON = 12;
const int RECORD_BUTTON = 20;
const int STOP_RECORDING_BUTTON = 21;
const int DELETE_RECORDING_BUTTON = 28;
const int PLAY_RECORDING_BUTTON = 29;
const int REMOVE_SCHEDULING_BUTTON = 36;
const int EDIT_RECORDING_BUTTON = 41;

const int REMINDER_TIMEOUT_MS = 60000;

// A null list or one of another class fails the cast and gives false. Type and role must both
// match.
bool isFavoritesPlaylist(MediaList *list)
{
    auto *playlist = qobject_cast<PlaylistObject *>(list);
    return playlist && playlist->getObjectType() == MediaObject::TYPE_PLAYLIST &&
           playlist->role == PlaylistObject::ROLE_REFRESHED_A;
}

} // namespace

CtxMainCardControl::CtxMainCardControl()
{
    m_relatedContentControl = new CtxRelatedContentCardCtrl();
    m_menuInfoControl = new CtxMenuInfoCardCtrl();
    m_notificationControl = new CtxNotificationCardControl();
    m_recommendationControl = new CtxRecommendationCardCtrl();
    m_settingsControl = new CtxSettingsCardCtrl();
}

CtxMainCardControl::~CtxMainCardControl()
{
    // The list is copied and m_controls emptied before the first delete, so that no loop over
    // m_controls can meet a control that is already gone.
    const QList<CtxBaseCardControl *> owned = ownedControls();
    m_controls.clear();
    for (CtxBaseCardControl *control : owned)
        delete control;
}

// In the order of construction: related content, menu and info,
// notification, recommendation, settings.
QList<CtxBaseCardControl *> CtxMainCardControl::ownedControls() const
{
    // Reads the members, not m_controls, and therefore works before init as well.
    QList<CtxBaseCardControl *> owned;
    for (CtxBaseCardControl *control : {static_cast<CtxBaseCardControl *>(m_relatedContentControl),
                                        static_cast<CtxBaseCardControl *>(m_menuInfoControl),
                                        static_cast<CtxBaseCardControl *>(m_notificationControl),
                                        static_cast<CtxBaseCardControl *>(m_recommendationControl),
                                        static_cast<CtxBaseCardControl *>(m_settingsControl)})
        if (control)
            owned << control;
    return owned;
}

NtfRecorder *CtxMainCardControl::recorderNotifier() const
{
    return m_recorderNotifier.data();
}

MediaList *CtxMainCardControl::servicesGroup() const
{
    return m_servicesGroup.data();
}

MediaList *CtxMainCardControl::playlistGroup() const
{
    return m_playlistGroup.data();
}

MediaList *CtxMainCardControl::currentList() const
{
    return m_currentList.data();
}

MediaObject *CtxMainCardControl::currentObject() const
{
    return m_currentObject.data();
}

void CtxMainCardControl::init(bool animated)
{
    // The connections below are not unique ones, so a second pass would deliver each signal twice.
    if (m_initialised)
        return;
    const QList<CtxBaseCardControl *> owned = ownedControls();
    // Every control is set up before the first one can be reached through m_controls, and before
    // raiseCards touches their context cards.
    for (CtxBaseCardControl *control : owned)
        control->init();

    m_controls.insert(NOTIFICATION_CARD, m_notificationControl);
    m_controls.insert(MENU_INFO_CARD, m_menuInfoControl);
    m_controls.insert(RELATED_CONTENT_CARD, m_relatedContentControl);
    m_controls.insert(RECOMMENDATION_CARD, m_recommendationControl);
    m_controls.insert(SETTINGS_CARD, m_settingsControl);

    raiseCards();
    if (animated)
        for (CtxBaseCardControl *control : owned)
            control->setAnimationsEnabled(true);

    connect(m_menuInfoControl, &CtxMenuInfoCardCtrl::signal_selectionChanged, this,
            &CtxMainCardControl::slot_selectionChanged);
    for (CtxBaseCardControl *control : owned)
        connect(control, &CtxBaseCardControl::signal_visibilityChanged, this,
                &CtxMainCardControl::slot_visibilityChanged);
    connect(m_notificationControl, &CtxNotificationCardControl::signal_notificationResponse, this,
            &CtxMainCardControl::slot_notificationResponse);
    connect(m_recommendationControl, &CtxRecommendationCardCtrl::signal_recommendationMessageReceived, this,
            &CtxMainCardControl::slot_notify);
    // Set last: until then keepCardsApart and the setters that test it return early, even if a
    // call arrives while the cards are being set up.
    m_initialised = true;
}

// May be called again with a new list. The flags are gathered in locals and stored at the end, so
// a kind that is absent from the new list turns its flag off.
void CtxMainCardControl::configurationUpdated(const QList<AbstractPluginCfgObject *> &configs)
{
    bool broadcast = false;
    bool socialMedia = false;
    bool recorder = false;
    for (AbstractPluginCfgObject *config : configs) {
        if (!config)
            continue;
        switch (config->getType()) {
        case BROADCAST_CONFIG:
            broadcast = true;
            connectBroadcast(config);
            // Once true it stays true: with two broadcast configurations, of which only the first
            // has a recorder, the result is still true.
            recorder = recorder || qobject_cast<NtfRecorder *>(config->getNotifier(NtfRecorder::TYPE_ID));
            break;
        case STREAMING_CONFIG:
            if (auto *streaming = qobject_cast<NtfStreaming *>(config->getNotifier(NtfStreaming::TYPE_ID)))
                m_relatedContentControl->setStreamingNtf(streaming);
            break;
        case SOCIAL_MEDIA_CONFIG:
            socialMedia = true;
            if (auto *social =
                    qobject_cast<NtfSocialMediaStatus *>(config->getNotifier(NtfSocialMediaStatus::TYPE_ID)))
                m_recommendationControl->setSocialMediaNotifier(social);
            break;
        case SETTINGS_CONFIG:
            // The unique connection keeps a repeated configuration from announcing the same
            // reminder twice.
            if (auto *reminder = qobject_cast<NtfReminder *>(config->getNotifier(NtfReminder::TYPE_ID)))
                connect(reminder, &NtfReminder::signal_reminderEvent, this, &CtxMainCardControl::slot_reminderEvent,
                        Qt::UniqueConnection);
            break;
        default:
            break;
        }
    }
    m_hasBroadcast = broadcast;
    m_hasSocialMedia = socialMedia;
    m_hasRecorder = recorder;
}

// Each notifier is optional; a configuration without one simply skips that part. With several
// recorders the last one found is kept in m_recorderNotifier.
void CtxMainCardControl::connectBroadcast(AbstractPluginCfgObject *config)
{
    if (auto *statistics = qobject_cast<NtfBroadcastStatistics *>(config->getNotifier(NtfBroadcastStatistics::TYPE_ID)))
        connect(statistics, &NtfBroadcastStatistics::signal_statisticsUpdate, this,
                &CtxMainCardControl::slot_statisticsUpdate, Qt::UniqueConnection);
    if (auto *recorder = qobject_cast<NtfRecorder *>(config->getNotifier(NtfRecorder::TYPE_ID))) {
        connect(recorder, &NtfRecorder::signal_error, this, &CtxMainCardControl::slot_recorderError,
                Qt::UniqueConnection);
        m_recorderNotifier = recorder;
    }
    if (auto *settings = qobject_cast<NtfSettings *>(config->getNotifier(NtfSettings::TYPE_ID)))
        m_settingsControl->setSettingsNotifier(settings);
}

// Picks out the two groups by object type. A kind that is missing from the list keeps its earlier
// group, and when a kind occurs twice the last one wins.
void CtxMainCardControl::setMediaListGroup(const QList<MediaList *> &groups)
{
    for (MediaList *group : groups) {
        if (!group)
            continue;
        if (group->getObjectType() == MediaObject::TYPE_SERVICES_GROUP)
            m_servicesGroup = group;
        else if (group->getObjectType() == MediaObject::TYPE_PLAYLIST_GROUP)
            m_playlistGroup = group;
    }
}

// A group passed before init is not remembered, so it has to be set after init.
void CtxMainCardControl::setNavigationGroup(MediaListGroup *group)
{
    if (m_initialised && group)
        m_menuInfoControl->setNavigationGroup(group);
}

// List and object are stored even before init, so the getters can answer, but the menu and info
// control is told only after it.
void CtxMainCardControl::setCurrentObject(MediaList *list, MediaObject *object)
{
    m_currentList = list;
    m_currentObject = object;
    if (m_initialised)
        m_menuInfoControl->setCurrentObject(list, object);
}

// Drops the two groups as well as the current list and object, so setMediaListGroup has to be
// called again before the group getters return anything.
void CtxMainCardControl::clearCurrentObject()
{
    m_servicesGroup.clear();
    m_playlistGroup.clear();
    m_currentList.clear();
    m_currentObject.clear();
    m_recommendationControl->setCurrentObject(nullptr, nullptr);
    m_menuInfoControl->setCurrentObject(nullptr, nullptr);
}

// Only a CtxAbstractServiceCard is passed on; any other widget, or null, leaves the present card
// in place.
void CtxMainCardControl::setMenuCard(QGraphicsWidget *card, bool swipe)
{
    if (!m_initialised)
        return;
    if (auto *serviceCard = qobject_cast<CtxAbstractServiceCard *>(card))
        m_menuInfoControl->setMenuCard(serviceCard, swipe);
}

void CtxMainCardControl::setInfoCard(QGraphicsWidget *card, bool swipe)
{
    if (!m_initialised)
        return;
    if (auto *serviceCard = qobject_cast<CtxAbstractServiceCard *>(card))
        m_menuInfoControl->setInfoCard(serviceCard, swipe);
}

void CtxMainCardControl::setSwipeAxesSwapped(bool swapped)
{
    m_menuInfoControl->setSwipeAxesSwapped(swapped);
}

// Goes through ownedControls, so the colour also reaches the controls before init. The qualified
// call runs the base version even for a control that has its own.
void CtxMainCardControl::setBackgroundColor(const QColor &colour)
{
    for (CtxBaseCardControl *control : ownedControls())
        control->CtxBaseCardControl::setBackgroundColor(colour);
}

// Gives all cards the same position, which makes them overlap; keepCardsApart then separates a
// notice from the media card.
void CtxMainCardControl::setCardPos(qreal x, qreal y)
{
    for (CtxBaseCardControl *control : m_controls)
        control->setPos(x, y);
    keepCardsApart();
}

// Centres the card vertically and puts it to the right of the cell if it fits there. In a 1280 by
// 720 view with margin 10, a 300 by 400 card beside a cell at x 100 and width 200 has 1260 > 300 +
// 300, so it goes to x 310, y 160. For a cell at x 900 the test fails and x is counted from the
// cell's left edge: 900 + 10 - 300 = 610.
QPoint CtxMainCardControl::cardPosBeside(const QRectF &cell, const QSizeF &card, const QSizeF &view, int margin)
{
    const int width = static_cast<int>(card.width());
    const int height = static_cast<int>(card.height());
    const int y = static_cast<int>((view.height() - height) * 0.5);
    const qreal right = cell.x() + cell.width();
    const int room = static_cast<int>(view.width() - 2 * margin);
    int x = room > right + width ? static_cast<int>(right + margin) : static_cast<int>(cell.x() + margin - width);
    // A wide cell leaves room on neither side: the card then covers part of
    // it rather than leave the screen.
    const int lowest = qMin(margin, qMax(0, static_cast<int>(view.width()) - width));
    const int highest = qMax(lowest, static_cast<int>(view.width()) - margin - width);
    // The limits above never cross, as qBound requires. A 300 wide card in a 1280 wide view stays
    // between 10 and 970; a card as wide as the view has both limits at 0. A card taller than the
    // view starts at 0, so its top stays in sight.
    x = qBound(lowest, x, highest);
    return QPoint(x, qMax(0, y));
}

// Tries three arrangements in turn: notice above the unmoved media card, both stacked from the top
// of the screen, then side by side. The two output points are written only when the result is
// true.
bool CtxMainCardControl::stackedPlaces(const QRectF &media, const QSizeF &notice, const QSizeF &screen, qreal gap,
                                       QPointF *mediaAt, QPointF *noticeAt)
{
    const QRectF room = QRectF(QPointF(0, 0), screen).adjusted(gap, gap, -gap, -gap);
    if (notice.height() > room.height())
        return false;
    // Lines up the right edges of both cards, but never starts left of the room.
    const qreal columnX = qMax(room.left(), media.right() - notice.width());
    const qreal above = media.top() - gap - notice.height();
    // On a 1280 by 720 screen with gap 8, a media card at (500, 200), 300 by 400, and a 400 by 100
    // notice give 200 - 8 - 100 = 92. That is below the top edge at 8, so the notice goes to (400,
    // 92).
    if (above >= room.top()) {
        *mediaAt = media.topLeft();
        *noticeAt = QPointF(columnX, above);
        return true;
    }
    // With the same media card at y 50 there is no room above it, but 100 + 8 + 400 fits into 704.
    // The notice goes to y 8 and the media card moves down to 8 + 100 + 8 = 116.
    if (notice.height() + gap + media.height() <= room.height()) {
        *noticeAt = QPointF(columnX, room.top());
        *mediaAt = QPointF(media.left(), room.top() + notice.height() + gap);
        return true;
    }
    // Side by side, bottoms level, the notice on the side with room.
    const qreal y = qBound(room.top(), media.bottom() - notice.height(), room.bottom() - notice.height());
    // A media card 650 high at y 50 cannot be stacked. Its left side offers 500 - 8 - 400 = 92, so
    // the notice goes there, at y 700 - 100 = 600. The left side is preferred whenever it has
    // room.
    const qreal left = media.left() - gap - notice.width();
    const qreal right = media.right() + gap;
    if (left >= room.left() || right + notice.width() <= room.right()) {
        *mediaAt = media.topLeft();
        *noticeAt = QPointF(left >= room.left() ? left : right, y);
        return true;
    }
    return false;
}

// A notice shown with the media card never covers part of it: the one
// would cut the other's text or buttons.
void CtxMainCardControl::keepCardsApart()
{
    // Called after changes of place, scale or visibility, so it starts from the present state each
    // time and remembers nothing itself.
    if (!m_initialised)
        return;
    QGraphicsWidget *media = m_menuInfoControl->contextCard();
    QGraphicsWidget *notice = m_notificationControl->contextCard();
    if (!m_notificationControl->isShown()) {
        // Moved for a notice, the media card goes back once out of sight.
        if (!media->isVisible())
            m_menuInfoControl->restorePosition();
        return;
    }
    if (!m_menuInfoControl->isShown())
        return;
    // Measured from its own place, not from where an earlier notice pushed it. Otherwise a shift
    // could outlast its reason or add up over several calls.
    m_menuInfoControl->restorePosition();
    const QRectF mediaRect = CtxBaseCardControl::shownRect(media);
    const QRectF noticeRect = CtxBaseCardControl::shownRect(notice);
    // Rectangles that only share an edge do not intersect, so cards that merely touch are left
    // where they are.
    if (!mediaRect.intersects(noticeRect))
        return;
    QPointF mediaAt, noticeAt;
    if (!stackedPlaces(mediaRect, noticeRect.size(), QSizeF(ScreenGeometryUtils::screenSize()),
                       ScreenGeometryUtils::scaled(8), &mediaAt, &noticeAt)) {
        // No room for both: the notice is what the viewer must read.
        m_menuInfoControl->hideCard();
        return;
    }
    media->setPos(mediaAt);
    notice->setPos(noticeAt);
}

void CtxMainCardControl::updateGeometry()
{
    // A control that has just rebuilt its cards for the new scale skips the ordinary geometry
    // update.
    for (CtxBaseCardControl *control : m_controls)
        if (!control->rebuildCardsOutOfScale())
            control->updateGeometry();
    remakeMediaCardsOutOfScale();
    keepCardsApart();
}

void CtxMainCardControl::followScale()
{
    // Two passes: all cards are rebuilt first, and only then does each context card get its scale,
    // since a rebuild can change what there is to scale.
    for (CtxBaseCardControl *control : m_controls)
        control->rebuildCardsOutOfScale();
    for (CtxBaseCardControl *control : m_controls)
        control->contextCard()->setScale(control->sizeRatio());
    // Read before the remake below, because afterwards contextCard() may be another widget that
    // knows nothing of the old position.
    const QPointF at = m_menuInfoControl->contextCard()->pos();
    // The view placed the card (beside a cell): a host made anew stays there.
    if (remakeMediaCardsOutOfScale())
        m_menuInfoControl->setPos(at.x(), at.y());
    keepCardsApart();
}

// A card scaled by its host after the style sheet was set again at the new
// scale draws the sheet's widgets twice scaled: the view builds the pair
// anew instead, the host with it.
bool CtxMainCardControl::remakeMediaCardsOutOfScale()
{
    if (!m_initialised || !m_menuInfoControl->cardsOutOfScale())
        return false;
    // followScale sets the position straight after this returns, so the receiver has to build the
    // new cards during the emit and not through a queued connection.
    emit signal_mediaCardsOutOfScale();
    return true;
}

// Null for an unknown key, and for every key before init.
QGraphicsWidget *CtxMainCardControl::cardView(int key) const
{
    CtxBaseCardControl *control = m_controls.value(key);
    return control ? control->contextCard() : nullptr;
}

// Cards are separated before the signal goes out, so listeners see the final places. The signal is
// sent even if no control has this key.
void CtxMainCardControl::showCard(int key, int timeout)
{
    if (CtxBaseCardControl *control = m_controls.value(key))
        control->showCard(timeout);
    keepCardsApart();
    emit signal_cardVisibilityStateChanged();
}

void CtxMainCardControl::hideCard(int key)
{
    if (CtxBaseCardControl *control = m_controls.value(key))
        control->hideCard();
}

// With a key that matches nothing, all cards are hidden.
void CtxMainCardControl::hideOtherCards(int key)
{
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        if (it.key() != key)
            it.value()->hideCard();
}

void CtxMainCardControl::hideAllCards()
{
    for (CtxBaseCardControl *control : m_controls)
        control->hideCard();
    emit signal_cardVisibilityStateChanged();
}

// Asks the graphics item itself, whereas isCardShown asks the control for its own state.
// keepCardsApart relies on both, so the two are not interchangeable.
bool CtxMainCardControl::isCardVisible() const
{
    for (CtxBaseCardControl *control : m_controls)
        if (control->contextCard()->isVisible())
            return true;
    return false;
}

bool CtxMainCardControl::isCardShown() const
{
    for (CtxBaseCardControl *control : m_controls)
        if (control->isShown())
            return true;
    return false;
}

// A pending question in the notification card gets the action first. If it leaves the action
// unused, the visible cards are offered it one by one until one of them sets it to NO_ACTION.
void CtxMainCardControl::handleAction(Action *action)
{
    if (!action || answerQuestion(action))
        return;
    for (CtxBaseCardControl *control : m_controls) {
        // Tested before each card, so that one key press does not work in two cards at once.
        if (action->type() == Action::NO_ACTION)
            return;
        if (control->contextCard()->isVisible())
            control->handleAction(action);
    }
}

// True only when the question used the action. With no question open the action is not touched at
// all.
bool CtxMainCardControl::answerQuestion(Action *action)
{
    if (!action || !m_notificationControl || !m_notificationControl->asksQuestion())
        return false;
    m_notificationControl->handleAction(action);
    return action->type() == Action::NO_ACTION;
}

void CtxMainCardControl::raiseHost(CtxBaseCardControl *control, qreal z)
{
    if (control)
        control->contextCard()->setZValue(z);
}

// Media card at the bottom, then related content, recommendation,
// notification and the language card on top.
void CtxMainCardControl::raiseCards()
{
    // Counted from the media card's present value: at 0 the others get 1, 2, 3 and 4. If that
    // value changes, or a host is replaced, the order has to be set again, which is why this runs
    // before cards are shown.
    const qreal z = m_menuInfoControl->contextCard()->zValue();
    raiseHost(m_relatedContentControl, z + 1);
    raiseHost(m_recommendationControl, z + 2);
    raiseHost(m_notificationControl, z + 3);
    raiseHost(m_settingsControl, z + 4);
}

void CtxMainCardControl::showNotification(const QString &title, const QString &heading, const QString &text,
                                          int timeout, bool showCancel, bool showOk, bool showIcon,
                                          const QString &cancelText, const QString &okText)
{
    if (!m_notificationControl)
        return;
    m_notificationControl->showNotification(title, heading, text, timeout, showCancel, showOk, showIcon, cancelText,
                                            okText);
    keepCardsApart();
}

// The hide timer of the media card is stopped last, so that it does not vanish under the open
// settings card.
void CtxMainCardControl::showSettingsCard(int kind)
{
    if (!m_settingsControl)
        return;
    raiseCards();
    m_settingsControl->showSettingsCard(kind);
    m_menuInfoControl->stopHideTimer();
}

// The cards are moved apart before listeners are told, so they find the places already settled.
void CtxMainCardControl::slot_visibilityChanged()
{
    keepCardsApart();
    emit signal_visibilityChanged();
    emit signal_cardVisibilityStateChanged();
}

void CtxMainCardControl::slot_selectionChanged(MediaList *list, MediaObject *object)
{
    emit signal_selectionChanged(list, object);
}

void CtxMainCardControl::slot_notificationResponse(bool accepted)
{
    emit signal_notificationResponse(accepted);
}

// The first two values are dropped and the rest reordered: locked true, quality 80 and battery
// level 50 are passed on as 80, 50, true.
void CtxMainCardControl::slot_statisticsUpdate(quint32, quint32, bool locked, quint32 quality, quint32 batteryLevel)
{
    emit signal_updateIndicators(int(quality), int(batteryLevel), locked);
}

void CtxMainCardControl::slot_notify(QString title, QString heading, QString text)
{
    showNotification(title, heading, text, 0, false, false, false, QString(), QString());
}

// Goes straight to the notification control instead of through showNotification, and so has to
// call keepCardsApart itself. The notice gets a timeout of one minute and no buttons.
void CtxMainCardControl::slot_reminderEvent(MediaObject *object)
{
    if (!object || !m_notificationControl)
        return;
    const QString title = object->getTitle();
    ORVANE_DEBUG("reminder for %s", qPrintable(title));
    m_notificationControl->showNotification(tr("reminder.title"), title, tr("reminder.starts%1").arg(title),
                                            REMINDER_TIMEOUT_MS, false, false, false, QString(), QString());
    keepCardsApart();
}

// Shown whether or not a card is up: an error nobody sees is lost.
void CtxMainCardControl::slot_recorderError(QString title, QString heading, QString text)
{
    // The media card is refreshed only while some card is visible; the notice below is shown
    // either way.
    if (isCardVisible())
        m_menuInfoControl->refreshCards();
    showNotification(title, heading, text, 0, false, false, true, QString(), QString());
}

void CtxMainCardControl::slot_recommendersButtonClicked(MediaList *list, MediaObject *object)
{
    if (!m_recommendationControl)
        return;
    m_menuInfoControl->startHideTimer();
    raiseCards();
    // The list and object must be in place before the card is shown, as the show call itself
    // carries neither.
    m_recommendationControl->setCurrentObject(list, object);
    m_recommendationControl->showRecommendersCard();
    m_menuInfoControl->stopHideTimer();
}

// List and object may be null: recordButtonClicked passes them on unchecked for a timed recording.
void CtxMainCardControl::emitAction(int type, MediaList *list, MediaObject *object)
{
    auto *action = new Action(this, type);
    action->setMediaObject(object);
    action->setMediaList(list);
    emit signal_handleAction(action);
}

void CtxMainCardControl::slot_buttonClicked(ButtonBase *button, MediaList *list, MediaObject *object)
{
    // Comes before the null check, so that any press restarts the hide timer, even one without a
    // known button.
    m_menuInfoControl->startHideTimer();
    if (!button)
        return;
    const bool both = list && object;
    // The cases check their own conditions, and a press that does not meet them has no effect
    // beyond the timer. Where cards are hidden, this happens before the action is sent, so its
    // receiver finds them already told to hide.
    switch (button->buttonId) {
    case EXTRAS_BUTTON:
        if (both)
            emit signal_extrasButtonPressed(list, object);
        break;
    case FAVORITE_BUTTON:
        // Only the favorites playlist closes the cards; in other lists they stay up.
        if (isFavoritesPlaylist(list))
            hideAllCards();
        break;
    case RECOMMEND_BUTTON:
        // m_hasSocialMedia comes from the latest configurationUpdated, so this button does nothing
        // until a social media configuration has arrived.
        if (m_hasSocialMedia && m_recommendationControl) {
            raiseCards();
            m_recommendationControl->setCurrentObject(list, object);
            m_recommendationControl->showRecommendCard();
            // Undoes the timer start at the top, so the media card stays while the viewer chooses.
            m_menuInfoControl->stopHideTimer();
        }
        break;
    case RECORD_BUTTON:
        recordButtonClicked(list, object);
        break;
    case STOP_RECORDING_BUTTON:
    case REMOVE_SCHEDULING_BUTTON:
        if (m_recorderNotifier && both) {
            hideAllCards();
            emitAction(Action::STOP_RECORDING, list, object);
        }
        break;
    case DELETE_RECORDING_BUTTON:
        if (m_recorderNotifier && both && object->isRecording()) {
            hideAllCards();
            emitAction(Action::STOP_RECORDING, list, object);
        }
        break;
    case PLAY_RECORDING_BUTTON:
        // Needs no recorder notifier, unlike stopping or deleting: playing depends only on the
        // object being a recording.
        if (both && object->isRecording()) {
            hideAllCards();
            emitAction(Action::PLAY, list, object);
        }
        break;
    case EDIT_RECORDING_BUTTON:
        if (both)
            emit signal_editRecordingButtonPressed(list, object);
        break;
    default:
        break;
    }
}

// One button serves three purposes. An object already marked as recorded gives STOP_RECORDING,
// another object gives RECORD, and a missing list or object gives SHOW_TIMED_RECORDING.
void CtxMainCardControl::recordButtonClicked(MediaList *list, MediaObject *object)
{
    // Without broadcast it ends here, before the refresh; a missing recorder is logged too, but
    // the cards are still refreshed.
    if (!m_hasBroadcast) {
        ORVANE_ERROR("bcast not available!");
        return;
    }
    if (!m_recorderNotifier) {
        ORVANE_ERROR("btfRecorder not available!");
    } else if (list && object) {
        emitAction(object->isRecorded() ? Action::STOP_RECORDING : Action::RECORD, list, object);
    } else {
        emitAction(Action::SHOW_TIMED_RECORDING, list, object);
    }
    // Follows the action, so that the cards are redrawn after its directly connected receivers
    // have run.
    m_menuInfoControl->refreshCards();
}
