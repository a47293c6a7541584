/*
 * Connects the middleware's events and the engine's options to the plug-in's state, provider,
 * services, recorder and players. init() registers one callback for all heard events, builds the
 * options and then allows updates; close() undoes this and deletes the object. An event runs from
 * onZemtaEvent to dispatch, which starts a handler or passes a playback change to the listeners
 * and the player layer. Receiver arrivals and the end of a discovery both lead to an activated
 * provider, freshly read services and PLUGIN_ACTIVE. They change the same provider pointers, so
 * discoveryWork lets one of them run at a time, and an arrival that finds it taken stays pending.
 */
#include "broadcast_plugin_impl.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "bc_location.h"
#include "broadcast_provider.h"
#include "broadcast_recorder.h"
#include "program_impl.h"
#include "service_impl.h"
#include "vimbal/battery_level.h"
#include "vimbal/device.h"
#include "terracast/channel_list_option.h"
#include "terracast/terracast_export.h"
#include "broadcast_player.h"
#include "terracast/zemta_player.h"
#include "vimbal/ce_properties.h"
#include "vimbal/option_group.h"
#include "vimbal/recommendation_updater.h"
#include "zemta/pemu_runtime.h"

namespace {

// The events the plug-in hears, in the order of the table given to the
// middleware.
const uint32_t kEventIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 22, 23, 24, 25, 32, 38, 39, 40, 41};
// Derived from the array, 25 at present. init() registers and close() removes by this count, so an
// id added above is covered in both places.
constexpr uint32_t kEventCount = sizeof(kEventIds) / sizeof(kEventIds[0]);

const char *const kGroupId = "BC_PLUGIN_OPTIONS";
const char *const kEnableSubtitles = "settings.option.id.enable.subtitles";
const char *const kTimeshiftLength = "settings.option.id.timeshift.length";
const char *const kHideRadio = "settings.option.id.hide.radio";
const char *const kHideProtected = "settings.option.id.hide.protected";
const char *const kEsgLanguage = "settings.option.id.esg.language";
const char *const kAudioLanguage = "settings.option.id.audio.language";
const char *const kSubtitleLanguage = "settings.option.id.subtitle.language";
const char *const kLocation = "settings.option.id.location";
const char *const kRecordAllAudio = "record.all.audio.channels";
const char *const kReceiverReadyName = "RECEIVER_READY";

// Ties an option id to the middleware property that stores it. flush tells whether flush() follows
// the write, subject to the plug-in's state.
struct PropertyRoute {
  const char *optionId;
  uint32_t propertyId;
  bool flush;
};

// setMiddlewareProperty ignores an id that has no row here. The audio language is the one row that
// does not flush.
const PropertyRoute kPropertyRoutes[] = {
    {kEsgLanguage, ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, true},
    {kHideProtected, ZEMTA_PROPERTY_HIDE_PROTECTED, true},
    {kHideRadio, ZEMTA_PROPERTY_HIDE_RADIO, true},
    {kRecordAllAudio, ZEMTA_PROPERTY_RECORD_ALL_AUDIO, true},
    {kAudioLanguage, ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE, false},
};

// Guards theInstance, which instance(), currentInstance() and the destructor all touch.
std::mutex instanceLock;
BroadcastPluginImpl *theInstance = nullptr;

// The plug-in that the middleware's events are for, or null once it went.
BroadcastPluginImpl *currentInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  return theInstance;
}

}  // namespace

// ---- Entry and the one object -------------------------------------------

BroadcastPluginImpl *BroadcastPluginImpl::instance() {
  // Two first calls at the same time get one object. The constructor runs with this lock held and
  // the mutex is not recursive, so nothing it calls may come back to instance() or
  // currentInstance().
  std::lock_guard<std::mutex> hold(instanceLock);
  if (theInstance == nullptr) theInstance = new BroadcastPluginImpl();
  return theInstance;
}

BroadcastPluginImpl::BroadcastOptionListener::BroadcastOptionListener(BroadcastPluginImpl *owner) : plugin(owner) {}
BroadcastPluginImpl::BroadcastOptionListener::~BroadcastOptionListener() = default;
void BroadcastPluginImpl::BroadcastOptionListener::optionChanged(Option *option) { plugin->onOptionChanged(option); }

