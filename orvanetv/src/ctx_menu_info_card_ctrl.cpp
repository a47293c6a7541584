/*
 * Drives a menu card and an info card that share one host and show the same list and object, one
 * side at a time. Flip requests and finished swipes end up in navigate(), which looks the gesture
 * up in a table, works out the next pair and lets switchContent() update the cards and start the
 * transition. List signals keep the pair valid when content arrives or goes away. init() has to
 * run before cards are shown or stepped, because it creates the spare and invisible cards the
 * transitions use.
 */
#include "orvanetv/ctx_menu_info_card_ctrl.h"

#include "orvanetv/action.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"

#include <QMutexLocker>

namespace {

// Host transitions: 1 flip, 2 slide (0 right, 1 left, 2 up, 3 down), 3 fade.
const int kFlip = 1;
const int kSlide = 2;
const int kFade = 3;

} // namespace

CtxMenuInfoCardCtrl::CtxMenuInfoCardCtrl()
{
    m_recognizer = new SwipeGestureRecognizer(this);
    connect(m_recognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this, &CtxMenuInfoCardCtrl::slot_swipeEvent);
    // Fills the gesture table, which navigate() needs for flips as much as for swipes.
    setSwipeAxesSwapped(false);
}

CtxMenuInfoCardCtrl::~CtxMenuInfoCardCtrl()
{
    // The cards go with the host in the base; none of them may call back.
    for (CtxAbstractServiceCard *card : {m_menuCard, m_infoCard})
        if (card)
            disconnect(card, nullptr, this, nullptr);
}

void CtxMenuInfoCardCtrl::init()
{
    // Comes first because each CtxMediaCard below takes its size from the host while it is
    // constructed.
    CtxBaseCardControl::updateGeometry();
    m_spareCard = new CtxMediaCard(cardView());
    m_spareCard->setBackgroundColor(backgroundColor());
    m_invisibleCard = new CtxInvisibleCard(cardView());
    contextCard()->setCards(shownCard(), m_invisibleCard);
    setAnimation(kFade, 1);
    // The menu side is installed without swipes and the info side with them, so drags step content
    // on the info side.
    setMenuCard(new CtxMediaCard(cardView()), false);
    setInfoCard(new CtxMediaCard(cardView()), true);
    hideCards();
    contextCard()->View::hide();
}

CtxAbstractServiceCard *CtxMenuInfoCardCtrl::shownCard() const
{
    return m_menuSideShown ? m_menuCard : m_infoCard;
}

void CtxMenuInfoCardCtrl::hideCards()
{
    if (m_menuCard)
        m_menuCard->hide();
    if (m_infoCard)
        m_infoCard->hide();
    if (m_spareCard)
        m_spareCard->hide();
}

