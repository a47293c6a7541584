#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

#include <memory>
#include <vector>

class Action;
class CtxContextCard;
class QGraphicsItem;
class QGraphicsWidget;
class QTimer;

// A card a rebuild gave up: hidden, and deleted from the event loop, as the
// rebuild may run inside one of that card's own signals.
struct CardRetirement
{
    void operator()(QGraphicsWidget *card) const;
};
template <class Card>
using RetiredCard = std::unique_ptr<Card, CardRetirement>;

// The controller of one kind of card: owns the host view and the auto-hide
// timer, places the host from the theme and shows and hides its card.
// Hide times: positive milliseconds, 0 the fade-out time, -2 the
// "infinite" time (no auto-hide unless the theme sets one), other negatives
// the long time-out.
class CtxBaseCardControl : public QObject
{
    Q_OBJECT

public:
    static const int INFINITE_TIMEOUT = -2;

    CtxBaseCardControl();
    ~CtxBaseCardControl() override;

    virtual void init() = 0;
    virtual void stop();
    virtual void setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing);
    virtual void setAnimation(int type, int param);
    virtual void setPos(qreal x, qreal y);
    virtual void resize(qreal w, qreal h);
    virtual void updateGeometry();
    virtual CtxContextCard *contextCard();
    virtual void setAnimationsEnabled(bool enabled);
    virtual void showCard(int timeout);
    virtual void hideCard();
    virtual void handleAction(Action *action);
    virtual void startHideTimer();
    virtual void stopHideTimer();
    virtual void restorePosition();
    virtual void setShown(bool shown);
    virtual bool isShown();
    // Cards built at another scale than the screen's are built anew, showing
    // what they showed: their widgets styled by the style sheet take the
    // sheet's sizes at the new scale, which the host's ratio would scale
    // again. False when nothing was built anew.
    bool rebuildCardsOutOfScale();

public slots:
    virtual void slot_timeout();
    virtual void slot_animationFinished();
    virtual void slot_visibilityChanged();

public:
    virtual QGraphicsWidget *cardView();

    void setBackgroundColor(const QColor &colour) { m_backgroundColor = colour; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QTimer *timer() const { return m_timer; }

    int hideTime() const { return m_hideTime; }
    int fadeoutTime() const { return m_fadeoutTime; }
    int longTimeout() const { return m_longTimeout; }
    int infiniteTimeout() const { return m_infiniteTimeout; }
    int cardWidth() const { return m_cardWidth; }
    int cardHeight() const { return m_cardHeight; }
    int animationType() const { return m_animationType; }
    int animationParam() const { return m_animationParam; }
    bool isStopped() const { return m_stopped; }
    // Cards keep the layout of the scale they were built at; after a change
    // of scale the host draws them this much larger or smaller, never so much
    // smaller that their text falls under the theme's minimum font pixels.
    qreal sizeRatio() const;
    // A card host's rectangle on the screen, its scale included.
    static QRectF shownRect(const QGraphicsItem *host);

signals:
    void signal_visibilityChanged();
    void signal_visibilityStateChanged();

protected:
    static bool closesCard(int actionType);
    // The scale the host's size and its cards were made at.
    qreal builtScale() const { return m_builtScale; }
    bool builtAtOtherScale() const;
    // Makes the host anew at the current scale, for cards built at it.
    void rebuildAtCurrentScale();

    // A card a rebuild gave up, and whether it was on screen.
    struct OldCard
    {
        RetiredCard<QGraphicsWidget> widget;
        bool shown;
    };
    using OldCards = std::vector<OldCard>;
    // Retires the cards, builds the host and the cards anew and hands them
    // to the host; the old cards go when the result does.
    OldCards rebuildCards();

    // The parts of a rebuild that differ from card to card.
    virtual bool hasCards() const { return false; }
    // The controller's cards, main card first, its own pointers cleared.
    virtual std::vector<QGraphicsWidget *> takeCards() { return {}; }
    virtual void makeCards() {}
    virtual void handCardsToHost() {}
    // What the old cards showed, onto the new ones before the host takes them.
    virtual void carryContent(const OldCards &) {}
    // The new cards shown again, as the old ones were.
    virtual void showAsBefore(const OldCards &) {}

private:
    CtxContextCard *m_host = nullptr;
    QTimer *m_timer = nullptr;
    int m_fadeoutTime = 7000;
    int m_longTimeout = 120000;
    int m_infiniteTimeout = INFINITE_TIMEOUT;
    int m_hideTime = 7000;
    int m_animationType = 3;
    int m_animationParam = 1;
    int m_cardWidth = -1;
    int m_cardHeight = -1;
    qreal m_builtScale = 1;
    int m_posX = 0;
    int m_posY = 0;
    QColor m_backgroundColor;
    bool m_shown = false;
    bool m_stopped = false;
};
