#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

// Keeps a tall box of a settings row (a list or table) within the scroll
// area that shows its page: on a short screen the box shrinks so that its
// control, with a margin, fits the visible part of the page; with room it
// keeps its tallest height. A control that starts on the page's first
// screen fits what is left of that screen, so it shows whole before any
// scrolling, unless the box would get shorter than its shortest that way.
// Outside a scroll area the box keeps the tallest.
// bottomMargin is also the room a page leaves below a row it scrolls to.
class PageAreaFit : public QObject
{
    Q_OBJECT
public:
    // control: the widget whose whole height should fit (the option row),
    // holding box.
    PageAreaFit(QWidget *box, QWidget *control, int tallest, int shortest);

    // The box height for a visible page height: the tallest, or less when
    // the control's other parts and the margin would not fit beside it.
    static int fittedHeight(int visible, int others, int margin, int tallest, int shortest);
    // The same for a control whose top is at top on the unscrolled page.
    static int fittedHeightAt(int top, int visible, int others, int margin, int tallest, int shortest);
    static int bottomMargin();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    QScrollArea *pageArea() const;

    QWidget *m_box;
    QWidget *m_control;
    int m_tallest;
    int m_shortest;
    QPointer<QWidget> m_watchedViewport;
};
