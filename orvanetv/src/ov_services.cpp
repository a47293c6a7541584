/*
 * Merges the channels of several plug-ins into one list ordered by channel number. setServices()
 * stores a plug-in's latest list and triggers an update; updateList() then goes through the stored
 * lists, and addNewServices() drops what has vanished before handing unknown services to
 * applyServiceSettings(). That applies the stored order and active values and inserts the channel.
 * objects and servicesById have to hold the same services, so both change under listMutex. Logos
 * are loaded afterwards in one queued batch.
 */
#include "orvanetv/ov_services.h"

#include "orvanetv/log.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/svg_tool.h"

#include <vimbal/program.h>
#include <vimbal/service.h>
#include <vimbal/tag.h>

#include <mutex>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <utility>

OvServices::OvServices(QObject *parent)
    : MediaListGroup(parent)
{
    title = QStringLiteral("OvServices");
    // Logos are looked up after the pass that added the services, in one
    // batch: the list shows at once and no queued call carries a service
    // that may be gone by the time it runs.
    connect(this, &OvServices::signal_setLogo, this, &OvServices::queueLogo, Qt::DirectConnection);
    connect(this, &OvServices::signal_setDefaultLogos, this, &OvServices::slot_setDefaultLogos);
}

OvServices::~OvServices()
{
    // The update task stops before the lists it works on are emptied.
    stopUpdateTask();
    // The group owns its services.
    const QVector<MediaObject *> taken = takeAllObjects();
    servicesById.clear();
    for (MediaObject *object : taken)
        disposeObject(object);
    // The group owns these vectors but not the Service objects they point to, so only the vectors
    // are deleted.
    for (std::vector<Service *> *stored : qAsConst(servicesByPlugin))
        delete stored;
}

void OvServices::clear()
{
    const QVector<MediaObject *> taken = takeAllObjects();
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        servicesById.clear();
    }
    for (std::vector<Service *> *stored : qAsConst(servicesByPlugin))
        delete stored;
    servicesByPlugin.clear();
    for (MediaObject *object : taken) {
        // Detached first, so the service has let go of its catalogue pointer by the time it is
        // disposed of.
        if (auto *service = qobject_cast<OvService *>(object))
            service->detach();
        disposeObject(object);
    }
    emit signal_listUpdated(this);
}

bool OvServices::init(AvContent *, int) { return false; }
int OvServices::getObjectType() { return TYPE_SERVICES_GROUP; }

bool OvServices::serviceLess(MediaObject *a, MediaObject *b)
{
    auto *sa = qobject_cast<OvService *>(a);
    auto *sb = qobject_cast<OvService *>(b);
    // Compares the sort keys from OvService::getChannelNumber(), which place radio and unnumbered
    // channels in default order.
    if (sa && sb && sa->getObjectType() == TYPE_SERVICE && sb->getObjectType() == TYPE_SERVICE)
        return sa->getChannelNumber() < sb->getChannelNumber();
    return a < b;
}

void OvServices::setServices(std::vector<Service *> services, int, int pluginIndex)
{
    // A new list replaces the plug-in's earlier one entirely; deleting null is harmless for a
    // plug-in seen for the first time.
    delete servicesByPlugin.value(pluginIndex, nullptr);
    servicesByPlugin.insert(pluginIndex, new std::vector<Service *>(std::move(services)));
    // Requested before the update, because slot_setLogo() falls back on these pixmaps for channels
    // without a logo of their own.
    if (!defaultLogosLoaded)
        emit signal_setDefaultLogos();
    if (updateTaskEnabled)
        startUpdateTask();
    else
        slot_updateTask();
}

bool OvServices::updateList()
{
    bool added = false;
    // A copy of the keys, so the loop does not depend on the map staying unchanged while plug-ins
    // are processed.
    const QList<int> plugins = servicesByPlugin.keys();
    for (int plugin : plugins) {
        if (addNewServices(servicesByPlugin.value(plugin), plugin))
            added = true;
    }
    // Counts each pass, whatever it found. Vanished services do not affect the return value.
    ++updateRounds;
    updateCurrentPrograms();
    return added;
}

