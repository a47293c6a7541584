#pragma once

#include "orvanetv/abstract_plugin_handler.h"
#include "orvanetv/notifier_servants.h"

#include <vimbal/input_plugin.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class NtfInputEventImpl;

// The GUI side shared by every input plug-in: each reports on its own
// thread, and its events become actions through the mapper its notifier
// made from "<plug-in name>_events.properties". Each plug-in has its own
// active flag, so one that fails or stops mutes no other.
class InputPluginHandler : public AbstractPluginHandler, public InputPluginListener, public InputHandlerServant
{
    Q_OBJECT

public:
    InputPluginHandler(const QByteArray &dataDirectory, const QByteArray &libraryDirectory);
    ~InputPluginHandler() override;

    void stop() override;
    QList<AbstractNotifier *> *getNotifiers() override { return &m_notifiers; }
    virtual std::vector<InputPlugin *> getInputPlugins() const;

    int addInputPlugin(InputPlugin *plugin);
    bool initInputPlugin(int index);
    // Forgets a plug-in that failed: its listener goes, the others stay.
    void removeInputPlugin(InputPlugin *plugin);
    bool isActive(Plugin *plugin) const;

    QString getEventsFileName(Plugin *plugin) override;
    void startListening(Plugin *plugin) override;
    void stopListening(Plugin *plugin) override;

    void notifyInputEventReceived(Plugin *plugin, std::vector<InputPluginEvent> events) override;

private:
    struct Entry {
        InputPlugin *plugin = nullptr;
        bool active = false;
        bool listening = false;
    };
    Entry *entryOf(const Plugin *plugin) const;

    // Guards the entries: plug-in threads read them while the GUI thread
    // adds, drops and flags.
    // Recursive: an event on the GUI thread may lead to stopListening.
    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<Entry>> m_entries;
    QByteArray m_dataDirectory;
    QByteArray m_libraryDirectory;
    QList<AbstractNotifier *> m_notifiers;
    NtfInputEventImpl *m_notifier = nullptr;
};