// Puts a card on one side; side refers to m_menuCard or m_infoCard and other is the card on the
// opposite side. The outgoing card is unhooked and hidden, and may be queued for deletion at the
// next hide; the incoming one is sized, coloured, connected and filled with the current pair.
void CtxMenuInfoCardCtrl::installCard(CtxAbstractServiceCard *&side, CtxAbstractServiceCard *other,
                                      CtxAbstractServiceCard *card, bool swipe)
{
    if (!card)
        return;
    CtxAbstractServiceCard *old = side;
    // A card replaced while the viewer sees it gives its place at once.
    const bool inView = old && isShown() && old == shownCard() && old->isVisible();
    // From here on the old card is hidden, so inView had to be worked out before this block.
    if (old) {
        disconnect(old, &CtxAbstractCard::signal_requestFlip, this, &CtxMenuInfoCardCtrl::slot_requestFlip);
        disconnect(old, &CtxAbstractCard::signal_triggerSwipe, this, &CtxMenuInfoCardCtrl::slot_swipeGesture);
        old->removeEventFilter(m_recognizer);
        old->hide();
        // A card still in use on the other side is not retired.
        const QGraphicsWidget *invisible = m_invisibleCard;
        // The old card is queued only if neither the other side nor the bare cards use it. It is
        // also kept when the incoming card is itself a bare card, the other side's card or the
        // same card again.
        const bool stillUsed = old == other || old == m_spareCard || old == invisible;
        if (!stillUsed && card != m_spareCard && card != old && card != other && card != invisible)
            m_retiredCards << old;
    }
    // A retired card put back in use must outlive the next hide.
    m_retiredCards.removeAll(card);
    side = card;
    // May rebuild the host at another size, so it has to precede the resize to the host's size.
    fitHostTo(card);
    card->resize(cardView()->size());
    card->setBackgroundColor(backgroundColor());
    // The unique connection matters when one card serves both sides: a flip request must reach
    // navigate() once, or two flips would cancel out.
    connect(card, &CtxAbstractCard::signal_requestFlip, this, &CtxMenuInfoCardCtrl::slot_requestFlip,
            Qt::UniqueConnection);
    if (swipe) {
        // Installing the same filter again merely moves it to the front, so repeated installs do
        // not double the events.
        card->installEventFilter(m_recognizer);
        connect(card, &CtxAbstractCard::signal_triggerSwipe, this, &CtxMenuInfoCardCtrl::slot_swipeGesture,
                Qt::UniqueConnection);
    }
    // The control's own pair is used, so a new card shows what its predecessor showed.
    card->setCurrentObject(m_currentList.data(), m_currentObject.data());
    card->updateContent();
    if (inView) {
        contextCard()->setCards(card, m_invisibleCard);
        card->show();
    } else {
        card->hide();
    }
}

// A card first installed was built at the current scale. Under a host made
// at another scale it would be scaled twice (its own fonts and sizes, then
// the host's ratio): the host is made anew at the current scale instead.
void CtxMenuInfoCardCtrl::fitHostTo(CtxAbstractServiceCard *card)
{
    const qreal now = ScreenGeometryUtils::scaleFactor();
    // The scale is stamped once, at the first install. A card put back later keeps its old stamp
    // and so is not mistaken for one built at the current scale.
    if (!card->data(BuiltScale).isValid())
        card->setData(BuiltScale, now);
    // With a current scale of 1.5, a card stamped 1.5 under a host built at 1.0 goes on to the
    // rebuild. A card stamped 1.0 returns here, and so does a host already at 1.5.
    if (!qFuzzyCompare(card->data(BuiltScale).toReal(), now) || qFuzzyCompare(builtScale(), now))
        return;
    rebuildAtCurrentScale();
    // The bare cards carry no text: they only take the host's new size.
    for (QGraphicsWidget *bare : {static_cast<QGraphicsWidget *>(m_spareCard), static_cast<QGraphicsWidget *>(m_invisibleCard)})
        if (bare)
            bare->resize(cardView()->size());
}

// True as soon as one installed card carries a stamp that differs from the current scale; cards
// without a stamp do not count.
bool CtxMenuInfoCardCtrl::cardsOutOfScale() const
{
    const qreal now = ScreenGeometryUtils::scaleFactor();
    for (const CtxAbstractServiceCard *card : {m_menuCard, m_infoCard})
        if (card && card->data(BuiltScale).isValid() && !qFuzzyCompare(card->data(BuiltScale).toReal(), now))
            return true;
    return false;
}

void CtxMenuInfoCardCtrl::setMenuCard(CtxAbstractServiceCard *card, bool swipe)
{
    installCard(m_menuCard, m_infoCard, card, swipe);
}

void CtxMenuInfoCardCtrl::setInfoCard(CtxAbstractServiceCard *card, bool swipe)
{
    installCard(m_infoCard, m_menuCard, card, swipe);
}

void CtxMenuInfoCardCtrl::setNavigationGroup(MediaListGroup *group)
{
    // Null is ignored, so a group once set can be exchanged but not removed through this call.
    if (!group || group == m_navigationGroup)
        return;
    if (m_navigationGroup)
        disconnect(m_navigationGroup.data(), &MediaList::signal_listUpdated, this,
                   &CtxMenuInfoCardCtrl::slot_listUpdated);
    m_navigationGroup = group;
    connect(group, &MediaList::signal_listUpdated, this, &CtxMenuInfoCardCtrl::slot_listUpdated);
}

