#pragma once

#include <QGraphicsWidget>

class QGraphicsTextItem;
class QTimer;

// The time of day ("9:07 pm") centred in its area. Once started it ticks
// at each new minute while it is shown, and a hidden clock does not wake at
// all; shown again, it tells the time at once. The time comes from
// ModelClock.
class ClockWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit ClockWidget(QGraphicsItem *parent = nullptr);
    ~ClockWidget() override;

    void start();
    void setFont(const QFont &font);
    void setTextColor(const QColor &colour);
    QString text() const;
    // The time format the clock shows.
    static QString format();
    // The width of the widest time the clock shows, in its font: a top row
    // gives the clock this much rather than a whole button's slot.
    qreal widestTextWidth() const;
    QGraphicsTextItem *textItem() const { return m_text; }
    QTimer *timer() const { return m_timer; }

public slots:
    void slot_updateClock();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void slot_tick();

private:
    void centreText();
    void scheduleTick();

    QTimer *m_timer;
    QGraphicsTextItem *m_text;
    bool m_started = false;
};