bool OvServices::addNewServices(std::vector<Service *> *services, int pluginIndex)
{
    // The argument matters only for a plug-in without a stored list, with null taken as an empty
    // one; otherwise the stored list is used.
    if (!servicesByPlugin.contains(pluginIndex))
        servicesByPlugin.insert(pluginIndex, new std::vector<Service *>(services ? *services : std::vector<Service *>()));
    const std::vector<Service *> &latest = *servicesByPlugin.value(pluginIndex);
    // Has to come before the additions: insertObject() reads the channel numbers of the services
    // already held, and those of vanished services would come from items that may be gone.
    dropVanishedServices(latest, pluginIndex);
    bool added = false;
    for (Service *service : latest) {
        if (!service || findById(service->getObjectId()))
            continue;
        applyServiceSettings(service, pluginIndex, true);
        added = true;
    }
    return added;
}

void OvServices::dropVanishedServices(const std::vector<Service *> &latest, int pluginIndex)
{
    QSet<int> listed;
    for (Service *service : latest)
        if (service)
            listed.insert(service->getObjectId());
    QVector<OvService *> gone;
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        for (MediaObject *object : qAsConst(objects)) {
            auto *service = qobject_cast<OvService *>(object);
            // Only this plug-in's services are candidates; those of the others are missing from
            // its list as a matter of course. They are collected first because removing them here
            // would change objects during the loop.
            if (service && service->getPluginIndex() == pluginIndex && !listed.contains(service->getId()))
                gone << service;
        }
    }
    for (OvService *service : gone) {
        // The item may be gone already: only the cached id is used from here.
        service->detach();
        removeObject(service);
        disposeObject(service);
    }
}

namespace {

const char kViewerNumbered[] = "channelnumber.viewer";

// A stored value under the service's identity, else under its name.
int storedValue(QSettings *settings, const QString &group, AvContent *content)
{
    // For group "channelorder", network 1 and service id 101 the first key tried is
    // "channelorder/1.101", then "channelorder/" with the channel name. A stored 0 counts as
    // found; -1 means neither key exists, which lets the caller tell "no value" from "switched
    // off".
    const QString key = OvServices::settingsKey(content);
    const QVariant byIdentity = settings->value(group + QLatin1Char('/') + key);
    if (byIdentity.isValid())
        return byIdentity.toInt();
    const QString name = QString::fromUtf8(content->getName().c_str());
    return settings->value(group + QLatin1Char('/') + name, -1).toInt();
}

} // namespace

QString OvServices::settingsKey(AvContent *content)
{
    if (!content)
        return QString();
    auto *service = dynamic_cast<Service *>(content);
    const int serviceId = service ? service->getServiceId() : 0;
    if (serviceId <= 0)
        return QString::fromUtf8(content->getName().c_str());
    // A negative network counts as 0, so service id 101 gives "0.101". Without a positive service
    // id the name is the key, the same one that storedValue() falls back to.
    const int network = std::max(0, service->getOriginalNetwork());
    return QStringLiteral("%1.%2").arg(network).arg(serviceId);
}

void OvServices::setViewerNumbered(AvContent *content, bool value)
{
    // The mark sits on the catalogue content, not on the OvService, so it is still there when a
    // new OvService is made for the same content.
    if (content)
        content->setBoolProperty(kViewerNumbered, value);
}

bool OvServices::isViewerNumbered(AvContent *content)
{
    return content && content->getBoolProperty(kViewerNumbered);
}

void OvServices::applyServiceSettings(AvContent *content, int pluginIndex, bool useChannelSettings)
{
    if (!content)
        return;
    bool noOrder = !isViewerNumbered(content);
    if (channelSettings && useChannelSettings) {
        const int order = storedValue(channelSettings, QStringLiteral("channelorder"), content);
        // Only a positive stored number counts. It overwrites the channel's number and turns
        // default order off, so a radio channel stored as 3 sorts between TV channels 2 and 4.
        if (order > 0) {
            if (auto *service = dynamic_cast<Service *>(content))
                service->setChannelNumber(static_cast<unsigned int>(order));
            setViewerNumbered(content, true);
            noOrder = false;
        }
        const int active = storedValue(channelSettings, QStringLiteral("active"), content);
        // Only an explicit 0 takes the tag away; a missing value is -1 and leaves the plug-in's
        // own tag in place.
        if (active == 0)
            content->removeTag(TagFactory::getInstance()->getTag("Active", "Active", ""));
    }
    // Tested after the stored value has been applied, so a channel switched off there is left out
    // when activeOnly is set.
    if (!content->hasTag(std::string("Active")) && activeOnly)
        return;
    auto *service = new OvService(this);
    // The id, number and default order must be set before insertObject(), which uses them to
    // reject duplicates and find the position.
    service->init(content, pluginIndex);
    service->setUpdatePending(true);
    service->setDefaultOrder(noOrder);
    insertObject(service);
    // insertObject() returns nothing, so this lookup tells whether it took the service. A refused
    // one, for a negative or duplicate id, belongs to nobody and is deleted here.
    if (!holds(service)) {
        delete service;
        return;
    }
    emit signal_setLogo(service);
}