// Makes only the helpers that exist without the middleware; handle, timers and recorder stay null
// until init(). The updater and the notifier receive this while the object is still being built.
BroadcastPluginImpl::BroadcastPluginImpl()
    : closing(false),
      recorder(nullptr),
      handle(nullptr),
      servicesValid(true),
      receiverPresent(false),
      receiverCount(0),
      receiverProtocol(0),
      receiverDeliverySystem(0),
      activeProvider(nullptr),
      matchedProvider(nullptr),
      programUpdater(nullptr),
      programNotifier(nullptr),
      favoritePlaylist(nullptr),
      deviceRecords(nullptr),
      notificationDue(-1),
      subtitlesEnabled(false),
      timeshiftLength(120),
      flushCount(0),
      notificationTimer(nullptr),
      feedTimer(nullptr),
      recommendationUpdater(nullptr),
      optionListener(nullptr),
      hideRadioOption(nullptr),
      hideProtectedOption(nullptr),
      audioLanguageOption(nullptr),
      subtitleLanguageOption(nullptr),
      locationOption(nullptr),
      selectedLocation(nullptr) {
  name = "Broadcast Plugin";
  id = "BroadcastPlugin";
  // No listener is registered yet, so none is told.
  state = PLUGIN_OFFLINE;
  recommendationUpdater = new CeRecommendationUpdater(this, AvContent::AV_TYPE_PROGRAM);
  optionListener = new BroadcastOptionListener(this);
  programUpdater = new ProgramUpdater(this);
  programNotifier = new ProgramChangedNotifier(this);
}

// Releasing the helpers is the work of close(), which ends by deleting the object. Here only the
// shared pointer is cleared, so that a later instance() makes a new object.
BroadcastPluginImpl::~BroadcastPluginImpl() {
  std::lock_guard<std::mutex> hold(instanceLock);
  if (theInstance == this) theInstance = nullptr;
}

Plugin::PluginType BroadcastPluginImpl::getType() { return PLUGIN_TYPE_BROADCAST; }
std::string BroadcastPluginImpl::getName() { return name; }
std::string BroadcastPluginImpl::getId() { return "BC_PLUGIN"; }

// ---- Start-up ------------------------------------------------------------

bool BroadcastPluginImpl::init() {
  notificationDue = -1;
  // The engine's system properties name both folders. The local strings live until the inner
  // init() returns, which keeps the c_str() pointers valid during it.
  Vimbal *engine = Vimbal::getInstance();
  const std::string data = engine->getSystemProperty("system.data_directory");
  const std::string library = engine->getSystemProperty("system.library_directory");
  return init(data.c_str(), library.c_str());
}

// Returns whether the middleware started. On failure handle is null, yet the timers, recorder
// object and options are still set up, so the return value is the only sign given to the caller.
bool BroadcastPluginImpl::init(const char *dataFolder, const char *libraryDirectory) {
  // A std::string cannot be built from a null pointer, so null becomes empty for our own use. The
  // middleware still gets the pointers as they were passed.
  const std::string library = libraryDirectory != nullptr ? libraryDirectory : "";
  dataDirectory = dataFolder != nullptr ? dataFolder : "";
  CeProperties settings;
  settings.setProperty("notification_interval", "1");
  configure(&settings);
  notificationDue = -1;
  activeProvider = matchedProvider = nullptr;
  receiverProtocol = receiverDeliverySystem = 0;

  notificationTimer = new CeTimer();
  notificationTimer->addTimerListener(this);
  feedTimer = new CeTimer();
  feedTimer->addTimerListener(this);
  {
    std::lock_guard<std::mutex> hold(esgMutex);
    feedTimerGone = false;
  }
  Vimbal::getInstance()->setProperty("system.library_directory", library);

  zemta_event_callback table[kEventCount];
  // All ids share one callback; dispatch tells them apart by event->id.
  for (uint32_t i = 0; i < kEventCount; ++i) table[i] = {kEventIds[i], onZemtaEvent};
  const bool started = zemta_init(&handle, nullptr, dataFolder, libraryDirectory, table, kEventCount, nullptr) == 0;
  if (!started) handle = nullptr;

  esgUpdateEnable(true);
  zemta_player_init();
  recorder = new BroadcastRecorder(this);
  // A machine without a recorder offers no recorder at all.
  if (!recorder->isCreated()) {
    delete recorder;
    recorder = nullptr;
  }
  // None of the options built below carries this id; the value is fixed here and uses the route
  // table only to reach its property.
  setMiddlewareProperty(kRecordAllAudio, "true");
  // Needs two earlier results: the recorder, since the timeshift option is offered only with one,
  // and the middleware, since the hide options take their first values from its properties.
  // writeUnsetHideProperties then reads those options, so it has to follow.
  buildOptionGroup(library);
  writeUnsetHideProperties();
  Vimbal::getInstance()->addPropertyListener("plugin.broadcast", this);
  // Comes after the options and the hide properties are in place, so that updates start with the
  // filters already written.
  zemta_allow_updates(handle);
  return started;
}

// All options made here share optionListener, which is why onOptionChanged has to compare ids.
// They are allocated here and deleted in close().
Option *BroadcastPluginImpl::makeOption(OptionType type, OptionCategory category, const char *id,
                                       const char *description) {
  Option *option = new Option();
  option->init(type, category, kGroupId, id, description, false);
  option->addOptionListener(optionListener);
  return option;
}

