/*
 * Stands between the plug-in configurations and the settings view: notifiers found in the
 * configurations are held here until loadPages builds the tabs from them, and the view's signals
 * leave as actions. Configurations therefore have to arrive before the pages are loaded for their
 * notifiers to appear there. The loaded flag records whether that has happened.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"

#include <QList>
#include <QPointer>

class NtfUpdate;
class QGraphicsScene;
class SettingsView;

// The settings screen's controller: collects the notifiers its pages need,
// builds the tabs when the screen is first shown, keeps every action but a
// few from leaving the screen, and turns the view's buttons into actions.
class SettingsViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    explicit SettingsViewControl(QObject *parent = nullptr);
    ~SettingsViewControl() override;

    void init() override;
    void setMediaListGroup(QList<MediaListGroup *> *groups) override;
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) override;
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    // Does nothing, like setPlaybackWidget, showPlayback and loadSettings below; these calls leave
    // the controller's state unchanged.
    void open() override {}
    void reset(bool full) override;
    void setPlaybackWidget(QWidget *) override {}
    bool coversPicture() const override { return true; }
    void showPlayback(MediaObject *, int) override {}
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}

    void loadPages();

    SettingsView *view() const { return m_view; }
    QGraphicsScene *scene() const { return m_scene; }
    bool isLoaded() const { return m_loaded; }
    NtfSettings *settingsNotifier() const { return m_settingsNotifier; }
    QList<NtfUpdate *> updateNotifiers() const { return m_updateNotifiers; }
    NtfReceiver *receiverNotifier() const { return m_receiverNotifier; }
    NtfReceiver *wifiReceiverNotifier() const { return m_wifiReceiverNotifier; }
    NtfScan *scanNotifier() const { return m_scanNotifier; }
    // Can become null between two calls, since the QPointer behind it clears itself when the
    // catalogue is destroyed. Test the result each time; the same holds for
    // channelListEditNotifier.
    OvServices *serviceList() const { return m_services; }
    NtfBcastChannelListEdit *channelListEditNotifier() const { return m_channelListEditNotifier; }

public slots:
    void slot_backButtonClicked();
    void slot_discover();
    void slot_saveSettings();
    // Matches the view's signal with a key and a value, the overload above the one without;
    // connecting by member pointer needs qOverload on both sides.
    void slot_saveSettings(const QString &key, const QVariant &value);
    void slot_restart();

private:
    void emitAction(int type);
    void collectPluginNotifiers(BasePluginCfgObject *configuration);
    void collectOwnNotifiers(BasePluginCfgObject *configuration);
    void addUpdateNotifier(NtfUpdate *notifier);

    QGraphicsScene *m_scene;
    SettingsView *m_view;
    // This and the other plain notifier pointers are not cleared when their objects die, unlike
    // the two QPointer members at the end.
    NtfSettings *m_settingsNotifier = nullptr;
    QList<NtfUpdate *> m_updateNotifiers;
    NtfReceiver *m_receiverNotifier = nullptr;
    NtfReceiver *m_wifiReceiverNotifier = nullptr;
    NtfScan *m_scanNotifier = nullptr;
    bool m_loaded = false;
    // Kept across a full reset; a catalogue that goes takes them along.
    QPointer<OvServices> m_services;
    QPointer<NtfBcastChannelListEdit> m_channelListEditNotifier;
};
