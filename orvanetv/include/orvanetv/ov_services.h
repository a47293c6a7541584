#pragma once

#include "orvanetv/media_list_group.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QVector>

#include <vector>

class OvProgram;
class OvService;
class Program;
class QSettings;
class Service;

// The channel list: the services of the broadcast plug-ins, ordered by
// channel number and filtered by the user's channel settings.
class OvServices : public MediaListGroup
{
    Q_OBJECT

public:
    explicit OvServices(QObject *parent = nullptr);
    ~OvServices() override;

    bool init(AvContent *item, int pluginIndex) override;
    int getObjectType() override;
    bool updateList() override;
    void unselectAll() override;
    void insertObject(MediaObject *object) override;
    bool removeObject(MediaObject *object) override;
    // Takes a service out of the list and frees it.
    void dropService(MediaObject *object);
    // Also forgets the catalogue services handed over, which may be deleted
    // next: a later pass must not bring them back.
    void clear() override;
    QPixmap getScaledDefaultLogo(MediaObject *object, int width, int height) override;
    int indexOf(MediaObject *object) override;
    MediaObject *findById(int id) override;

    virtual void updateCurrentPrograms();

    void setServices(std::vector<Service *> services, int unused, int pluginIndex);
    // Adds the services of the plug-in's latest list that the group does not
    // hold and removes the plug-in's services that list no longer names;
    // true when any was added.
    bool addNewServices(std::vector<Service *> *services, int pluginIndex);
    void applyServiceSettings(AvContent *service, int pluginIndex, bool useChannelSettings);
    // The key of a service in channels.ini: its network and service id, or
    // its name when the service does not tell its identity (older files
    // were keyed by name and are still read).
    static QString settingsKey(AvContent *service);
    // Marks the channel number as the viewer's (not the broadcaster's).
    static void setViewerNumbered(AvContent *service, bool value);
    static bool isViewerNumbered(AvContent *service);
    void sortByChannelNumber();
    QList<OvProgram *> findPrograms(std::vector<Program *> programs);
    void setCurrentService(AvContent *service);
    OvService *getCurrentService();
    OvService *getServiceAt(int index);
    int getSelectedCount();
    void clearProgramSelections();

    void setChannelSettings(QSettings *settings) { channelSettings = settings; }
    QSettings *getChannelSettings() const { return channelSettings; }
    void setActiveOnly(bool value) { activeOnly = value; }
    bool isActiveOnly() const { return activeOnly; }
    int getUpdateRounds() const { return updateRounds; }

    static bool serviceLess(MediaObject *a, MediaObject *b);
    // Logo files changed: every service looks its logo up again.
    void reloadLogos();

public slots:
    void slot_setLogo(OvService *service);
    // Runs the logo lookups queued by the last passes.
    void slot_loadPendingLogos();
    void slot_setDefaultLogos();
    void slot_programStateChanged(MediaList *list, MediaObject *object);

signals:
    void signal_setLogo(OvService *service);
    void signal_setDefaultLogos();
    void signal_programStateChanged(OvService *service, OvProgram *program);

protected:
    bool containsPointer(MediaObject *object) override;

private:
    void queueLogo(OvService *service);
    // Whether the service is this group's (by id, then pointer).
    bool holds(OvService *service);
    void dropVanishedServices(const std::vector<Service *> &latest, int pluginIndex);

    QHash<int, std::vector<Service *> *> servicesByPlugin;
    QHash<int, OvService *> servicesById;
    bool defaultLogosLoaded = false;
    QPixmap defaultTvLogo;
    QPixmap defaultRadioLogo;
    int updateRounds = 0;
    QSettings *channelSettings = nullptr;
    bool activeOnly = true;
    QVector<QPointer<OvService>> pendingLogos;
};
