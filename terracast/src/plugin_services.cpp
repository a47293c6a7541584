// Providers, the service list and the saved service order.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "broadcast_plugin_impl.h"
#include "broadcast_provider.h"
#include "broadcast_recorder.h"
#include "program_impl.h"
#include "service_impl.h"
#include "vimbal/string_utils.h"
#include "zemta/pemu_runtime.h"

namespace {

// One lock for the string reads of every plugin object in the process, since it lives at file
// scope and not in the class.
std::mutex attributeLock;

bool isTvOrRadio(AvContent::StreamType type) {
  return type == AvContent::STREAM_TYPE_TV || type == AvContent::STREAM_TYPE_RADIO;
}

// Leading sign and digits; 0 when there are none.
bool parseNumber(const std::string &text, int *value) {
  char *end = nullptr;
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so the text counts only when that stop is
  // the terminator: "12" passes, "12a" and "" are refused, and *value keeps its old content on
  // refusal.
  if (end == text.c_str() || *end != '\0') return false;
  // A number beyond int would wrap onto some other service.
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

// A failed read, a null text and an empty attribute all come back as "", so callers cannot tell
// them apart. The middleware's buffer is copied before it is freed, and the lock spans read, copy
// and free.
std::string BroadcastPluginImpl::getAttributeString(const zemta_esg_object *object, uint32_t attribute) {
  std::lock_guard<std::mutex> hold(attributeLock);
  char *text = nullptr;
  if (zemta_attribute_get_str(object, attribute, &text) != 0 || text == nullptr) return "";
  std::string value = text;
  pemu_mem_free(text);
  return value;
}

std::vector<int> BroadcastPluginImpl::getServiceTypes(const zemta_esg_object &object) {
  int32_t *array = nullptr;
  uint32_t count = 0;
  std::vector<int> types;
  if (zemta_attribute_get_array_int(&object, ZEMTA_ATTRIBUTE_SERVICE_TYPE, &array, &count) != 0) return types;
  types.assign(array, array + count);
  pemu_mem_free(array);
  return types;
}

// ---- Providers -------------------------------------------------------------

void BroadcastPluginImpl::releaseProviders() {
  // The providers are owned here. activeProvider and matchedProvider dangle after this until they
  // are set again, which loadProviders does under the same hold of serviceMutex.
  for (BroadcastProvider *provider : providers) delete provider;
  providers.clear();
}

// The records of the last listing go stale with a new one: active and
// matched provider move to the new records of the same id.
bool BroadcastPluginImpl::loadProviders() {
  zemta_provider *array = nullptr;
  uint32_t count = 0;
  // An error or an empty listing returns before anything is exchanged, so the old providers and
  // both pointers stay usable.
  if (zemta_providers_get(handle, &array, &count) != 0) {
    pemu_mem_free(array);
    return false;
  }
  if (count == 0) {
    pemu_mem_free(array);
    return false;
  }
  std::vector<BroadcastProvider *> fresh;
  for (uint32_t i = 0; i < count; ++i) fresh.push_back(new BroadcastProvider(array[i]));
  pemu_mem_free(array);
  BroadcastProvider *active = nullptr;
  BroadcastProvider *matched = nullptr;
  // Service reads on other threads look the active provider up in the list.
  CeMutexLocker hold(serviceMutex);
  // Ids are compared while the old objects still exist, hence ahead of releaseProviders. With a
  // repeated id the first new record wins, and an id that is gone leaves its pointer null.
  for (BroadcastProvider *provider : fresh) {
    if (activeProvider != nullptr && provider->getId() == activeProvider->getId() && active == nullptr) active = provider;
    if (matchedProvider != nullptr && provider->getId() == matchedProvider->getId() && matched == nullptr)
      matched = provider;
  }
  releaseProviders();
  providers = fresh;
  activeProvider = active;
  matchedProvider = matched;
  return true;
}

// Maps a provider to the object of the same id in the present list. The argument is dereferenced,
// so it must still be alive.
BroadcastProvider *BroadcastPluginImpl::providerLike(BroadcastProvider *provider) {
  if (provider == nullptr) return nullptr;
  for (BroadcastProvider *candidate : providers)
    if (candidate->getId() == provider->getId()) return candidate;
  return nullptr;
}

bool BroadcastPluginImpl::mountMatchingProvider() {
  if (!loadProviders()) return false;
  BroadcastProvider *matched = providerLike(matchedProvider);
  if (matched != nullptr && zemta_provider_mount(matched->getRecord()) == 0) return true;
  if (receiverProtocol == 0) return false;
  for (BroadcastProvider *provider : providers) {
    if (zemta_provider_match(provider->getRecord(), receiverProtocol, receiverDeliverySystem) != 0) continue;
    // Kept even if the mount below fails: the next call then starts with this provider, unless a
    // later match in this loop replaces it.
    matchedProvider = provider;
    if (zemta_provider_mount(provider->getRecord()) == 0) return true;
  }
  return false;
}

bool BroadcastPluginImpl::activateProvider(BroadcastProvider *provider) {
  if (provider == nullptr || zemta_provider_activate(provider->getRecord()) != 0) return false;
  programUpdater->setEnabled(true);
  activeProvider = provider;
  return true;
}

void BroadcastPluginImpl::activateRecorder() {
  BroadcastProvider *active = providerLike(activeProvider);
  if (recorder == nullptr || active == nullptr) return;
  recorder->activate(handle, active->getRecord());
  if (favoritePlaylist != nullptr) recorder->updateFavoritePlaylist(favoritePlaylist);
}

// ---- Services ----------------------------------------------------------------

bool BroadcastPluginImpl::isServiceKnown(unsigned int serviceId) {
  for (ServiceImpl *service : allServices)
    if (service->getId() == serviceId) return true;
  return false;
}

// The list mirrors the middleware's listing: services it no longer lists
// (hidden by an option, or gone from the air after its confirmation) leave,
// and come back as the same objects. Those that left stay alive, since
// players and programmes may still point at them.
std::vector<Service *> BroadcastPluginImpl::fetchServices() {
  // getServices and refreshServices already hold this mutex when they call in, so it must allow
  // nested holds by one thread.
  CeMutexLocker hold(serviceMutex);
  BroadcastProvider *active = providerLike(activeProvider);
  if (active == nullptr) return {};
  zemta_esg_object *array = nullptr;
  uint32_t count = 0;
  if (zemta_services_get(active->getRecord(), &array, &count) == 0) {
    std::vector<ServiceImpl *> listed;
    for (uint32_t i = 0; i < count; ++i) {
      const std::vector<int> types = getServiceTypes(array[i]);
      // A service needs type 1 or 2 among its types: {5, 2} stays, {5} or an empty list is
      // skipped. A skipped service that was listed before is not taken out of allServices, so it
      // moves to the unlisted ones below.
      if (std::none_of(types.begin(), types.end(), [](int type) { return type == 1 || type == 2; })) continue;
      if (ServiceImpl *known = takeKnownService(array[i].id)) {
        listed.push_back(known);
        continue;
      }
      ServiceImpl *service = new ServiceImpl(array[i], this);
      service->refreshChannelNumber();
      service->isProtected();
      service->getName();
      listed.push_back(service);
    }
    // takeKnownService has removed the services still listed, so what remains has left the
    // listing. With A, B, C known and B, D reported, B is reused, D is created, and A and C become
    // unlisted.
    for (ServiceImpl *service : allServices) unlistedServices.push_back(service);
    allServices = listed;
  }
  pemu_mem_free(array);
  std::vector<Service *> sorted = sortServices(std::vector<Service *>(allServices.begin(), allServices.end()));
  sorted = readServiceOrder(sorted);
  // allServices keeps duplicates too, because clearServices deletes through it; only the returned
  // list is thinned.
  allServices.clear();
  for (Service *service : sorted) allServices.push_back(static_cast<ServiceImpl *>(service));
  return removeDuplicateServices(sorted);
}

// Takes the service of the id out of the listed or the unlisted ones.
ServiceImpl *BroadcastPluginImpl::takeKnownService(unsigned int serviceId) {
  // Erasing leaves the service in neither list, so the caller must store it again or it is never
  // deleted.
  for (std::vector<ServiceImpl *> *list : {&allServices, &unlistedServices}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if ((*it)->getId() != serviceId) continue;
      ServiceImpl *service = *it;
      list->erase(it);
      return service;
    }
  }
  return nullptr;
}

bool BroadcastPluginImpl::isServiceListed(Service *service) {
  return std::find(allServices.begin(), allServices.end(), service) != allServices.end();
}

namespace {

// What ordering and deduplication look at, read once per service: the
// stream type and the name are middleware reads.
struct ServiceKey {
  Service *service;
  AvContent::StreamType type;
  unsigned int number;
  std::string name;
};

ServiceKey keyOf(Service *service) {
  return ServiceKey{service, service->getStreamType(), service->getChannelNumber(), service->getName()};
}

// Television comes before radio and radio before the rest, whatever the numbers: TV 900 precedes
// radio 1. Within TV or radio the lower number leads, and equal numbers fall back to the name,
// compared byte by byte.
bool comesFirst(const ServiceKey &a, const ServiceKey &b) {
  if (a.type == b.type) {
    if (a.number != b.number) return a.number < b.number;
    if (!isTvOrRadio(a.type)) return false;
    return a.name < b.name;
  }
  if (isTvOrRadio(a.type) && !isTvOrRadio(b.type)) return true;
  if (!isTvOrRadio(a.type) && isTvOrRadio(b.type)) return false;
  return a.type == AvContent::STREAM_TYPE_TV;
}

}  // namespace

bool BroadcastPluginImpl::compareServices(Service *a, Service *b) { return comesFirst(keyOf(a), keyOf(b)); }

std::vector<Service *> BroadcastPluginImpl::sortServices(const std::vector<Service *> &list) {
  std::vector<ServiceKey> keys;
  keys.reserve(list.size());
  for (Service *service : list) keys.push_back(keyOf(service));
  std::stable_sort(keys.begin(), keys.end(), comesFirst);
  std::vector<Service *> sorted;
  sorted.reserve(keys.size());
  for (const ServiceKey &key : keys) sorted.push_back(key.service);
  return sorted;
}

// One service per name and stream type: the best received of them, at its
// own place, so the list keeps its order.
std::vector<Service *> BroadcastPluginImpl::removeDuplicateServices(std::vector<Service *> list) {
  typedef std::pair<std::string, int> DuplicateKey;
  std::vector<DuplicateKey> keys;
  keys.reserve(list.size());
  std::map<DuplicateKey, Service *> best;
  // Only a strictly better quality replaces the holder, so ties go to the earlier service.
  // Qualities 40, 70, 70 under one key keep the second.
  for (Service *service : list) {
    keys.emplace_back(service->getName(), static_cast<int>(service->getStreamType()));
    auto found = best.find(keys.back());
    if (found == best.end())
      best.emplace(keys.back(), service);
    else if (service->getQuality() > found->second->getQuality())
      found->second = service;
  }
  std::vector<Service *> result;
  for (size_t i = 0; i < list.size(); ++i)
    if (best[keys[i]] == list[i]) result.push_back(list[i]);
  return result;
}

std::string BroadcastPluginImpl::serviceOrderPath() const {
  return (dataDirectory.empty() ? std::string(".") : dataDirectory) + "/service_order.dat";
}

std::vector<Service *> BroadcastPluginImpl::readServiceOrder(const std::vector<Service *> &list) {
  FILE *file = std::fopen(serviceOrderPath().c_str(), "r");
  if (file == nullptr) return list;
  std::string text;
  char piece[128];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
  std::fclose(file);
  return orderServices(text, list);
}

// Lines "<service id>.<network id>" put their services first, in file
// order; anything else is skipped.
std::vector<Service *> BroadcastPluginImpl::orderServices(const std::string &text, const std::vector<Service *> &list) {
  if (text.empty()) return list;
  std::vector<Service *> result;
  std::vector<std::string> lines;
  tokenize(text, &lines, "\n");
  for (const std::string &line : lines) {
    std::vector<std::string> pieces;
    tokenize(line, &pieces, ".");
    int serviceId = 0;
    int networkId = 0;
    // "12.5" selects service 12 on network 5, while "12", "12.5.1" and "x.5" are skipped.
    if (pieces.size() != 2 || !parseNumber(pieces[0], &serviceId) || !parseNumber(pieces[1], &networkId)) continue;
    for (Service *service : list) {
      // The id is cast as in setServiceOrder, so one above INT_MAX, written there as a negative
      // number, still matches.
      if (static_cast<int>(service->getId()) != serviceId || service->getOriginalNetwork() != networkId) continue;
      if (std::find(result.begin(), result.end(), service) == result.end()) result.push_back(service);
    }
  }
  // Services the file does not name follow in their incoming order: A, B, C, D with C and A saved
  // gives C, A, B, D. None may be lost, as fetchServices rebuilds the owning allServices from this
  // result.
  for (Service *service : list)
    if (std::find(result.begin(), result.end(), service) == result.end()) result.push_back(service);
  return result;
}

// Written beside and renamed over the old file, so a failed write keeps it.
void BroadcastPluginImpl::setServiceOrder(std::vector<Service *> order) {
  const std::string path = serviceOrderPath();
  // The same directory keeps both names on one file system, which rename needs.
  const std::string temporary = path + ".tmp";
  FILE *file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return;
  bool written = true;
  for (Service *service : order) {
    const std::string line = stringf("%d.%d\n", static_cast<int>(service->getId()), service->getOriginalNetwork());
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) written = false;
  }
  // fflush hands the data to the kernel and fsync to storage. Both come before the rename, so the
  // final name is not given to data still on its way.
  if (std::fflush(file) != 0 || ::fsync(fileno(file)) != 0) written = false;
  if (std::fclose(file) != 0) written = false;
  // An earlier failure skips the rename, and either kind of failure removes the temporary file.
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

std::vector<Service *> BroadcastPluginImpl::getServices() {
  CeMutexLocker hold(serviceMutex);
  // While there are no providers servicesValid stays unset, so a later call tries again.
  if (!servicesValid && !providers.empty()) {
    services = fetchServices();
    servicesValid = true;
  }
  return services;
}

void BroadcastPluginImpl::refreshServices() {
  bool returned = false;
  {
    // The block ends this hold before the updater is started and waiting updates are reported.
    CeMutexLocker hold(serviceMutex);
    const std::vector<Service *> before = services;
    services = fetchServices();
    servicesValid = true;
    returned = noteReturningGuides(before);
    sendNotifyServiceUpdate(this, &services);
  }
  // A service that left the list for a moment (a new PAT version unlists a
  // multiplex until its PMTs come) missed the passes meanwhile: read its guide.
  if (returned && state == PLUGIN_ACTIVE) startProgramUpdater();
  reportWaitingUpdates();
}

void BroadcastPluginImpl::clearServices() {
  CeMutexLocker hold(serviceMutex);
  // The notifier's records point at services and programmes, so they go before the objects are
  // deleted. Its lock is taken here inside serviceMutex.
  programNotifier->clear();
  services.clear();
  programIndex.clear();
  for (ServiceImpl *service : allServices) delete service;
  allServices.clear();
  for (ServiceImpl *service : unlistedServices) delete service;
  unlistedServices.clear();
}

void BroadcastPluginImpl::flush() {
  ++flushCount;
  CeMutexLocker hold(serviceMutex);
  for (Service *service : services) static_cast<ServiceImpl *>(service)->resetProgramTexts();
}

// Network 0 accepts any network. The first match in list order wins, and getServices may have to
// fetch the list first.
Service *BroadcastPluginImpl::findServiceByName(const std::string &serviceName, int networkId) {
  for (Service *service : getServices()) {
    if (service->getName() != serviceName) continue;
    if (networkId == 0 || service->getOriginalNetwork() == networkId) return service;
  }
  return nullptr;
}

void BroadcastPluginImpl::updateFavoritePlaylist(Playlist *playlist) {
  // Stored even without a recorder, so that activateRecorder can deliver it later.
  favoritePlaylist = playlist;
  if (recorder != nullptr) recorder->updateFavoritePlaylist(playlist);
}

void BroadcastPluginImpl::allowUpdates() { zemta_allow_updates(handle); }
