/*
 * Connects a broadcast plug-in, which reports on its own thread, with the GUI. Reports enter
 * through the notify callbacks and leave as signals, while requests such as discover() or a
 * language change go the other way. A plug-in state change takes two steps: the callback emits
 * signal_stateArrived, and slot_stateArrived does the rest on the GUI thread. The atomic flags and
 * the found count are the state both threads may read. AbstractPluginHandler must stay the first
 * base, because Qt's meta-object compiler expects the QObject branch there.
 */
#pragma once

#include "orvanetv/abstract_plugin_handler.h"
#include "orvanetv/notifier_servants.h"

#include <vimbal/plugin.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

class AvContent;
class BroadCastPlayerControl;
class BroadcastPlugin;
class NtfBroadcastStatistics;
class NtfReceiverImpl;
class NtfScanImpl;
class NtfSettingsImpl;
class ReceiverControl;
class ReceiverHandler;
class RecorderHandler;
class NtfWifiReceiverImpl;
class WifiReceiverControl;
class WifiReceiverHandler;

// The GUI-side handler of a broadcast plug-in. The plug-in calls its
// listener on its own thread while holding its lock; the callbacks only
// test flags, copy values and emit. Catalogue items never cross to the GUI
// thread: the signals carry object ids and texts, and the plug-in pointer
// only as a token the receiver matches against the plug-ins it knows.
class BroadCastPluginHandler : public AbstractPluginHandler, public PluginListener, public BroadcastHandlerServant
{
    Q_OBJECT

public:
    BroadCastPluginHandler(BroadcastPlugin *plugin, const QByteArray &dataDirectory,
                           const QByteArray &libraryDirectory);
    // The plug-in calls this object as its listener, so it must be detached before the members go;
    // a later callback would use freed memory.
    ~BroadCastPluginHandler() override;

    bool start(int index);
    bool init();
    void stop() override;
    // Hands out the member list itself, which can grow until signal_notifiersAdded and beyond;
    // callers must not delete it or keep iterators across changes.
    QList<AbstractNotifier *> *getNotifiers() override { return &m_notifiers; }
    Plugin *getPlugin() override;

    bool discover(const std::string &locationFile);
    bool cancelDiscover();
    void allowUpdates();
    int getPluginState();
    // The item is ignored: one control plays everything from this plug-in.
    BroadCastPlayerControl *getPlayerControl(AvContent *) { return m_playerControl; }
    // These getters return the pointer as it stands, null included, and create nothing on demand.
    RecorderHandler *getRecorderHandler() { return m_recorderHandler; }
    ReceiverHandler *getReceiverHandler() { return m_receiverHandler; }
    WifiReceiverHandler *getWifiReceiverHandler() { return m_wifiHandler; }
    bool isListening() const { return m_listening; }
    // Can be read from either thread, but this and foundCount() are separate reads, not one
    // consistent snapshot.
    bool isScanning() const { return m_scanning; }
    quint32 foundCount() const { return m_found; }

    QMap<QString, QString> getCountriesAndFlags() override;
    void changeAudioLanguage(const QString &language) override;
    void changeSubtitleLanguage(const QString &language) override;
    QString getSelectedAudioLanguage() override;
    QStringList getAudioLanguages() override;
    QString getSelectedSubtitleLanguage() override;
    QStringList getSubtitleLanguages() override;

    // Frequency comes before found here, but after it in signal_notifyDiscoverSignal. Both are
    // unsigned, so the compiler misses a swap: progress 40, frequency 500, found 12 must be
    // emitted as 40, 12, 500.
    void notifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress, unsigned int frequency,
                        unsigned int found, std::vector<std::string> names) override;
    void notifyStatistics(Plugin *plugin, unsigned int frequency, unsigned int bandwidth, bool locked,
                          unsigned char quality, unsigned char batteryLevel) override;
    void notifyPlayer(Plugin *plugin, bool first, bool second) override;
    void pluginStateChanged(Plugin *plugin, Plugin::PluginState from, Plugin::PluginState to) override;
    void notifyServiceUpdate(Plugin *plugin, std::vector<Service *> *services) override;
    void notifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *programs) override;
    void notifyReminder(Plugin *plugin, AvContent *item) override;

signals:
    // Uses only types Qt's meta-type system knows by itself, void pointer included, so it can be
    // queued between threads without registration.
    void signal_notifyDiscoverSignal(void *plugin, bool finished, bool successful, quint32 progress, quint32 found,
                                     quint32 frequency, QStringList names);
    // Says only that services changed, not which; a receiver has to fetch them again.
    void signal_notifyServiceUpdate(Plugin *plugin);
    void signal_notifyProgramUpdate(Plugin *plugin, int serviceId);
    void signal_notifyReminder(Plugin *plugin, int itemId, QString title);
    // The states travel as int, so receivers compare them with Plugin::PluginState values.
    void signal_notifyPluginStateChanged(Plugin *plugin, int from, int to, int found);
    // Internal: the part of a state change that runs on the GUI thread.
    void signal_stateArrived(int from, int to);
    // Device notifiers joined after init (a device that came later).
    void signal_notifiersAdded();

public slots:
    void slot_notifyDiscoverQT(void *plugin, bool finished, bool successful, quint32 progress, quint32 found,
                               quint32 frequency, QStringList names);

private slots:
    // The arguments are the states at the time of the callback; getPluginState() may already give
    // a later one when this runs.
    void slot_stateArrived(int from, int to);

private:
    void bindReceiver();
    void releaseReceiver();
    void bindWifiReceiver();
    void releaseWifiReceiver();
    // True when a notifier joined.
    bool addDeviceNotifiers();

    // Atomic because the callbacks test it on the plug-in's thread while other code may change it;
    // a plain bool would be a data race.
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_scanning{false};
    // Not atomic, unlike its neighbours, so it must not be shared between threads without a lock.
    bool m_fullScan = true;
    std::atomic<quint32> m_found{0};
    // The one pointer here without a default value, so the constructor has to set it.
    BroadcastPlugin *m_pluginPtr;
    QByteArray m_dataDirectory;
    QByteArray m_libraryDirectory;
    BroadCastPlayerControl *m_playerControl = nullptr;
    // Has no lock of its own, and getNotifiers() exposes it, so changes belong on the thread that
    // reads it.
    QList<AbstractNotifier *> m_notifiers;
    NtfScanImpl *m_scanNotifier = nullptr;
    NtfBroadcastStatistics *m_statisticsNotifier = nullptr;
    NtfReceiverImpl *m_receiverNotifier = nullptr;
    NtfSettingsImpl *m_settingsNotifier = nullptr;
    ReceiverHandler *m_receiverHandler = nullptr;
    RecorderHandler *m_recorderHandler = nullptr;
    ReceiverControl *m_receiverControl = nullptr;
    NtfWifiReceiverImpl *m_wifiNotifier = nullptr;
    WifiReceiverHandler *m_wifiHandler = nullptr;
    WifiReceiverControl *m_wifiControl = nullptr;
    int m_startIndex = -1;
};
