#pragma once

#include "orvanetv/basic_bar.h"

#include <QList>
#include <QPointer>

class Action;
class Properties;
class QGraphicsSceneWheelEvent;
class QGraphicsGridLayout;
class QGraphicsLinearLayout;
class Separator;
class TextArea;
class TextIconButton;

// The bar across the top of the full-screen views: screen buttons spread
// evenly with separator lines, a keyboard focus across them, and a clock at
// the right end that ticks when its text changes, only while the bar shows.
// The owner makes the buttons and connects their clicks.
class ViewBarView : public BasicBar
{
    Q_OBJECT

public:
    explicit ViewBarView(QGraphicsWidget *parent = nullptr);
    ~ViewBarView() override;

    // Takes the list without deleting the previous buttons.
    void setButtons(const QList<TextIconButton *> &buttons);
    void clearButtons();
    void setInitialFocusedButton(int buttonId);
    void clearButtonFocus();
    void handleAction(Action *action);
    void focusNext();
    void focusPrevious();
    void activateFocused();
    void buildLayout();

    QList<TextIconButton *> buttons() const { return m_buttons; }
    // The first button with the focus, or null.
    TextIconButton *focusedButton() const;
    QGraphicsLinearLayout *mainLayout() const { return m_mainLayout; }
    QGraphicsWidget *clockContainer() const { return m_clock; }
    TextArea *clockText() const { return m_clockText; }
    QGraphicsWidget *spacer() const { return m_spacer; }
    QString timeFormat() const { return m_timeFormat; }
    bool isShowAnimationRunning() const;
    QTimer *clockTimer() const { return m_clockTimer; }

    bool event(QEvent *event) override;

protected:
    // Scene wheel events reach an item here rather than through event().
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

signals:
    void signal_handleAction(Action *action);

private slots:
    void timerTicked();
    void slot_setInitialFocusedButton();

private:
    int focusedIndex() const;
    void focusButtonAt(int index);
    void focusButtonWithId(int buttonId);
    void layOutClock(int buttonWidth, int buttonHeight);
    void fitButtons(int buttonWidth, int buttonHeight, qreal gap, int spacerWidth);
    QString currentTimeText() const;
    void showTime();

    Properties *m_properties;
    QList<TextIconButton *> m_buttons;
    QList<QPointer<Separator>> m_separators;
    QGraphicsLinearLayout *m_mainLayout;
    QGraphicsWidget *m_clock;
    QGraphicsGridLayout *m_clockLayout;
    TextArea *m_clockText;
    QGraphicsWidget *m_spacer;
    QTimer *m_clockTimer;
    QString m_timeFormat;
    bool m_clockOn = false;
    int m_pendingFocusId = 0;
};
