/*
 * Keeps the minimum height of one widget, the box, matched to the visible height of the scroll
 * area around it. An event filter watches for the box being shown, the viewport being resized or
 * the surrounding control being moved, and each of these reruns the same fit. The fit measures
 * what else the control needs and lets the static functions turn that into a height between the
 * two limits.
 */
#include "orvanetv/page_area_fit.h"

#include "orvanetv/screen_geometry_utils.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

PageAreaFit::PageAreaFit(QWidget *box, QWidget *control, int tallest, int shortest)
    : QObject(box)
    , m_box(box)
    , m_control(control)
    , m_tallest(tallest)
    , m_shortest(qMin(shortest, tallest))
{
    m_box->setMinimumHeight(m_tallest);
    m_box->installEventFilter(this);
    // Rows above that grow or shrink move the control on the first screen.
    if (m_control != m_box)
        m_control->installEventFilter(this);
}

int PageAreaFit::fittedHeight(int visible, int others, int margin, int tallest, int shortest)
{
    // With visible 600, others 150, margin 24 and limits 500 and 200 this gives 426; visible 300
    // would give 126 and is raised to 200.
    return qBound(qMin(shortest, tallest), visible - others - margin, tallest);
}

int PageAreaFit::fittedHeightAt(int top, int visible, int others, int margin, int tallest, int shortest)
{
    const int restOfFirstScreen = visible - top - others - margin;
    // A control that starts too low for the shortest height is sized as if the page were scrolled
    // to it. In the example above, top 100 leaves 326, while top 350 leaves 76 and falls through
    // to 426.
    if (top >= 0 && restOfFirstScreen >= qMin(shortest, tallest))
        return qMin(restOfFirstScreen, tallest);
    return fittedHeight(visible, others, margin, tallest, shortest);
}

int PageAreaFit::bottomMargin() { return qRound(ScreenGeometryUtils::scaled(24)); }

QScrollArea *PageAreaFit::pageArea() const
{
    // The nearest scroll area decides; one that does not hold the box in its content gives null,
    // and fit() then changes nothing.
    for (QWidget *walk = m_box->parentWidget(); walk; walk = walk->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(walk))
            return area->widget() && area->widget()->isAncestorOf(m_box) ? area : nullptr;
    return nullptr;
}

bool PageAreaFit::eventFilter(QObject *watched, QEvent *event)
{
    const bool shown = watched == m_box && event->type() == QEvent::Show;
    const bool resized = watched == m_watchedViewport && event->type() == QEvent::Resize;
    const bool moved = watched == m_control && watched != m_box && event->type() == QEvent::Move;
    if (shown || resized || moved)
        fit();
    return QObject::eventFilter(watched, event);
}

void PageAreaFit::fit()
{
    QScrollArea *area = pageArea();
    if (!area)
        return;
    QWidget *viewport = area->viewport();
    if (viewport != m_watchedViewport) {
        if (m_watchedViewport)
            m_watchedViewport->removeEventFilter(this);
        m_watchedViewport = viewport;
        viewport->installEventFilter(this);
    }
    // The control's height from its layout, less the box's share of it.
    QLayout *layout = m_control->layout();
    const int controlHeight = layout ? layout->sizeHint().height() : m_control->sizeHint().height();
    const int others = qMax(0, controlHeight - m_box->minimumHeight());
    const int top = m_control->mapTo(area->widget(), QPoint(0, 0)).y();
    const int height = fittedHeightAt(top, viewport->height(), others, bottomMargin(), m_tallest, m_shortest);
    if (height != m_box->minimumHeight())
        m_box->setMinimumHeight(height);
}
