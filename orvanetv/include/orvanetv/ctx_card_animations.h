#pragma once

#include <QGraphicsTransform>
#include <QGraphicsWidget>
#include <QMutex>
#include <QPointF>
#include <QPointer>

class QTimeLine;

// A transition between two cards of a host, driven by one QTimeLine. It
// paints nothing; the cards stay children of the host.
class CtxAbstractCardAnimation : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit CtxAbstractCardAnimation(QGraphicsWidget *parent);

    // Stops a running timeline without an end report.
    virtual void setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) = 0;
    // Starts unless the timeline runs already.
    virtual void start(int param) = 0;
    virtual bool isRunning();

    // Jumps a running transition to its end: the end handling runs and the
    // end is reported, as if the timeline had run out.
    void finishNow();

    QTimeLine *timeLine() const { return m_timeLine; }
    QGraphicsWidget *incoming() const { return m_incoming; }
    QGraphicsWidget *outgoing() const { return m_outgoing; }

signals:
    void signal_animationFinished();

protected:
    virtual void endTransition() = 0;

    QTimeLine *m_timeLine;
    // Cards may be deleted by their control between transitions.
    QPointer<QGraphicsWidget> m_incoming;
    QPointer<QGraphicsWidget> m_outgoing;
};

// Turns the outgoing card away about the vertical axis while the incoming
// card turns towards the viewer from its back.
class CtxFlipWidget : public CtxAbstractCardAnimation
{
    Q_OBJECT

public:
    enum FLIP_DIRECTION { FLIP_FORWARD = 0, FLIP_BACKWARD = 1 };
    Q_ENUM(FLIP_DIRECTION)

    explicit CtxFlipWidget(QGraphicsWidget *parent);
    ~CtxFlipWidget() override;

    void setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    // 0: backward, 1: forward, 2: forward with the outgoing card flat,
    // 3: backward with the outgoing card flat.
    void start(int param) override;
    void setDuration(int ms) { m_fullDuration = ms; }
    int duration() const { return m_fullDuration; }

    int direction() const { return m_direction; }
    int mode() const { return m_mode; }
    QGraphicsRotation *incomingRotation() const { return m_rotationIn; }
    QGraphicsRotation *outgoingRotation() const { return m_rotationOut; }
    qreal incomingAngle() const;
    qreal outgoingAngle() const;

public slots:
    void flip(CtxFlipWidget::FLIP_DIRECTION direction, bool flipIn);
    void flip(CtxFlipWidget::FLIP_DIRECTION direction);

signals:
    void flipped();

protected:
    void endTransition() override { timeTimeFinished(); }
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private slots:
    void updateFlipStep(qreal value);
    void timeTimeFinished();

private:
    void attach(QGraphicsWidget *card, QPointer<QGraphicsRotation> &rotation, QPointer<QGraphicsWidget> &holder,
                qreal z);
    // Takes the rotation off the card holding it, then deletes it.
    static void release(QPointer<QGraphicsRotation> &rotation, QPointer<QGraphicsWidget> &holder);
    void setZ(QGraphicsWidget *card, qreal z);
    static void setAngle(QGraphicsRotation *rotation, qreal angle);

    // An item deletes the transformations it holds, so a card deleted by
    // its control takes its rotation along; a new one is made when needed.
    QPointer<QGraphicsRotation> m_rotationIn;
    QPointer<QGraphicsRotation> m_rotationOut;
    // The card each rotation was last set on.
    QPointer<QGraphicsWidget> m_rotationInCard;
    QPointer<QGraphicsWidget> m_rotationOutCard;
    int m_direction = 0;
    int m_mode = 0;
    bool m_flipIn = true;
    int m_fullDuration = 750;
    QMutex m_mutex;
};

// Slides the outgoing card off in one direction while it fades, uncovering
// the incoming card.
class CtxScrollingCard : public CtxAbstractCardAnimation
{
    Q_OBJECT

public:
    explicit CtxScrollingCard(QGraphicsWidget *parent);

    // A missing card is stood in for by an empty widget of the slide's own.
    void setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    // 0 right, 1 left, 2 up, 3 down, other values fade only.
    void start(int direction) override;

protected:
    void endTransition() override { slot_scrollTimeLineFinished(); }

private slots:
    void slot_updateScrollStep(qreal value);
    void slot_scrollTimeLineFinished();

private:
    QGraphicsWidget *placeholder(QGraphicsWidget **slot);

    QGraphicsWidget *m_placeholderIn = nullptr;
    QGraphicsWidget *m_placeholderOut = nullptr;
    int m_direction = 0;
    QPointF m_startPoint;
};

// Fades the outgoing card out and the incoming card in; either may be
// missing.
class CtxCrossFadeCard : public CtxAbstractCardAnimation
{
    Q_OBJECT

public:
    explicit CtxCrossFadeCard(QGraphicsWidget *parent);

    void setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing) override;
    void start(int param) override;

protected:
    void endTransition() override { slot_fadeTimeLineFinished(); }

private slots:
    void slot_updateFadeStep(qreal value);
    void slot_fadeTimeLineFinished();
};