void OvServices::insertObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("insertObject trying to insert NULL object");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        const int objectId = object->getId();
        auto *service = qobject_cast<OvService *>(object);
        // Only services with a unique id of 0 or more get in. This keeps the id index in step with
        // the list and makes the static_cast in the search below valid.
        if (!service || objectId < 0 || servicesById.contains(objectId))
            return;
        object->setParentList(this);
        // After equal keys: channels with one number keep their arrival order.
        const int key = service->getChannelNumber();
        // With keys 1, 5, 5 and 9, a new 5 goes to index 3. The search relies on the list being
        // sorted by this key already.
        auto at = std::upper_bound(objects.begin(), objects.end(), key, [](int wanted, MediaObject *other) {
            return wanted < static_cast<OvService *>(other)->getChannelNumber();
        });
        objects.insert(at, object);
        servicesById.insert(objectId, service);
    }
    if (auto *service = qobject_cast<OvService *>(object))
        connect(service, &MediaList::signal_objectStateChanged, this, &OvServices::slot_programStateChanged,
                Qt::UniqueConnection);
    emit signal_objectInserted(this, object);
}

bool OvServices::holds(OvService *service)
{
    if (!service)
        return false;
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    // Compares the pointer as well as the id, so another object with the same id does not count as
    // held. The argument must still be alive, because its id is read.
    return servicesById.value(service->getId(), nullptr) == service;
}

bool OvServices::containsPointer(MediaObject *object) { return holds(qobject_cast<OvService *>(object)); }

bool OvServices::removeObject(MediaObject *object)
{
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        for (auto it = servicesById.begin(); it != servicesById.end(); ++it) {
            if (it.value() == object) {
                servicesById.erase(it);
                break;
            }
        }
    }
    return MediaListGroup::removeObject(object);
}

void OvServices::dropService(MediaObject *object)
{
    // Disposed of only if it was really removed from this group, so an object held elsewhere is
    // left alone.
    if (object && removeObject(object))
        disposeObject(object);
}

MediaObject *OvServices::findById(int wanted)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    return servicesById.value(wanted, nullptr);
}

// Needed after channel numbers change, because insertObject() places new services by binary search
// in the existing order. Equal numbers keep their order.
void OvServices::sortByChannelNumber()
{
    lock();
    std::stable_sort(objects.begin(), objects.end(), &OvServices::serviceLess);
    unlock();
    emit signal_listUpdated(this);
}

void OvServices::updateCurrentPrograms()
{
    // Does nothing while the update task is off, even when called from updateList().
    if (!updateTaskEnabled)
        return;
    for (MediaObject *object : snapshot())
        if (auto *service = qobject_cast<OvService *>(object))
            if (service->getObjectType() == TYPE_SERVICE)
                service->updateCurrentProgram();
}

void OvServices::unselectAll()
{
    for (MediaObject *object : snapshot())
        if (auto *service = qobject_cast<OvService *>(object))
            service->setSelected(service, false);
}

QPixmap OvServices::getScaledDefaultLogo(MediaObject *object, int width, int height)
{
    auto *service = qobject_cast<OvService *>(object);
    if (!service || !service->getAvContent() || !holds(service))
        return QPixmap();
    switch (service->getAvContent()->getStreamType()) {
    case AvContent::STREAM_TYPE_TV:
        return scaleLogo(defaultTvLogo, width, height);
    case AvContent::STREAM_TYPE_RADIO:
        return scaleLogo(defaultRadioLogo, width, height);
    // Only TV and radio have a default logo; other stream types get a null pixmap.
    default:
        return QPixmap();
    }
}

int OvServices::indexOf(MediaObject *object)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    return objects.indexOf(object);
}

