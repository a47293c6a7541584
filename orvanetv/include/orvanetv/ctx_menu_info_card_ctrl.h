#pragma once

#include "orvanetv/ctx_base_card_control.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>

class CtxAbstractServiceCard;
class CtxInvisibleCard;
class CtxMediaCard;
class MediaList;
class MediaListGroup;
class MediaObject;
class SwipeGesture;
class SwipeGestureRecognizer;

// Drives the media card pair of a full-screen view: the menu card (front,
// buttons) and the info card (back, description) on one list and object.
// Shows the side last shown, flips on request and steps through the
// programmes or clips of the list and the playable lists of the navigation
// group by swipes and arrow keys, sliding a bare spare card over each
// change. Replaced cards live until the next hide.
class CtxMenuInfoCardCtrl : public CtxBaseCardControl
{
    Q_OBJECT

public:
    // Gesture numbers: the swipe directions (1 up, 2 down, 3 left, 4 right)
    // and a flip request.
    enum { FLIP_GESTURE = 5 };
    enum Navigation { NO_STEP = 0, NEXT_OBJECT = 1, PREVIOUS_OBJECT = 2, NEXT_LIST = 3, PREVIOUS_LIST = 4, FLIP = 5 };

    struct Step
    {
        int navigation = NO_STEP;
        int parameter = 0;
        int type = 0;
    };

    CtxMenuInfoCardCtrl();
    ~CtxMenuInfoCardCtrl() override;

    void init() override;
    void showCard(int timeout) override;
    void hideCard() override;
    void handleAction(Action *action) override;

    // Without auto-hide when false, else with the fade-out time.
    virtual void showCard(bool autohide);
    virtual void setMenuCard(CtxAbstractServiceCard *card, bool swipe);
    virtual void setInfoCard(CtxAbstractServiceCard *card, bool swipe);
    virtual void setNavigationGroup(MediaListGroup *group);
    virtual void setCurrentObject(MediaList *list, MediaObject *object);
    virtual void navigate(int gesture);
    virtual void setSwipeAxesSwapped(bool swapped);
    virtual void setBackgroundColor(const QColor &colour);
    virtual void refreshCards();
    // True when a card of the pair was built at another scale than the
    // screen's: the host can only draw it scaled, which the application's
    // style sheet, set again at the new scale, then scales twice.
    bool cardsOutOfScale() const;

    CtxAbstractServiceCard *menuCard() const { return m_menuCard; }
    CtxAbstractServiceCard *infoCard() const { return m_infoCard; }
    CtxMediaCard *spareCard() const { return m_spareCard; }
    CtxInvisibleCard *invisibleCard() const { return m_invisibleCard; }
    bool isMenuSideShown() const { return m_menuSideShown; }
    MediaList *currentList() const { return m_currentList.data(); }
    MediaObject *currentObject() const { return m_currentObject.data(); }
    MediaListGroup *navigationGroup() const { return m_navigationGroup.data(); }
    int retiredCardCount() const { return int(m_retiredCards.size()); }
    Step step(int gesture) const { return m_navigation.value(gesture); }
    SwipeGestureRecognizer *recognizer() const { return m_recognizer; }

signals:
    void signal_selectionChanged(MediaList *list, MediaObject *object);

public slots:
    void slot_swipeEvent(SwipeGesture *gesture, QObject *target);

protected slots:
    void slot_requestFlip();
    void slot_listUpdated(MediaList *list);
    void slot_currentObjectChanged(MediaList *list, MediaObject *object);
    void slot_swipeGesture(SwipeGesture *gesture);

private:
    // Graphics item data: the scale a card was built at.
    static const int BuiltScale = 0x4f42;
    void fitHostTo(CtxAbstractServiceCard *card);
    void installCard(CtxAbstractServiceCard *&side, CtxAbstractServiceCard *other, CtxAbstractServiceCard *card,
                     bool swipe);
    // Makes list the current list and listens to it instead of the last.
    void followList(MediaList *list);
    void prepareShow();
    void hideCards();
    CtxAbstractServiceCard *shownCard() const;
    // The next (forward) or previous playable list of the group after the
    // reference list; the reference list itself when there is none.
    MediaList *steppedList(MediaList *reference, bool forward);
    void switchContent(MediaList *list, MediaObject *object, const Step &step);
    void showPairOnCards(MediaList *list, MediaObject *object);

    CtxAbstractServiceCard *m_menuCard = nullptr;
    CtxAbstractServiceCard *m_infoCard = nullptr;
    CtxMediaCard *m_spareCard = nullptr;
    CtxInvisibleCard *m_invisibleCard = nullptr;
    bool m_menuSideShown = true;
    // Guarded: a card of the host may go with the host first.
    QList<QPointer<CtxAbstractServiceCard>> m_retiredCards;
    QPointer<MediaListGroup> m_navigationGroup;
    QPointer<MediaList> m_currentList;
    QPointer<MediaObject> m_currentObject;
    QHash<int, Step> m_navigation;
    SwipeGestureRecognizer *m_recognizer = nullptr;
    QMutex m_mutex;
};
