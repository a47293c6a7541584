/*
 * Shows the receiver setup body as a settings page, passing status resets and actions down to it
 * and its restart signal up; with a null notifier there is no body and these calls have no effect.
 */
#include "orvanetv/receiver_widget.h"

#include "orvanetv/receiver_setup_view.h"

#include <QVBoxLayout>

ReceiverWidget::ReceiverWidget(NtfReceiver *notifier, QWidget *parent)
    : SettingsWidget(parent)
{
    setObjectName(QStringLiteral("ReceiverWidget"));
    if (!notifier)
        return;
    // False means no wizard page, so the reset button stays visible.
    m_body = new ReceiverSetupBody(notifier, "ReceiverWidget", false, this);
    connect(m_body, &ReceiverSetupBody::signal_restart, this, &ReceiverWidget::signal_restart);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
}

void ReceiverWidget::resetValue()
{
    if (m_body)
        m_body->resetStatus();
}

void ReceiverWidget::handleAction(Action *action)
{
    if (m_body)
        m_body->handleAction(action);
}

bool ReceiverWidget::hasInputFocus() { return m_body && m_body->isEditingAddress(); }
