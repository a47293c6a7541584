#include "orvanetv/settings_page.h"

#include "orvanetv/action.h"
#include "orvanetv/settings_widget.h"

#include <QScrollArea>

namespace {

// Focus set by hand does not scroll the tab's page area as the Tab key
// would: a row below the fold would take the keys unseen.
void bringIntoView(QWidget *widget)
{
    for (QWidget *walk = widget->parentWidget(); walk; walk = walk->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(walk)) {
            area->ensureWidgetVisible(widget, 0, 0);
            return;
        }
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
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    bringIntoView(chain.at(target));
    return true;
}

void SettingsPage::takeFocus(bool first)
{
    const QList<QWidget *> chain = focusChain();
    if (chain.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *target = first ? chain.first() : chain.last();
    target->setFocus(Qt::OtherFocusReason);
    bringIntoView(target);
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