void BroadcastPluginImpl::buildOptionGroup(const std::string &libraryDirectory) {
  OptionGroup *group = new OptionGroup();
  group->init(getId(), kGroupId, "BroadcastPlugins options");

  Option *subtitles = makeOption(BOOLEAN, OPTION_CATEGORY_GENERAL, kEnableSubtitles,
                                "settings.option.description.enable.subtitles");
  subtitles->setValue(true);
  subtitlesEnabled = true;
  group->addOption(subtitles);

  if (recorder != nullptr) {
    // Starts from timeshiftLength, 120 unless it was changed, so option and field agree from the
    // beginning.
    Option *timeshift = makeOption(INTEGER, OPTION_CATEGORY_GENERAL, kTimeshiftLength,
                                  "settings.option.description.timeshift.length");
    timeshift->setValue(timeshiftLength);
    group->addOption(timeshift);
  }

  const std::string hideRadio = getMiddlewareProperty(ZEMTA_PROPERTY_HIDE_RADIO);
  hideRadioOption = makeOption(BOOLEAN, OPTION_CATEGORY_TELEVISION, kHideRadio,
                              "settings.option.description.hide.radio");
  // An unset property counts as false here: empty text and "false" give false, any other text
  // gives true.
  hideRadioOption->setValue(!(hideRadio.empty() || hideRadio == "false"));
  group->addOption(hideRadioOption);

  const std::string hideProtected = getMiddlewareProperty(ZEMTA_PROPERTY_HIDE_PROTECTED);
  hideProtectedOption = makeOption(BOOLEAN, OPTION_CATEGORY_TELEVISION, kHideProtected,
                                  "settings.option.description.hide.protected");
  // The opposite default to radio: an unset property counts as true. Empty text and "true" give
  // true, any other text gives false.
  hideProtectedOption->setValue(hideProtected.empty() || hideProtected == "true");
  group->addOption(hideProtectedOption);

  addLanguageOptions(group, libraryDirectory);
  addLocationOption(group);
  // Not made by makeOption, so optionListener is not added to it here. close() still deletes it
  // along with the group's other options.
  group->addOption(new ChannelListOption());
  optionGroups.push_back(group);
}

void BroadcastPluginImpl::addLanguageOptions(OptionGroup *group, const std::string &libraryDirectory) {
  Option *esg = makeOption(LANGUAGE, OPTION_CATEGORY_LANGUAGE, kEsgLanguage,
                          "settings.option.description.esg.language");
  audioLanguageOption = makeOption(LANGUAGE, OPTION_CATEGORY_LANGUAGE, kAudioLanguage,
                                  "settings.option.description.audio.language");
  subtitleLanguageOption = makeOption(LANGUAGE, OPTION_CATEGORY_LANGUAGE, kSubtitleLanguage,
                                     "settings.option.description.subtitle.language");
  // readScanConfig has to run before scanLanguages is tested, and && keeps that order. With a list
  // of "fin" and "swe", all three options start at "fin" and offer those two; with no file or no
  // languages they take the engine's esg_language and offer every code from getLanguageCodes().
  const bool configured = readScanConfig(libraryDirectory + "/scan_conf.txt") && !scanLanguages.empty();
  const std::string value = configured ? scanLanguages.front() : Vimbal::getInstance()->getProperty("esg_language");
  const std::vector<std::string> possible = configured ? scanLanguages : getLanguageCodes();
  for (Option *option : {esg, audioLanguageOption, subtitleLanguageOption}) option->setValue(value);
  for (Option *option : {esg, audioLanguageOption, subtitleLanguageOption}) {
    option->setPossibleStringValuesList(possible);
    group->addOption(option);
  }
}

// Offers all loaded locations, because no receiver has reported its delivery system yet.
// rebuildLocationChoice narrows the list when one does. The stable sort keeps names that compare
// equal in the order they were loaded.
void BroadcastPluginImpl::addLocationOption(OptionGroup *group) {
  locationOption = makeOption(SCAN_CONFIGURATION, OPTION_CATEGORY_TELEVISION, kLocation,
                             "settings.option.description.location");
  for (const std::string &path : loadLocationFiles()) addLocationsFromFile(path);
  std::stable_sort(locationNames.begin(), locationNames.end(), compareLocationNames);
  locationOption->setPossibleStringValuesList(locationNames);
  group->addOption(locationOption);
}

// A fresh middleware database has neither hide property, and its DVB task
// would then show what the options call hidden: the options' values are
// written where none is stored.
void BroadcastPluginImpl::writeUnsetHideProperties() {
  if (hideProtectedOption != nullptr && getMiddlewareProperty(ZEMTA_PROPERTY_HIDE_PROTECTED).empty())
    setMiddlewareProperty(kHideProtected, Option::boolToString(hideProtectedOption));
  if (hideRadioOption != nullptr && getMiddlewareProperty(ZEMTA_PROPERTY_HIDE_RADIO).empty())
    setMiddlewareProperty(kHideRadio, Option::boolToString(hideRadioOption));
}

// ---- Close ---------------------------------------------------------------

