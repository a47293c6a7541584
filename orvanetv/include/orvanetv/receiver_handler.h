#pragma once

#include "orvanetv/notifier_servants.h"

#include <vimbal/receiver_control_listener.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class ReceiverControl;

// The GUI's side of a device's receiver control. Requests go straight to
// the control; its answers arrive on the catalogue's thread and leave as
// queued signals carrying display lines, which are the receivers' keys in
// the GUI: "<name>, type = <type>, id = <id>".
class ReceiverHandler : public ReceiverHandlerServant, public ReceiverControlListener
{
    Q_OBJECT

public:
    struct Selection {
        int type = 0;
        std::string name;
        std::string id;
    };

    ReceiverHandler();

    void setControl(ReceiverControl *control) { m_control = control; }
    ReceiverControl *control() const { return m_control; }

    bool listSelectedReceivers() override;
    bool listReceivers() override;
    bool resetReceiversToDefaults() override;
    void setAddress(const QString &address, int port) override;
    bool selectReceiver(const QString &line) override;

    void notifySelectedReceiversList(std::vector<ReceiverInfo> receivers) override;
    void notifyReceiversList(std::vector<ReceiverInfo> receivers) override;
    void notifyReceiverSelected(bool success, bool restart) override;
    void notifyReceiverDefaultsSet(bool success) override;

    static QString typeText(int type);
    static QString displayLine(const ReceiverInfo &receiver);
    // The lines of the records and the first selected one (empty if none).
    static QStringList displayLines(const std::vector<ReceiverInfo> &receivers, QString *selected);
    static Selection parseLine(const QString &line);

private:
    ReceiverControl *m_control = nullptr;
};
