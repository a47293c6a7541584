// Channel discovery over the reception locations.
#include <algorithm>

#include "bc_location.h"
#include "broadcast_plugin_impl.h"
#include "broadcast_provider.h"
#include "broadcast_recorder.h"
#include "program_impl.h"
#include "vimbal/option.h"
#include "vimbal/recommendation_updater.h"

namespace {

// Passed in place of a location name to report that the receiver is there; it selects no location.
const char *const kReceiverReady = "RECEIVER_READY";

// Set by the first location-based request, never cleared.
std::atomic<bool> locationRequested{false};

// Protocols above 12 become 0. A negative int arrives here as a very large unsigned number and
// becomes 0 too.
uint32_t protocolOf(uint32_t protocol) { return protocol <= 12 ? protocol : 0; }
uint32_t deliverySystemOf(uint32_t system) { return system <= 5 ? system : 0; }

// A location of type 0 fits whatever system is asked for.
bool fitsSystem(const BCLocation *location, int deliverySystem) {
  return location->type == deliverySystem || location->type == 0;
}

}  // namespace

// Picks the protocol and delivery system for the scan: the receiver's own values when there are no
// providers, else those of the active provider, then of the matched one, then the receiver's if
// its protocol is set. With none of these it returns false and nothing starts.
bool BroadcastPluginImpl::discover(std::string locationName, bool replace) {
  // The provider records may be replaced by a receiver's arrival meanwhile.
  DiscoveryWorkHold working(this);
  if (providers.empty())
    return discoverByLocation(locationName, receiverProtocol, receiverDeliverySystem, replace);
  if (BroadcastProvider *active = providerLike(activeProvider))
    return discoverByLocation(locationName, protocolOf(active->getRecord()->protocol),
                              deliverySystemOf(active->getRecord()->subtype), replace);
  if (BroadcastProvider *matched = providerLike(matchedProvider))
    return discoverByLocation(locationName, protocolOf(matched->getRecord()->protocol),
                              deliverySystemOf(matched->getRecord()->subtype), replace);
  if (receiverProtocol != 0)
    return discoverByLocation(locationName, receiverProtocol, receiverDeliverySystem, replace);
  return false;
}

// A scan needs both a receiver and a location request, in either order. If a location name comes
// first, the location is selected and the call returns false; the later RECEIVER_READY call finds
// that selection and starts the scan. So false can simply mean that the other half is still
// awaited.
bool BroadcastPluginImpl::discoverByLocation(std::string locationName, int protocol, int deliverySystem,
                                             bool replace) {
  // The stored option is read before the comparison below, so its value is treated just like a
  // name passed in.
  if (locationName.empty() && locationOption != nullptr) locationName = locationOption->getStringValue();
  if (locationName == kReceiverReady) {
    receiverPresent = true;
  } else {
    selectedLocation = nullptr;
    locationRequested = true;
    for (BCLocation *location : locations) {
      if (location->name == locationName && (fitsSystem(location, deliverySystem) || deliverySystem == 0)) {
        selectedLocation = location;
        break;
      }
    }
    // Without a match by name, the first location that fits the system is taken. With system 0
    // this accepts only type 0, whereas the match by name above accepts any type.
    for (BCLocation *location : locations) {
      if (selectedLocation != nullptr) break;
      if (fitsSystem(location, deliverySystem)) selectedLocation = location;
    }
  }
  BCLocation *chosen = selectedLocation;
  if (!receiverPresent || !locationRequested || chosen == nullptr) return false;
  // Frequencies are read from the file on first use and stay on the location, so a later scan need
  // not parse again.
  if (chosen->frequencies == nullptr && !locationParser.loadFrequencies(chosen)) return false;
  return discoverFrequencies(chosen->frequencies, protocol, static_cast<DeliverySystem>(deliverySystem), replace);
}

// Ignores the name and scans the location already selected. A scan in progress counts as success,
// and discoveryMutex is held until the new one has started or failed.
bool BroadcastPluginImpl::discoverLocation(std::string, int protocol, int deliverySystem, int replace) {
  CeMutexLocker hold(discoveryMutex);
  if (state == PLUGIN_DISCOVERING) return true;
  BCLocation *chosen = selectedLocation;
  if (chosen == nullptr) {
    // With nothing selected, the middleware receives a list of zero frequencies rather than a null
    // pointer.
    zemta_frequency_list none{0, nullptr};
    return discoverFrequencies(&none, protocol, static_cast<DeliverySystem>(deliverySystem), replace != 0);
  }
  if (chosen->frequencies == nullptr && !locationParser.loadFrequencies(chosen)) return false;
  return discoverFrequencies(chosen->frequencies, protocol, static_cast<DeliverySystem>(deliverySystem),
                             replace != 0);
}