// Looks up each programme's service first and then the programme by id within it. Whatever is not
// found is skipped, so the result can be shorter than the input and positions need not match.
QList<OvProgram *> OvServices::findPrograms(std::vector<Program *> programs)
{
    QList<OvProgram *> found;
    for (Program *program : programs) {
        if (!program)
            continue;
        auto *service = qobject_cast<OvService *>(findByContent(program->getService()));
        if (!service || service->getObjectType() != TYPE_SERVICE)
            continue;
        if (OvProgram *match = service->getProgramById(program->getObjectId()))
            found << match;
    }
    return found;
}

void OvServices::setCurrentService(AvContent *content)
{
    if (!content || content->getAvType() != AvContent::AV_TYPE_SERVICE)
        return;
    // An id this group does not hold passes null on as the current object.
    setCurrentObject(findById(content->getObjectId()));
}

OvService *OvServices::getCurrentService() { return qobject_cast<OvService *>(getCurrentObject()); }

OvService *OvServices::getServiceAt(int index)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    if (index < 0 || index >= objects.size())
        return nullptr;
    auto *service = qobject_cast<OvService *>(objects.at(index));
    return service && service->getObjectType() == TYPE_SERVICE ? service : nullptr;
}

int OvServices::getSelectedCount()
{
    int selectedCount = 0;
    for (MediaObject *object : snapshot())
        if (object->isSelected())
            ++selectedCount;
    return selectedCount;
}

void OvServices::clearProgramSelections()
{
    for (MediaObject *object : snapshot())
        if (auto *service = qobject_cast<OvService *>(object))
            service->clearSelection();
}

void OvServices::slot_programStateChanged(MediaList *list, MediaObject *object)
{
    emit signal_programStateChanged(qobject_cast<OvService *>(list), qobject_cast<OvProgram *>(object));
}

void OvServices::reloadLogos()
{
    for (MediaObject *object : snapshot())
        if (auto *service = qobject_cast<OvService *>(object)) {
            // Cleared first because slot_setLogo() leaves a service alone that already has a logo.
            service->setLogo(QPixmap());
            slot_setLogo(service);
        }
}

void OvServices::slot_setDefaultLogos()
{
    // The default logos are fetched once and then reused for the life of the group.
    if (defaultLogosLoaded)
        return;
    defaultTvLogo = SvgTool::instance()->getDefaultServiceLogo(AvContent::STREAM_TYPE_TV, 0, 0);
    defaultRadioLogo = SvgTool::instance()->getDefaultServiceLogo(AvContent::STREAM_TYPE_RADIO, 0, 0);
    defaultLogosLoaded = true;
}

void OvServices::queueLogo(OvService *service)
{
    if (!service)
        return;
    pendingLogos << QPointer<OvService>(service);
    // Only the first entry of a batch schedules the load: 40 services added in one pass cause one
    // queued call. The guarded pointers turn null for services deleted before it runs.
    if (pendingLogos.size() == 1)
        QMetaObject::invokeMethod(this, &OvServices::slot_loadPendingLogos, Qt::QueuedConnection);
}

void OvServices::slot_loadPendingLogos()
{
    // The list is emptied before loading starts, so a service queued meanwhile is again the first
    // entry and schedules a call of its own.
    const QVector<QPointer<OvService>> pending = std::exchange(pendingLogos, {});
    for (const QPointer<OvService> &service : pending)
        if (service)
            slot_setLogo(service);
}

void OvServices::slot_setLogo(OvService *service)
{
    if (!service) {
        ORVANE_ERROR("slot_setLogo() - invalid service");
        return;
    }
    // A detached service has no content, and one that left the group no longer needs a logo.
    if (!service->getAvContent() || !holds(service))
        return;
    if (!service->getLogo().isNull())
        return;
    // The service's own logo has priority; the default for its stream type is used only when none
    // is found, and other stream types stay without one and send no signal.
    const QPixmap found = service->getLogo(service, 0, 0);
    if (!found.isNull()) {
        setObjectLogo(service, found);
        return;
    }
    switch (service->getAvContent()->getStreamType()) {
    case AvContent::STREAM_TYPE_TV:
        setObjectDefaultLogo(service, defaultTvLogo);
        break;
    case AvContent::STREAM_TYPE_RADIO:
        setObjectDefaultLogo(service, defaultRadioLogo);
        break;
    default:
        return;
    }
    // What shows the channel already takes the mark now, as with a logo.
    emit signal_logoUpdated(this, service);
}
