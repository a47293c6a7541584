#pragma once

#include "orvanetv/settings_widget.h"

class NtfReceiver;
class ReceiverSetupBody;

// The settings screen's receiver page: the receiver list, selection, reset
// to defaults and the Wi-Fi receiver's address row.
class ReceiverWidget : public SettingsWidget
{
    Q_OBJECT

public:
    ReceiverWidget(NtfReceiver *notifier, QWidget *parent = nullptr);

    void setOption(UIOption *) override {}
    void applyValue() override {}
    // Puts the status line back to its heading.
    void resetValue() override;
    void handleAction(Action *action) override;
    // True while the address or the port is being typed.
    bool hasInputFocus() override;

    ReceiverSetupBody *body() const { return m_body; }

signals:
    void signal_restart();

private:
    ReceiverSetupBody *m_body = nullptr;
};
