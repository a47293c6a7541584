#pragma once

#include "orvanetv/view.h"

class Action;
class MediaList;
class MediaObject;
class SwipeGesture;

// A context card: a themed panel that a card control places into its host.
// It paints rounded shapes when the theme asks for composite rendering,
// plain rectangles otherwise, and swallows mouse presses so that nothing
// below a card is ever activated through it.
class CtxAbstractCard : public View
{
    Q_OBJECT

public:
    explicit CtxAbstractCard(QGraphicsWidget *parent = nullptr);

    virtual void buildLayout() = 0;
    virtual void applyTheme() = 0;
    virtual void updateContent() = 0;
    virtual int cardType() = 0;
    // Navigation inside the card; a consumed action gets type 0.
    virtual void handleAction(Action *action);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void paintBackgroundColor(QPainter *painter) override;
    void paintBackgroundGradient(QPainter *painter) override;
    void paintTopGradient(QPainter *painter) override;
    void paintOutline(QPainter *painter) override;

    int cornerRadius() const { return m_cornerRadius; }
    bool plainPainting() const { return m_plainPainting; }

signals:
    void signal_requestFlip();
    void signal_triggerSwipe(SwipeGesture *gesture);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *) override {}
    void mouseMoveEvent(QGraphicsSceneMouseEvent *) override {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *) override {}

private:
    int m_cornerRadius = 12;
    bool m_plainPainting = true;
};

// The partner of a real card in show and hide transitions: it has its
// parent's size but draws nothing and takes no events.
class CtxInvisibleCard : public CtxAbstractCard
{
    Q_OBJECT

public:
    explicit CtxInvisibleCard(QGraphicsWidget *parent = nullptr);

    void buildLayout() override {}
    void applyTheme() override {}
    void updateContent() override {}
    int cardType() override { return 0; }
    void handleAction(Action *) override {}

    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

protected:
    bool event(QEvent *) override { return false; }
};

// Base of the rectangular areas a media card is assembled from.
class CtxCardMediaWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit CtxCardMediaWidget(QGraphicsWidget *parent = nullptr);

    virtual void buildLayout() = 0;
    // Either may be null.
    virtual void setMediaObject(MediaList *list, MediaObject *object) = 0;
    virtual void clearMediaObject() = 0;
    virtual void handleAction(Action *action) = 0;

signals:
    void signal_clicked();
    void signal_triggerSwipe(SwipeGesture *gesture);
};