// Moves the two list connections from the old list to the new one; null just lets go of the old
// list.
void CtxMenuInfoCardCtrl::followList(MediaList *list)
{
    // These connections are not unique ones, so following the same list twice would run the slots
    // twice per signal.
    if (list == m_currentList)
        return;
    if (m_currentList) {
        disconnect(m_currentList.data(), &MediaList::signal_listUpdated, this, &CtxMenuInfoCardCtrl::slot_listUpdated);
        disconnect(m_currentList.data(), &MediaList::signal_currentObjectChanged, this,
                   &CtxMenuInfoCardCtrl::slot_currentObjectChanged);
    }
    m_currentList = list;
    if (list) {
        connect(list, &MediaList::signal_listUpdated, this, &CtxMenuInfoCardCtrl::slot_listUpdated);
        connect(list, &MediaList::signal_currentObjectChanged, this, &CtxMenuInfoCardCtrl::slot_currentObjectChanged);
    }
}

// Sets the pair without the fresh layout pass that updateContent() adds.
void CtxMenuInfoCardCtrl::showPairOnCards(MediaList *list, MediaObject *object)
{
    for (CtxAbstractServiceCard *card : {m_menuCard, m_infoCard})
        if (card)
            card->setCurrentObject(list, object);
}

void CtxMenuInfoCardCtrl::setCurrentObject(MediaList *list, MediaObject *object)
{
    if (list)
        followList(list);
    m_currentObject = object;
    // A null list empties the cards while the control keeps its list.
    for (CtxAbstractServiceCard *card : {m_menuCard, m_infoCard})
        if (card) {
            card->setCurrentObject(list, object);
            card->updateContent();
        }
}

void CtxMenuInfoCardCtrl::prepareShow()
{
    // The cards start hidden and the host is told which of them to bring in, so a side flipped to
    // earlier is the one that comes back.
    hideCards();
    contextCard()->setCards(shownCard(), m_invisibleCard);
    setAnimation(kFade, 1);
}

void CtxMenuInfoCardCtrl::showCard(int timeout)
{
    prepareShow();
    CtxBaseCardControl::showCard(timeout);
}

void CtxMenuInfoCardCtrl::showCard(bool autohide)
{
    // Both values are ints, which picks the overload above rather than this one again.
    CtxMenuInfoCardCtrl::showCard(autohide ? 0 : INFINITE_TIMEOUT);
}

void CtxMenuInfoCardCtrl::hideCard()
{
    contextCard()->setCards(shownCard(), m_invisibleCard);
    hideCards();
    // A host that is neither visible nor moving has nothing to fade out.
    if (contextCard()->isVisible() || contextCard()->isAnimating())
        setAnimation(kFade, 0);
    CtxBaseCardControl::hideCard();
    // Retired cards wait until here so that none is deleted while the host may still be using it.
    // deleteLater() puts the deletion off to the event loop, and the guarded pointers skip cards
    // that have already gone.
    for (const QPointer<CtxAbstractServiceCard> &card : qAsConst(m_retiredCards))
        if (card)
            card->deleteLater();
    m_retiredCards.clear();
}

void CtxMenuInfoCardCtrl::handleAction(Action *action)
{
    if (!action || isStopped())
        return;
    // At most one card gets the action, the menu card first if both are visible.
    if (m_menuCard && m_menuCard->isVisible())
        m_menuCard->handleAction(action);
    else if (m_infoCard && m_infoCard->isVisible())
        m_infoCard->handleAction(action);
}