void BroadcastPluginImpl::close() {
  {
    // Set before anything is taken down, so onZemtaEvent drops the events that arrive from here
    // on. isClosing() reads the flag under the same mutex.
    CeMutexLocker hold(closingMutex);
    closing = true;
  }
  // The rotation's turns read the recorder: its thread ends before that goes.
  retireFeedTimer();
  if (feedTimer != nullptr) feedTimer->stop();
  if (recorder != nullptr) {
    // Deactivated while the middleware is still up, since zemta_deinit comes further down.
    recorder->deactivate();
    delete recorder;
    recorder = nullptr;
  }
  if (programUpdater != nullptr) {
    // Only finished here; the object itself is deleted after the middleware has closed and
    // pendingUpdates has been emptied.
    programUpdater->finish();
  }
  // Programme starts and ends are announced from the notifier's thread,
  // which reads the programmes' attributes from the middleware: it stops
  // announcing before the middleware goes.
  if (programNotifier != nullptr) programNotifier->clear();
  // The notification timer's thread compares its timer with the feed
  // timer: it ends before that one goes.
  if (notificationTimer != nullptr) {
    notificationTimer->clear();
    delete notificationTimer;
    notificationTimer = nullptr;
  }
  delete feedTimer;
  feedTimer = nullptr;
  // The reverse of init(): first the callbacks, then the player layer, then the middleware that
  // was started before it.
  for (uint32_t i = 0; i < kEventCount; ++i) zemta_callback_remove(handle, kEventIds[i], onZemtaEvent);
  zemta_player_deinit();
  if (handle != nullptr) zemta_deinit(handle);
  handle = nullptr;
  if (recommendationUpdater != nullptr) {
    recommendationUpdater->Stop();
    delete recommendationUpdater;
    recommendationUpdater = nullptr;
  }
  {
    CeMutexLocker hold(pendingMutex);
    pendingUpdates.clear();
    heldReports = 0;
  }
  delete programUpdater;
  programUpdater = nullptr;
  clearServices();
  delete programNotifier;
  programNotifier = nullptr;
  releaseProviders();
  activeProvider = matchedProvider = nullptr;
  for (Device *device : devices) delete device;
  devices.clear();
  // Freed with the middleware runtime's own function, like the other arrays it hands out, and not
  // with delete.
  pemu_mem_free(deviceRecords);
  deviceRecords = nullptr;
  // The engine must not call a plug-in that is gone.
  Vimbal::getInstance()->removePropertyListener(this);
  for (OptionGroup *group : optionGroups) {
    // A group does not own its options.
    const std::vector<Option *> options = *group->getOptions();
    // getOptions() is read into a copy first, so the loop does not depend on the group's own list
    // while the options go.
    for (Option *option : options) delete option;
    delete group;
  }
  optionGroups.clear();
  // These pointed at options just deleted. Other methods test them for null before use, so they
  // must not keep their old values.
  hideRadioOption = hideProtectedOption = audioLanguageOption = subtitleLanguageOption = locationOption = nullptr;
  // Goes after the options, because each one from makeOption was given a pointer to it.
  delete optionListener;
  optionListener = nullptr;
  releaseLocations();
  setState(PLUGIN_OFFLINE);
  // Has to be the last statement, as no member may be touched after it. The destructor takes
  // instanceLock, so close() must not be called with that lock held.
  delete this;
}

// The names and icons are derived from the locations and selectedLocation points at one of them,
// so all are emptied together.
void BroadcastPluginImpl::releaseLocations() {
  for (BCLocation *location : locations) delete location;
  locations.clear();
  locationNames.clear();
  locationIcons.clear();
  selectedLocation = nullptr;
  scanLanguages.clear();
}

// ---- Middleware events ---------------------------------------------------

bool BroadcastPluginImpl::isClosing() {
  CeMutexLocker hold(closingMutex);
  return closing;
}

// Runs on the thread that delivers the event. The user pointer is unused: the plug-in is looked up
// for each event, and the event is dropped when there is none or it is closing.
void BroadcastPluginImpl::onZemtaEvent(const zemta_event *event, void *) {
  BroadcastPluginImpl *plugin = currentInstance();
  if (plugin == nullptr || event == nullptr || plugin->isClosing()) return;
  plugin->dispatch(event);
}

namespace {

// Copies the bytes because the payload is a byte array that need not be aligned for a 32-bit read.
// The value is taken in the machine's own byte order, and offset plus 4 must stay within the
// event's data.
uint32_t readWord(const zemta_event *event, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, event->data + offset, sizeof value);
  return value;
}

// A name count comes from outside: no more than the record holds.
std::vector<std::string> discoveredNames(const zemta_event *event) {
  // Both the progress and the finished event are read through this layout, so only those two may
  // be passed in.
  const zemta_discover_progress_event *progress = reinterpret_cast<const zemta_discover_progress_event *>(event);
  const uint32_t count = std::min<uint32_t>(progress->name_count, ZEMTA_DISCOVER_MAX_NAMES);
  std::vector<std::string> names;
  // strnlen stops at the slot's size, so a name that fills its slot without a closing zero does
  // not run on into the next one.
  for (uint32_t i = 0; i < count; ++i)
    names.emplace_back(progress->names[i], strnlen(progress->names[i], ZEMTA_DISCOVER_NAME_SIZE));
  return names;
}

}  // namespace

