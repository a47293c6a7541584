#pragma once

#include "orvanetv/view.h"

#include <QFont>
#include <QFontMetricsF>

class Properties;
class QGraphicsAnchorLayout;
class TextArea;

// One short line of text (a status, an entered number) shown for a few
// seconds over a screen, optionally sliding and fading in and out.
class InformationDialogView : public View
{
    Q_OBJECT

public:
    static const int DEFAULT_TIMEOUT_MS = 5000;

    explicit InformationDialogView(QGraphicsWidget *parent = nullptr);

    void loadTheme();
    // After a change of scale: theme pixels and font again, a shown message
    // sized anew and the places it slides between moved along.
    void followScale();
    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    // A timeout of 0 or less shows the text for five seconds.
    void showMessage(const QString &text, int timeoutMs);
    void hide() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // For owners and tests.
    QTimer *displayTimer() const { return m_displayTimer; }
    TextArea *textArea() const { return m_textArea; }
    QStateMachine *showHideMachine() const { return stateMachine; }
    QState *shownStateOfMachine() const { return shownState; }
    QTimer *machineShowTimer() const { return showTimer; }
    QTimer *machineHideTimer() const { return hideTimer; }
    QPointF hiddenPosition() const { return QPointF(m_hiddenX, m_hiddenY); }

public slots:
    void hideTimerTimeout();

signals:
    void signal_visibilityChanged();

protected slots:
    void hideStatePolished() override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void buildStateMachine();
    void fitToMessage(const QString &message);
    void assignPlaces(const QPointF &shown);

    const Properties *m_properties;
    QGraphicsAnchorLayout *m_layout = nullptr;
    TextArea *m_textArea = nullptr;
    QTimer *m_displayTimer = nullptr;
    QFontMetricsF m_fontMetrics;
    qreal m_textAllowance = 4;
    int m_width = 0;
    int m_height = 0;
    int m_hiddenX = 11;
    int m_hiddenY = 11;
    qreal m_scale = 1;
    QPointF m_shownPosition;
    QState *m_hiddenState = nullptr;
    bool m_animated = false;
};