// Directions are 1 up, 2 down, 3 left, 4 right. Unswapped, up and down step objects while left and
// right step lists; swapped, it is the other way round.
void CtxMenuInfoCardCtrl::setSwipeAxesSwapped(bool swapped)
{
    m_navigation.clear();
    const int objectForward = swapped ? 3 : 1;
    const int objectBackward = swapped ? 4 : 2;
    const int listForward = swapped ? 1 : 3;
    const int listBackward = swapped ? 2 : 4;
    // The slide follows the finger whichever axis steps what.
    const int slideOf[] = {0, 2, 3, 1, 0}; // by direction: up, down, left, right
    // Unswapped, direction 1 (up) gives the next object with slide 2, which is up. Swapped,
    // direction 3 (left) gives the next object with slide 1, which is left.
    m_navigation.insert(objectForward, {NEXT_OBJECT, slideOf[objectForward], kSlide});
    m_navigation.insert(objectBackward, {PREVIOUS_OBJECT, slideOf[objectBackward], kSlide});
    m_navigation.insert(listForward, {NEXT_LIST, slideOf[listForward], kSlide});
    m_navigation.insert(listBackward, {PREVIOUS_LIST, slideOf[listBackward], kSlide});
    m_navigation.insert(FLIP_GESTURE, {FLIP, 1, kFlip});
}

void CtxMenuInfoCardCtrl::setBackgroundColor(const QColor &colour)
{
    CtxBaseCardControl::setBackgroundColor(colour);
    // The casts give the differing card types one common type for the list. The invisible card is
    // not recoloured.
    for (View *card : {static_cast<View *>(m_menuCard), static_cast<View *>(m_infoCard),
                       static_cast<View *>(m_spareCard)})
        if (card)
            card->setBackgroundColor(colour);
}

void CtxMenuInfoCardCtrl::refreshCards()
{
    for (CtxAbstractServiceCard *card : {m_menuCard, m_infoCard})
        if (card) {
            card->updateContent();
            card->update();
        }
}

void CtxMenuInfoCardCtrl::slot_requestFlip()
{
    navigate(FLIP_GESTURE);
}

void CtxMenuInfoCardCtrl::slot_swipeGesture(SwipeGesture *gesture)
{
    // Unfinished gestures are dropped, so a drag makes one step at its end instead of one per
    // update.
    if (gesture && gesture->state() == Qt::GestureFinished && gesture->direction() >= 1 && gesture->direction() <= 4)
        navigate(gesture->direction());
}

void CtxMenuInfoCardCtrl::slot_swipeEvent(SwipeGesture *gesture, QObject *target)
{
    // Drags count on the info side only.
    if (target && target == m_infoCard)
        slot_swipeGesture(gesture);
}

// Finds the neighbouring playable list in the navigation group. The group is used unchecked;
// navigate() makes sure it exists.
MediaList *CtxMenuInfoCardCtrl::steppedList(MediaList *reference, bool forward)
{
    MediaListGroup *group = m_navigationGroup.data();
    auto step = [group, forward](MediaObject *from) { return forward ? group->getNext(from) : group->getPrevious(from); };
    MediaObject *candidate = step(reference);
    // With A and C playable and B not, stepping forward from A passes B and gives C. Coming back
    // round to the reference ends the search in a group that wraps.
    while (candidate && candidate != reference && !candidate->isPlayable())
        candidate = step(candidate);
    // At the end of the group the reference itself is the answer, so the viewer stays on the same
    // list.
    if (!candidate)
        candidate = reference;
    return qobject_cast<MediaList *>(candidate);
}