// Called through a pointer so that another handler can take its place; with null,
// forwardPlayerEvent drops the event.
BroadcastPluginImpl::PlayerEventHandler BroadcastPluginImpl::playerEventHandler = BroadcastPlayer::onPlayerEvent;

void BroadcastPluginImpl::forwardPlayerEvent(uint32_t player, bool started, bool failed) {
  if (playerEventHandler != nullptr) playerEventHandler(player, started, failed);
}

// Fewer ids have a case here than are registered; the rest end in default and change nothing.
void BroadcastPluginImpl::dispatch(const zemta_event *event) {
  switch (event->id) {
    case ZEMTA_EVENT_RECEIVER_ON:
      onReceiverOn(event);
      break;
    case ZEMTA_EVENT_RECEIVER_OFF:
      // The guard keeps the count from passing below zero when a loss has no matching arrival.
      // activeProvider is left as it is; the offline state is what makes the next arrival activate
      // it again.
      closeEsgDataFeeds();
      if (receiverCount > 0) --receiverCount;
      setState(PLUGIN_OFFLINE);
      break;
    case ZEMTA_EVENT_RECEIVER_STATISTICS:
      onStatistics(event);
      break;
    case ZEMTA_EVENT_DISCOVER_PROGRESS: {
      const zemta_discover_progress_event *progress = reinterpret_cast<const zemta_discover_progress_event *>(event);
      const std::vector<std::string> names = discoveredNames(event);
      // The first flag says whether the discovery is over and the second whether it went well:
      // false and true here, while finishDiscovery sends true with either result.
      sendNotifyDiscover(this, false, true, progress->progress, progress->frequency,
                         static_cast<unsigned int>(names.size()), names);
      break;
    }
    case ZEMTA_EVENT_DISCOVER_FINISHED:
      onDiscoverFinished(event);
      break;
    case ZEMTA_EVENT_SERVICES_CHANGED:
      // Ignored during a discovery, because finishDiscovery reads the services itself at the end.
      if (state != PLUGIN_DISCOVERING) refreshServices();
      break;
    case ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED:
      // Changed guides are noted in any state, but the updater starts only when active. Reaching
      // PLUGIN_ACTIVE through an arrival or a discovery starts it as well.
      noteChangedGuides(event);
      if (state == PLUGIN_ACTIVE) startProgramUpdater();
      break;
    case ZEMTA_PLAYER_EVENT_STARTED:
      notifyPlayer(this, true, false);
      forwardPlayerEvent(readWord(event, 4), true, false);
      break;
    case ZEMTA_PLAYER_EVENT_CLOSED:
      notifyPlayer(this, false, false);
      forwardPlayerEvent(readWord(event, 4), false, false);
      break;
    case ZEMTA_PLAYER_EVENT_FAILED:
      notifyPlayer(this, false, true);
      forwardPlayerEvent(readWord(event, 4), false, true);
      break;
    case ZEMTA_PLAYER_EVENT_END_OF_MEDIA:
      // Reported with the same flags as a closed player. Its handle is at offset 0 of the data,
      // not at 4 as in the other three player events.
      notifyPlayer(this, false, false);
      forwardPlayerEvent(readWord(event, 0), false, false);
      break;
    default:
      break;
  }
}

// Type 0 fits every receiver; any other type must equal the delivery system. With system 3, types
// 0 and 3 remain; with 0, which also stands for an out-of-range value, only type 0 does. Without
// locations the current choice is left alone.
void BroadcastPluginImpl::rebuildLocationChoice() {
  if (locations.empty()) return;
  locationNames.clear();
  locationIcons.clear();
  for (BCLocation *location : locations) {
    if (location->type != 0 && location->type != static_cast<int>(receiverDeliverySystem)) continue;
    locationNames.push_back(location->name);
    locationIcons[location->name] = location->icon;
  }
  std::stable_sort(locationNames.begin(), locationNames.end(), compareLocationNames);
  if (locationOption != nullptr) locationOption->setPossibleStringValuesList(locationNames);
}

// Whether the provider lists a service, looking once more without the hide
// filters when they are on.
bool BroadcastPluginImpl::findServicesOf(BroadcastProvider *provider) {
  // Only the count matters, so the array is freed on every path. It starts as null because it is
  // freed even when the call fails.
  zemta_esg_object *array = nullptr;
  uint32_t count = 0;
  if (zemta_services_get(provider->getRecord(), &array, &count) == 0 && count > 0) {
    pemu_mem_free(array);
    return true;
  }
  pemu_mem_free(array);
  const bool hideRadio = hideRadioOption != nullptr && hideRadioOption->getBooleanValue();
  const bool hideProtected = hideProtectedOption != nullptr && hideProtectedOption->getBooleanValue();
  // With both filters off, a second look would ask the same question again, so the answer stands.
  if (!hideRadio && !hideProtected) return false;
  setMiddlewareProperty("settings.option.id.hide.protected", "false");
  setMiddlewareProperty("settings.option.id.hide.radio", "false");
  // Blocks the calling thread between changing the filters and listing again, and once more after
  // they are restored. bringUpReceiversProvider calls this with discoveryWork held, so other
  // discovery work waits too.
  pemu_time_sleep(250);
  array = nullptr;
  count = 0;
  const bool found = zemta_services_get(provider->getRecord(), &array, &count) == 0 && count > 0;
  pemu_mem_free(array);
  // The filters are restored from the options, not from what the properties held before, so
  // property and option agree afterwards.
  if (hideProtectedOption != nullptr)
    setMiddlewareProperty("settings.option.id.hide.protected", Option::boolToString(hideProtectedOption));
  if (hideRadioOption != nullptr)
    setMiddlewareProperty("settings.option.id.hide.radio", Option::boolToString(hideRadioOption));
  pemu_time_sleep(250);
  return found;
}

