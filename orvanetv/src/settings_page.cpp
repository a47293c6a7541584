#include "orvanetv/settings_page.h"

#include "orvanetv/action.h"
#include "orvanetv/log.h"
#include "orvanetv/page_area_fit.h"
#include "orvanetv/settings_widget.h"

#include <QAbstractButton>
#include <QScrollArea>

namespace {

// Room kept below a row scrolled into view, so it does not end flush with
// the screen's edge.
int rowMargin() { return PageAreaFit::bottomMargin(); }

// The option row holding the widget: the whole row is brought into view
// when it fits, else the widget alone.
const QWidget *rowOf(const QWidget *widget, const QWidget *content, int room)
{
    for (const QWidget *walk = widget; walk && walk != content; walk = walk->parentWidget())
        if (qobject_cast<const SettingsWidget *>(walk))
            return walk->height() + rowMargin() <= room ? walk : widget;
    return widget;
}

// Focus set by hand does not scroll the tab's page area as the Tab key
// would: a row below the fold would take the keys unseen.
void bringIntoView(QWidget *widget)
{
    for (QWidget *walk = widget->parentWidget(); walk; walk = walk->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(walk)) {
            const QWidget *content = area->widget();
            if (content && content->isAncestorOf(widget)) {
                const QWidget *shown = rowOf(widget, content, area->viewport()->height());
                const QRect row(shown->mapTo(content, QPoint(0, 0)), shown->size());
                const int margin = shown->height() + rowMargin() <= area->viewport()->height() ? rowMargin() : 0;
                area->ensureVisible(row.center().x(), row.center().y(), row.width() / 2 + 1,
                                    row.height() / 2 + 1 + margin);
            }
            return;
        }
}

// What a key user moved to, for the debug log: a button by its text, else
// the widget's name.
QString focusName(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        if (!button->text().isEmpty())
            return button->text();
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

void focusAndShow(QWidget *widget, Qt::FocusReason reason)
{
    widget->setFocus(reason);
    bringIntoView(widget);
    ORVANE_DEBUG("settings focus %s", qPrintable(focusName(widget)));
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void SettingsPage::addWidget(SettingsWidget *widget)
{
    if (widget)
        m_widgets.append(widget);
}

bool SettingsPage::holdsFocus(const QWidget *widget)
{
    if (!widget)
        return false;
    const QWidget *focus = widget->window()->focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

QWidget *SettingsPage::focusedChild() const
{
    QWidget *focus = window()->focusWidget();
    return focus && focus != this && isAncestorOf(focus) ? focus : nullptr;
}

// Focusable descendants in the order of the focus chain. Hidden pages count
// their children as shown, so a page can be walked before it is on screen.
QList<QWidget *> SettingsPage::focusChain() const
{
    QList<QWidget *> chain;
    for (QWidget *walk = nextInFocusChain(); walk && walk != this; walk = walk->nextInFocusChain()) {
        if (!isAncestorOf(walk) || chain.contains(walk))
            continue;
        if (!(walk->focusPolicy() & Qt::TabFocus) || !walk->isEnabled() || walk->focusProxy())
            continue;
        if (walk->isHidden() || !walk->isVisibleTo(const_cast<SettingsPage *>(this)))
            continue;
        chain.append(walk);
    }
    return chain;
}

bool SettingsPage::moveFocus(bool next)
{
    const QList<QWidget *> chain = focusChain();
    if (chain.isEmpty())
        return false;
    QWidget *current = focusedChild();
    // A control's inner widget (a spin box's line edit) stands for it.
    while (current && !chain.contains(current) && current != this)
        current = current->parentWidget();
    int at = current ? chain.indexOf(current) : -1;
    if (at < 0)
        at = next ? -1 : chain.size();
    const int target = next ? at + 1 : at - 1;
    if (target < 0 || target >= chain.size())
        return false;
    focusAndShow(chain.at(target), next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SettingsPage::takeFocus(bool first)
{
    const QList<QWidget *> chain = focusChain();
    if (chain.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    focusAndShow(first ? chain.first() : chain.last(), Qt::OtherFocusReason);
}

void SettingsPage::handleAction(Action *action)
{
    if (!action)
        return;
    for (SettingsWidget *widget : qAsConst(m_widgets))
        if (widget && !widget->isHidden())
            widget->handleAction(action);

    bool next = false;
    switch (action->type()) {
    case Action::DOWN:
    case Action::FOCUS_NEXT:
        next = true;
        break;
    case Action::UP:
    case Action::FOCUS_PREVIOUS:
        break;
    default:
        return;
    }
    if (moveFocus(next)) {
        action->setType(Action::NO_ACTION);
        return;
    }
    if (QWidget *focus = focusedChild())
        focus->clearFocus();
    clearFocus();
}
