#pragma once

#include <QList>
#include <QWidget>

class Action;
class SettingsWidget;

// The body of one settings tab: routes actions to its settings widgets and
// moves the keyboard focus through its focusable children, without
// wrapping, so the view can hand the focus on to its bar at either end.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget *parent = nullptr);

    void addWidget(SettingsWidget *widget);
    QList<SettingsWidget *> widgets() const { return m_widgets; }

    // Widgets first; then UP/FOCUS_PREVIOUS and DOWN/FOCUS_NEXT move the
    // focus and are consumed, or clear it at the ends and go on.
    void handleAction(Action *action);
    // The first (or last) focusable child takes the focus; the page itself
    // when it has none.
    void takeFocus(bool first);
    // The child holding the focus inside the page, or null.
    QWidget *focusedChild() const;

    // Whether the widget or one of its children holds its window's focus.
    static bool holdsFocus(const QWidget *widget);

private:
    QList<QWidget *> focusChain() const;
    bool moveFocus(bool next);

    QList<SettingsWidget *> m_widgets;
};