void BroadcastPluginImpl::onReceiverOn(const zemta_event *event) {
  const zemta_receiver_on_event *on = reinterpret_cast<const zemta_receiver_on_event *>(event);
  ++receiverCount;
  receiverPresent = true;
  // Values outside the known range become 0: protocol 13 is stored as 0, and so is delivery system
  // 6.
  receiverProtocol = on->protocol <= 12 ? on->protocol : 0;
  receiverDeliverySystem = on->delivery_system >= 1 && on->delivery_system <= 5 ? on->delivery_system : 0;
  rebuildLocationChoice();
  // Set after the fields above, because bringUpReceiversProvider reads them and may run on
  // whichever thread lets go of discoveryWork.
  arrivalPending = true;
  takeUpPendingArrival();
}

// Holds discoveryWork for a scope. The mutex is recursive, so holds may nest on one thread; the
// depth counts them and is changed only with the mutex held.
BroadcastPluginImpl::DiscoveryWorkHold::DiscoveryWorkHold(BroadcastPluginImpl *owner) : plugin(owner) {
  plugin->discoveryWork.lock();
  ++plugin->discoveryWorkDepth;
}

BroadcastPluginImpl::DiscoveryWorkHold::~DiscoveryWorkHold() {
  // The depth is read before unlocking, while no other thread can change it. The pending arrival
  // is taken up after unlocking, since takeUpPendingArrival needs the mutex free and the depth at
  // 0.
  const bool outermost = --plugin->discoveryWorkDepth == 0;
  plugin->discoveryWork.unlock();
  if (outermost) plugin->takeUpPendingArrival();
}

// Whoever finds the work free takes the arrival up; a holder busy with it
// (a scan starting, waiting on the thread that delivered the arrival) does
// so when it lets go. The flag is set before trying and read after letting
// go, so one of the two always sees it.
void BroadcastPluginImpl::takeUpPendingArrival() {
  while (arrivalPending) {
    // On a recursive mutex try_to_lock also succeeds for the thread that already owns it, so
    // ownership alone does not show the work is free. The depth reveals an outer hold, and it is
    // read only once the lock is owned.
    std::unique_lock<std::recursive_mutex> working(discoveryWork, std::try_to_lock);
    if (!working.owns_lock() || discoveryWorkDepth > 0) return;
    // exchange clears the flag before the work starts. Several arrivals waiting together cost one
    // bring-up, and one that comes during it sets the flag again for the loop to find.
    if (!arrivalPending.exchange(false)) return;
    // Marks the work as taken on this thread too. A DiscoveryWorkHold made inside goes from 1 to 2
    // and back to 1, so it is not the outermost and starts no second bring-up within this one.
    ++discoveryWorkDepth;
    bringUpReceiversProvider();
    --discoveryWorkDepth;
  }
}

// A discovery started on another thread replaces the same provider records
// and pointers: matching and bringing a provider up is one step against it.
// A discovery under way brings its own provider up at its end. Called with
// discoveryWork held.
void BroadcastPluginImpl::bringUpReceiversProvider() {
  if (state == PLUGIN_DISCOVERING) return;
  // With no provider records at all there is nothing to match, so a general discovery starts. When
  // records exist but none fits the receiver, the discovery below is limited to its protocol and
  // delivery system.
  if (!loadProviders()) {
    setState(PLUGIN_ACTIVE_NO_DB);
    discover(kReceiverReadyName, true);
    return;
  }
  BroadcastProvider *matched = nullptr;
  for (BroadcastProvider *provider : providers) {
    // Zero means a match, and the first matching provider in list order wins.
    if (zemta_provider_match(provider->getRecord(), receiverProtocol, receiverDeliverySystem) == 0) {
      matched = provider;
      break;
    }
  }
  matchedProvider = matched;
  if (matched == nullptr) {
    setState(PLUGIN_ACTIVE_NO_DB);
    discoverByLocation(kReceiverReadyName, receiverProtocol, receiverDeliverySystem, true);
    return;
  }
  // Only an active plug-in has nothing to redo; after a receiver loss the
  // same provider is activated again.
  if (matched == activeProvider && state == PLUGIN_ACTIVE) return;
  if (zemta_provider_mount(matched->getRecord()) != 0) setState(PLUGIN_NOT_READY);
  if (!findServicesOf(matched)) {
    // A provider that lists no services, even with the filters off, is unmounted before the new
    // discovery. That scan uses the protocol and subtype from the provider's record, not the
    // receiver's, with out-of-range values again turned into 0.
    if (zemta_provider_unmount(matched->getRecord()) != 0) setState(PLUGIN_NOT_READY);
    setState(PLUGIN_ACTIVE_NO_DB);
    const zemta_provider *record = matched->getRecord();
    discoverByLocation(kReceiverReadyName, record->protocol <= 12 ? record->protocol : 0,
                       record->subtype <= 5 ? record->subtype : 0, true);
    return;
  }
  if (!activateProvider(matched)) {
    setState(PLUGIN_NOT_READY);
    return;
  }
  {
    CeMutexLocker hold(serviceMutex);
    // Cleared before getServices() so that a list kept from before this activation is not taken as
    // current.
    servicesValid = false;
  }
  getServices();
  activateRecorder();
  setState(PLUGIN_ACTIVE);
  startProgramUpdater();
  startEsgRotation();
  Vimbal::getInstance()->updateReminders(this);
}

