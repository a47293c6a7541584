#pragma once

#include <QGraphicsWidget>
#include <QList>
#include <QPointer>

class AdvancedKineticScroller;
class QGraphicsProxyWidget;
class QHBoxLayout;
class QScrollArea;
class SwipeGesture;
class SwipeGestureRecognizer;

// One horizontal row of plain widgets (tiles) in the scene, paged sideways
// by drags, swipes and a keyboard focus that keeps the focused tile in view.
// The tiles belong to the owner.
class ScrollAreaWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    ScrollAreaWidget();
    ~ScrollAreaWidget() override;

    void addWidget(QWidget *widget);
    void clear();
    void setKineticScrollSettings(int durationMs, int easingCurveType, int triggerWidth);
    void nextPage();
    void previousPage();
    void setFocusToWidget(QWidget *widget, bool scrollTo);
    void focusNextWidget();
    void focusPreviousWidget();
    bool moveFocus(bool forward);

    // The tile that has or last had the focus; null when the row is empty.
    QWidget *currentWidget() const { return m_currentWidget; }
    // The tile that holds the keyboard focus now, or null.
    QWidget *focusWidget() const;
    int scrollAreaHeight() const;
    QList<QWidget *> widgets() const { return m_widgets; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    AdvancedKineticScroller *scroller() const { return m_scroller; }

public slots:
    void slot_currentWidgetChanged(QWidget *widget);
    void slot_swipeEvent(SwipeGesture *gesture, QObject *target);

protected:
    bool focusNextPrevChild(bool) override { return false; }
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void revealNext(QWidget *tile);
    void revealPrevious(QWidget *tile);
    int scrollValue() const;
    int viewportWidth() const;

    QGraphicsProxyWidget *m_proxy;
    QScrollArea *m_scrollArea;
    QWidget *m_content;
    QHBoxLayout *m_rowLayout;
    QList<QWidget *> m_widgets;
    // Tiles stay children of the content after clear(); the destructor
    // hands every one still there back to its owner.
    QList<QPointer<QWidget>> m_tilesEverAdded;
    QWidget *m_currentWidget = nullptr;
    AdvancedKineticScroller *m_scroller;
    SwipeGestureRecognizer *m_recognizer;
};