void CtxMenuInfoCardCtrl::navigate(int gesture)
{
    const Step step = m_navigation.value(gesture);
    if (step.navigation == NO_STEP || !m_menuCard)
        return;
    if (step.navigation != FLIP) {
        // Steps to another object or list need bit 0x10 in the menu card's type, whichever side is
        // shown; a flip does not.
        if (!(m_menuCard->cardType() & 0x10))
            return;
        if ((step.navigation == NEXT_LIST || step.navigation == PREVIOUS_LIST) && !m_navigationGroup)
            return;
    }
    // The step starts from what the menu card holds, not from the control's members. The two
    // differ after setCurrentObject() with a null list: the card is empty while the control keeps
    // its list.
    MediaList *reference = m_menuCard->currentList();
    MediaObject *referenceObject = m_menuCard->currentObject();
    MediaList *list = nullptr;
    MediaObject *object = nullptr;
    switch (step.navigation) {
    case NEXT_OBJECT:
    case PREVIOUS_OBJECT:
        if (!reference)
            return;
        list = reference;
        object = step.navigation == NEXT_OBJECT ? reference->getNext(referenceObject)
                                                : reference->getPrevious(referenceObject);
        // No wrap-around at either end.
        if (!object)
            return;
        break;
    case NEXT_LIST:
    case PREVIOUS_LIST:
        list = steppedList(reference, step.navigation == NEXT_LIST);
        if (list) {
            // A list opens at its own current object, or at its first one if it has none; for an
            // empty list the object stays null.
            object = list->getCurrentObject();
            if (!object && list->count() > 0)
                object = list->getObject(0);
        }
        break;
    case FLIP:
        // A flip keeps the content and takes the control's pair, which also refills cards that
        // were emptied by a null list.
        list = m_currentList.data();
        object = m_currentObject.data();
        break;
    default:
        return;
    }
    switchContent(list, object, step);
}

void CtxMenuInfoCardCtrl::switchContent(MediaList *list, MediaObject *object, const Step &step)
{
    CtxContextCard *host = contextCard();
    if (step.navigation == FLIP) {
        // Both cards are refilled while hidden, so the side turning up already has the current
        // pair.
        hideCards();
        showPairOnCards(list, object);
        if (m_menuSideShown)
            host->setCards(m_infoCard, m_menuCard);
        else
            host->setCards(m_menuCard, m_infoCard);
        // The flag changes after the host has its cards, since the choice above depends on the
        // side still shown.
        m_menuSideShown = !m_menuSideShown;
        host->startTransition(step.type, step.parameter);
    } else {
        // The shown side comes back at once; hiding it first would only
        // re-show every widget it embeds.
        CtxAbstractServiceCard *other = m_menuSideShown ? m_infoCard : m_menuCard;
        if (other)
            other->hide();
        m_spareCard->hide();
        bool changed = false;
        {
            // The comparison has to come before the assignment, or no change would ever be seen.
            // The lock covers just the pair and is released before the cards are filled and the
            // signal goes out.
            QMutexLocker lock(&m_mutex);
            changed = list != m_currentList || object != m_currentObject;
            m_currentObject = object;
            // The shown list is the one to follow from now on.
            followList(list);
        }
        showPairOnCards(list, object);
        // The bare spare card covers the updated card and slides away.
        host->setCards(shownCard(), m_spareCard);
        restorePosition();
        host->startTransition(step.type, step.parameter);
        // Listeners hear of real changes only: a list step at the end of the group can slide back
        // to the same pair without a signal.
        if (changed)
            emit signal_selectionChanged(m_currentList.data(), m_currentObject.data());
    }
    // Each step or flip starts the hide countdown again.
    startHideTimer();
}

void CtxMenuInfoCardCtrl::slot_listUpdated(MediaList *list)
{
    if (!list)
        return;
    if (list == m_currentList) {
        // An emptied list stays followed, so its next update can supply an object again.
        if (list->count() == 0) {
            m_currentObject = nullptr;
            showPairOnCards(list, nullptr);
        } else if (!m_currentObject) {
            m_currentObject = list->getCurrentObject();
        }
    } else if (list == m_navigationGroup && list->count() == 0) {
        // An emptied group takes the followed list with it: the control lets go of the list and
        // both cards are cleared.
        m_currentObject = nullptr;
        followList(nullptr);
        showPairOnCards(nullptr, nullptr);
    }
}

void CtxMenuInfoCardCtrl::slot_currentObjectChanged(MediaList *list, MediaObject *object)
{
    // The list's own choice counts only while the control has no object; otherwise a change inside
    // the list would pull the viewer away from the object on show.
    if (!list || list != m_currentList || m_currentObject)
        return;
    m_currentObject = object;
    setCurrentObject(list, object);
}