void BroadcastPluginImpl::onStatistics(const zemta_event *event) {
  const zemta_receiver_statistics_event *statistics = reinterpret_cast<const zemta_receiver_statistics_event *>(event);
  // The battery level is the last byte but one of the event's data. Zero counts as no reading, and
  // BatteryLevel then supplies the value.
  int battery = event->data[ZEMTA_EVENT_DATA_SIZE - 2];
  if (battery == 0) {
    BatteryLevel level;
    battery = level.getLevel();
  }
  sendNotifyStatistics(this, statistics->statistics.frequency, statistics->statistics.bandwidth,
                       statistics->statistics.locked != 0, statistics->statistics.quality,
                       static_cast<unsigned char>(battery));
}

void BroadcastPluginImpl::onDiscoverFinished(const zemta_event *event) {
  const std::vector<std::string> names = discoveredNames(event);
  {
    // The end can arrive before the call that starts the scan has returned. It is then recorded
    // with its names, not handled here, because finishDiscovery would wait for discoveryWork,
    // which the starting thread may hold. The lock is released before finishDiscovery runs.
    std::lock_guard<std::mutex> hold(discoveryStartLock);
    if (discoveryStarting) {
      discoveryEndedEarly = true;
      earlyNames = names;
      return;
    }
  }
  finishDiscovery(names);
}

void BroadcastPluginImpl::finishDiscovery(const std::vector<std::string> &names) {
  DiscoveryWorkHold working(this);
  const unsigned int found = static_cast<unsigned int>(names.size());
  // A listener may start the next discovery on hearing of this one's end;
  // that discovery owns the state from then on.
  const unsigned int generation = discoveryGeneration;
  // Evaluated from left to right: activation is tried only after mounting has succeeded, and
  // matchedProvider is read after that call.
  if (!mountMatchingProvider() || !activateProvider(providerLike(matchedProvider))) {
    sendNotifyDiscover(this, true, false, 100, 0, found, names);
    // If the generation was 4 and a listener's new discovery has moved it to 5, the state is left
    // to that discovery.
    if (discoveryGeneration == generation) setState(PLUGIN_NOT_READY);
    return;
  }
  {
    CeMutexLocker hold(serviceMutex);
    servicesValid = false;
  }
  getServices();
  sendNotifyDiscover(this, true, true, 100, 0, found, names);
  // Nothing below may run either, since it would activate the plug-in in the middle of the new
  // scan.
  if (discoveryGeneration != generation) return;
  activateRecorder();
  // Active before the updater starts: a first pass that ran ahead of the
  // state would file the programmes without watching their services.
  setState(PLUGIN_ACTIVE);
  startEsgRotation();
  std::vector<AvContent *> items;
  {
    // No pass runs yet, so the service mutex is free.
    CeMutexLocker hold(serviceMutex);
    for (Service *service : getServices()) {
      std::vector<Program *> programs = service->getPrograms(false);
      notifyProgramUpdate(this, service, &programs);
      items.push_back(service);
    }
  }
  // Started after the loop has released serviceMutex, since that loop counts on no pass being
  // under way.
  startProgramUpdater();
  Vimbal::getInstance()->updateReminders(this);
  // The services gathered above are handed over only if the updater's Start() succeeds.
  if (recommendationUpdater != nullptr && recommendationUpdater->Start())
    recommendationUpdater->updateContentRecommendations(items, nullptr);
}