// The updater stops and every queued report and announcement goes before
// the providers change.
void BroadcastPluginImpl::stopProgramWork() {
  programUpdater->finish();
  if (notificationTimer != nullptr) notificationTimer->clear();
  {
    // The queue and its counter are reset under one lock, which is released before the notifier is
    // cleared.
    CeMutexLocker hold(pendingMutex);
    pendingUpdates.clear();
    heldReports = 0;
  }
  programNotifier->clear();
}

bool BroadcastPluginImpl::discoverFrequencies(zemta_frequency_list *frequencies, int protocol,
                                              DeliverySystem deliverySystem, bool replace) {
  DiscoveryWorkHold working(this);
  // The scan takes the tuner; the feeds belong to the provider it replaces.
  closeEsgDataFeeds();
  if (recorder != nullptr) recorder->deactivate();
  stopProgramWork();
  // What was active is brought back if the middleware refuses the scan.
  BroadcastProvider *wasActive = providerLike(activeProvider);
  // Tells only that a recorder and an active provider exist, not that a recording was running; the
  // recorder has already been deactivated by now.
  const bool wasRecording = recorder != nullptr && wasActive != nullptr;
  std::vector<BroadcastProvider *> unmounted;
  // The state is tested once, before the loop, so a failure that sets PLUGIN_NOT_READY does not
  // keep the remaining providers from being deactivated and unmounted.
  if (state == PLUGIN_ACTIVE) {
    for (BroadcastProvider *provider : providers) {
      if (zemta_provider_deactivate(provider->getRecord()) == 0) {
        if (provider == activeProvider) activeProvider = nullptr;
      } else {
        setState(PLUGIN_NOT_READY);
      }
      if (zemta_provider_unmount(provider->getRecord()) != 0) setState(PLUGIN_NOT_READY);
      else unmounted.push_back(provider);
    }
  }
  const uint32_t deliveryCode =
      deliverySystem >= 1 && deliverySystem <= 5 ? static_cast<uint32_t>(deliverySystem) : 0;
  {
    // Raised before the start call because a scan can end before that call returns. The lock
    // covers only the flags and is not held during the call.
    std::lock_guard<std::mutex> hold(discoveryStartLock);
    discoveryStarting = true;
    discoveryEndedEarly = false;
  }
  const int result = zemta_discover_start(handle, protocolOf(static_cast<uint32_t>(protocol)), deliveryCode,
                                          frequencies, replace ? 1 : 0);
  if (result != 0) {
    {
      std::lock_guard<std::mutex> hold(discoveryStartLock);
      discoveryStarting = false;
    }
    // The updater was finished in stopProgramWork, so when no provider can be brought back it is
    // enabled again here directly.
    if (wasActive != nullptr && activateProvider(wasActive)) {
      if (wasRecording) activateRecorder();
      if (state == PLUGIN_ACTIVE) startEsgRotation();
    } else {
      programUpdater->setEnabled(true);
    }
    return false;
  }
  ++discoveryGeneration;
  // Both pointers are dropped before clearServices runs, and only once the scan has been accepted,
  // so a refused scan leaves matchedProvider as it was.
  matchedProvider = nullptr;
  activeProvider = nullptr;
  setState(PLUGIN_DISCOVERING);
  if (recommendationUpdater != nullptr) recommendationUpdater->Stop();
  clearServices();
  Vimbal::getInstance()->removeReminders(this);
  // A scan that ended meanwhile is finished here, now that state 4 holds.
  std::vector<std::string> names;
  bool endedEarly = false;
  {
    // Lowering the flag and collecting an early end happen under one lock, so an end is not missed
    // between the two. The names are swapped out so that finishDiscovery can run after the lock is
    // released.
    std::lock_guard<std::mutex> hold(discoveryStartLock);
    discoveryStarting = false;
    endedEarly = discoveryEndedEarly;
    discoveryEndedEarly = false;
    names.swap(earlyNames);
  }
  if (endedEarly) finishDiscovery(names);
  return true;
}

// The updater is enabled whether or not the middleware accepts the cancel; the return value tells
// only about the cancel. The plug-in state is not changed here.
bool BroadcastPluginImpl::discover_cancel() {
  programUpdater->setEnabled(true);
  return zemta_discover_cancel(handle) == 0;
}
