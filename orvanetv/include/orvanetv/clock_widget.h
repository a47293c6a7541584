#pragma once

#include <QGraphicsWidget>

class QGraphicsTextItem;
class QTimer;

// The time of day ("9:07 pm") centred in its area, refreshed every second
// once started. The time comes from ModelClock.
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

private:
    void centreText();

    QTimer *m_timer;
    QGraphicsTextItem *m_text;
};