void BroadcastPluginImpl::notifyPlayer(Plugin *plugin, bool first, bool second) {
  // Listeners are called with pluginMutex held, so they must not wait for another thread that
  // needs it. The loop goes over listenerSnapshot(), not the live list.
  CeMutexLocker hold(*pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyPlayer(plugin, first, second);
}


// ---- Options and properties -------------------------------------------------

std::vector<OptionGroup *> &BroadcastPluginImpl::getOptions() { return optionGroups; }

std::string BroadcastPluginImpl::getMiddlewareProperty(uint32_t propertyId) {
  char *text = nullptr;
  // A failed read and a stored null both give empty text, which the callers take as unset. The
  // text is copied before the middleware's buffer is freed.
  if (zemta_property_get(handle, propertyId, &text) != 0) return "";
  std::string value = text != nullptr ? text : "";
  pemu_mem_free(text);
  return value;
}

void BroadcastPluginImpl::setMiddlewareProperty(const std::string &optionId, const std::string &value) {
  for (const PropertyRoute &route : kPropertyRoutes) {
    if (optionId != route.optionId) continue;
    zemta_property_set(handle, route.propertyId, value.c_str());
    // The state is read once so that all three comparisons see the same value. In any other state,
    // such as PLUGIN_DISCOVERING, the property is written without a flush.
    const PluginState now = state;
    if (route.flush && (now == PLUGIN_ACTIVE || now == PLUGIN_ACTIVE_NO_DB || now == PLUGIN_OFFLINE)) flush();
    return;
  }
}

// An unknown name keeps the earlier selection, and of two locations with the same name the first
// is chosen.
void BroadcastPluginImpl::selectLocationNamed(const std::string &locationName) {
  for (BCLocation *location : locations) {
    if (location->name == locationName) {
      selectedLocation = location;
      return;
    }
  }
}

void BroadcastPluginImpl::onOptionChanged(Option *option) {
  if (option == nullptr) return;
  const std::string optionId = option->getId();
  if (optionId == kEsgLanguage) {
    setMiddlewareProperty(optionId, option->getValue());
  } else if (optionId == kHideProtected || optionId == kHideRadio) {
    setMiddlewareProperty(optionId, Option::boolToString(option));
  } else if (optionId == kEnableSubtitles) {
    // Stored even when there is no main player, because the subtitle language branch below depends
    // on it.
    subtitlesEnabled = option->getBooleanValue();
    if (BroadcastPlayer *player = getMainPlayer()) player->enableSubtitles(subtitlesEnabled);
  } else if (optionId == kLocation) {
    selectLocationNamed(option->getStringValue());
  } else if (optionId == kAudioLanguage) {
    setMiddlewareProperty(optionId, option->getValue());
    if (BroadcastPlayer *player = getMainPlayer()) player->changeAudioLanguage(option->getStringValue());
  } else if (optionId == kSubtitleLanguage) {
    // Only subtitles that are on switch; off, none are added.
    if (BroadcastPlayer *player = getMainPlayer())
      if (subtitlesEnabled) player->changeSubtitleLanguage(option->getStringValue());
  } else if (optionId == kTimeshiftLength) {
    // Only stored here; getTimeshiftLength() hands it out.
    timeshiftLength = option->getIntegerValue();
  }
}

void BroadcastPluginImpl::propertyChanged(std::string key, std::string value) {
  // Keys are matched by a part of their text, so a prefix such as plugin.broadcast does not
  // matter. A key containing both parts goes to the receiver address, which is tested first.
  if (key.find("receiver_address") != std::string::npos)
    zemta_property_set(handle, ZEMTA_PROPERTY_RECEIVER_ADDRESS, value.c_str());
  else if (key.find("esg_update") != std::string::npos)
    zemta_property_set(handle, ZEMTA_PROPERTY_ESG_FILTERING, value.c_str());
}

// Empty until the options are built, and again once close() has cleared the pointer; the subtitle
// getter works the same way.
std::string BroadcastPluginImpl::getPreferredAudioLanguage() {
  return audioLanguageOption != nullptr ? audioLanguageOption->getStringValue() : "";
}

std::string BroadcastPluginImpl::getPreferredSubtitleLanguage() {
  return subtitleLanguageOption != nullptr ? subtitleLanguageOption->getStringValue() : "";
}

// Writes the same property as an esg_update change in propertyChanged, so whichever comes last
// decides.
void BroadcastPluginImpl::esgUpdateEnable(bool enable) {
  zemta_property_set(handle, ZEMTA_PROPERTY_ESG_FILTERING, enable ? "true" : "false");
}


// Null before init(), after close() has released it and on a machine without a recorder, so
// callers have to check.
Recorder *BroadcastPluginImpl::getRecorder() { return recorder; }
int BroadcastPluginImpl::getTimeshiftLength() { return timeshiftLength; }

// ---- Work of later stages: players, discovery, services ----------------------


void BroadcastPluginImpl::update() { setState(PLUGIN_ACTIVE); }


std::map<std::string, std::string> BroadcastPluginImpl::getLocationIcons() { return locationIcons; }

// C linkage keeps the exported name unmangled, so it can be looked up in the loaded library. It
// creates the plug-in without initialising it, and repeated calls return the same object until
// close() deletes it.
extern "C" TERRACAST_API Plugin *ce_init() { return BroadcastPluginImpl::instance(); }
