#include "broadcast_plugin_impl.h"

#include <algorithm>
#include <mutex>

#include "bc_location.h"
#include "broadcast_recorder.h"
#include "terracast/channel_list_option.h"
#include "terracast/terracast_export.h"
#include "terracast/zemta_player.h"
#include "vimbal/ce_properties.h"
#include "vimbal/option_group.h"
#include "vimbal/recommendation_updater.h"
#include "zemta/pemu_runtime.h"

namespace {

// The events the plug-in hears, in the order of the table given to the
// middleware.
const uint32_t kEventIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 22, 23, 24, 25, 32, 38, 39, 40, 41};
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

struct PropertyRoute {
  const char *optionId;
  uint32_t propertyId;
  bool flush;
};

const PropertyRoute kPropertyRoutes[] = {
    {kEsgLanguage, ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, true},
    {kHideProtected, ZEMTA_PROPERTY_HIDE_PROTECTED, true},
    {kHideRadio, ZEMTA_PROPERTY_HIDE_RADIO, true},
    {kRecordAllAudio, ZEMTA_PROPERTY_RECORD_ALL_AUDIO, true},
    {kAudioLanguage, ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE, false},
};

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
  std::lock_guard<std::mutex> hold(instanceLock);
  if (theInstance == nullptr) theInstance = new BroadcastPluginImpl();
  return theInstance;
}

BroadcastPluginImpl::BroadcastOptionListener::BroadcastOptionListener(BroadcastPluginImpl *owner) : plugin(owner) {}
BroadcastPluginImpl::BroadcastOptionListener::~BroadcastOptionListener() = default;
void BroadcastPluginImpl::BroadcastOptionListener::optionChanged(Option *option) { plugin->onOptionChanged(option); }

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
}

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
  Vimbal *engine = Vimbal::getInstance();
  const std::string data = engine->getSystemProperty("system.data_directory");
  const std::string library = engine->getSystemProperty("system.library_directory");
  return init(data.c_str(), library.c_str());
}

bool BroadcastPluginImpl::init(const char *dataDirectory, const char *libraryDirectory) {
  const std::string library = libraryDirectory != nullptr ? libraryDirectory : "";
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
  Vimbal::getInstance()->setProperty("system.library_directory", library);

  zemta_event_callback table[kEventCount];
  for (uint32_t i = 0; i < kEventCount; ++i) table[i] = {kEventIds[i], onZemtaEvent};
  const bool started = zemta_init(&handle, nullptr, dataDirectory, libraryDirectory, table, kEventCount, nullptr) == 0;
  if (!started) handle = nullptr;

  esgUpdateEnable(true);
  zemta_player_init();
  recorder = new BroadcastRecorder(this);
  // A machine without a recorder offers no recorder at all.
  if (!recorder->isCreated()) {
    delete recorder;
    recorder = nullptr;
  }
  setMiddlewareProperty(kRecordAllAudio, "true");
  buildOptionGroup(library);
  writeUnsetHideProperties();
  Vimbal::getInstance()->addPropertyListener("plugin.broadcast", this);
  zemta_allow_updates(handle);
  return started;
}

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
    Option *timeshift = makeOption(INTEGER, OPTION_CATEGORY_GENERAL, kTimeshiftLength,
                                  "settings.option.description.timeshift.length");
    timeshift->setValue(timeshiftLength);
    group->addOption(timeshift);
  }

  const std::string hideRadio = getMiddlewareProperty(ZEMTA_PROPERTY_HIDE_RADIO);
  hideRadioOption = makeOption(BOOLEAN, OPTION_CATEGORY_TELEVISION, kHideRadio,
                              "settings.option.description.hide.radio");
  hideRadioOption->setValue(!(hideRadio.empty() || hideRadio == "false"));
  group->addOption(hideRadioOption);

  const std::string hideProtected = getMiddlewareProperty(ZEMTA_PROPERTY_HIDE_PROTECTED);
  hideProtectedOption = makeOption(BOOLEAN, OPTION_CATEGORY_TELEVISION, kHideProtected,
                                  "settings.option.description.hide.protected");
  hideProtectedOption->setValue(hideProtected.empty() || hideProtected == "true");
  group->addOption(hideProtectedOption);

  addLanguageOptions(group, libraryDirectory);
  addLocationOption(group);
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
  const bool configured = readScanConfig(libraryDirectory + "/scan_conf.txt") && !scanLanguages.empty();
  const std::string value = configured ? scanLanguages.front() : Vimbal::getInstance()->getProperty("esg_language");
  const std::vector<std::string> possible = configured ? scanLanguages : getLanguageCodes();
  for (Option *option : {esg, audioLanguageOption, subtitleLanguageOption}) option->setValue(value);
  for (Option *option : {esg, audioLanguageOption, subtitleLanguageOption}) {
    option->setPossibleStringValuesList(possible);
    group->addOption(option);
  }
}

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
    CeMutexLocker hold(closingMutex);
    closing = true;
  }
  if (recorder != nullptr) {
    recorder->deactivate();
    delete recorder;
    recorder = nullptr;
  }
  closeEsgDataFeeds();
  delete feedTimer;
  feedTimer = nullptr;
  for (uint32_t i = 0; i < kEventCount; ++i) zemta_callback_remove(handle, kEventIds[i], onZemtaEvent);
  zemta_player_deinit();
  if (handle != nullptr) zemta_deinit(handle);
  handle = nullptr;
  if (recommendationUpdater != nullptr) {
    recommendationUpdater->Stop();
    delete recommendationUpdater;
    recommendationUpdater = nullptr;
  }
  if (notificationTimer != nullptr) {
    notificationTimer->clear();
    delete notificationTimer;
    notificationTimer = nullptr;
  }
  // The engine must not call a plug-in that is gone.
  Vimbal::getInstance()->removePropertyListener(this);
  for (OptionGroup *group : optionGroups) {
    // A group does not own its options.
    const std::vector<Option *> options = *group->getOptions();
    for (Option *option : options) delete option;
    delete group;
  }
  optionGroups.clear();
  hideRadioOption = hideProtectedOption = audioLanguageOption = subtitleLanguageOption = locationOption = nullptr;
  delete optionListener;
  optionListener = nullptr;
  releaseLocations();
  setState(PLUGIN_OFFLINE);
  delete this;
}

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

void BroadcastPluginImpl::onZemtaEvent(const zemta_event *event, void *) {
  BroadcastPluginImpl *plugin = currentInstance();
  if (plugin == nullptr || event == nullptr || plugin->isClosing()) return;
  plugin->dispatch(event);
}

void BroadcastPluginImpl::dispatch(const zemta_event *event) {
  switch (event->id) {
    case ZEMTA_EVENT_RECEIVER_OFF:
      if (receiverCount > 0) --receiverCount;
      setState(PLUGIN_OFFLINE);
      break;
    case ZEMTA_PLAYER_EVENT_STARTED:
      notifyPlayer(this, true, false);
      break;
    case ZEMTA_PLAYER_EVENT_CLOSED:
    case ZEMTA_PLAYER_EVENT_END_OF_MEDIA:
      notifyPlayer(this, false, false);
      break;
    case ZEMTA_PLAYER_EVENT_FAILED:
      notifyPlayer(this, false, true);
      break;
    default:
      break;
  }
}

void BroadcastPluginImpl::notifyPlayer(Plugin *plugin, bool first, bool second) {
  CeMutexLocker hold(*pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyPlayer(plugin, first, second);
}

void BroadcastPluginImpl::timerExpired(CeTimer *, void *) {}

// ---- Options and properties -------------------------------------------------

std::vector<OptionGroup *> &BroadcastPluginImpl::getOptions() { return optionGroups; }

std::string BroadcastPluginImpl::getMiddlewareProperty(uint32_t propertyId) {
  char *text = nullptr;
  if (zemta_property_get(handle, propertyId, &text) != 0) return "";
  std::string value = text != nullptr ? text : "";
  pemu_mem_free(text);
  return value;
}

void BroadcastPluginImpl::setMiddlewareProperty(const std::string &optionId, const std::string &value) {
  for (const PropertyRoute &route : kPropertyRoutes) {
    if (optionId != route.optionId) continue;
    zemta_property_set(handle, route.propertyId, value.c_str());
    const PluginState now = state;
    if (route.flush && (now == PLUGIN_ACTIVE || now == PLUGIN_ACTIVE_NO_DB || now == PLUGIN_OFFLINE)) flush();
    return;
  }
}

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
    subtitlesEnabled = option->getBooleanValue();
  } else if (optionId == kLocation) {
    selectLocationNamed(option->getStringValue());
  } else if (optionId == kAudioLanguage) {
    setMiddlewareProperty(optionId, option->getValue());
  } else if (optionId == kTimeshiftLength) {
    timeshiftLength = option->getIntegerValue();
  }
}

void BroadcastPluginImpl::propertyChanged(std::string key, std::string value) {
  if (key.find("receiver_address") != std::string::npos)
    zemta_property_set(handle, ZEMTA_PROPERTY_RECEIVER_ADDRESS, value.c_str());
  else if (key.find("esg_update") != std::string::npos)
    zemta_property_set(handle, ZEMTA_PROPERTY_ESG_FILTERING, value.c_str());
}

std::string BroadcastPluginImpl::getPreferredAudioLanguage() {
  return audioLanguageOption != nullptr ? audioLanguageOption->getStringValue() : "";
}

std::string BroadcastPluginImpl::getPreferredSubtitleLanguage() {
  return subtitleLanguageOption != nullptr ? subtitleLanguageOption->getStringValue() : "";
}

void BroadcastPluginImpl::esgUpdateEnable(bool enable) {
  zemta_property_set(handle, ZEMTA_PROPERTY_ESG_FILTERING, enable ? "true" : "false");
}

void BroadcastPluginImpl::closeEsgDataFeeds() {}

Recorder *BroadcastPluginImpl::getRecorder() { return recorder; }
int BroadcastPluginImpl::getTimeshiftLength() { return timeshiftLength; }

// ---- Work of later stages: players, discovery, services ----------------------

Player *BroadcastPluginImpl::createPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
Player *BroadcastPluginImpl::createTeletextPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
Player *BroadcastPluginImpl::createSecondaryPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
bool BroadcastPluginImpl::destroySecondaryPlayer(Player *) { return false; }

void BroadcastPluginImpl::update() { setState(PLUGIN_ACTIVE); }

// Programme texts are read anew by the service work; here the request is
// only counted.
void BroadcastPluginImpl::flush() { ++flushCount; }

bool BroadcastPluginImpl::discoverFrequencies(zemta_frequency_list *, int, DeliverySystem, bool) { return false; }
bool BroadcastPluginImpl::discoverLocation(std::string, int, int, int) { return false; }
bool BroadcastPluginImpl::discover_cancel() { return zemta_discover_cancel(handle) == 0; }
bool BroadcastPluginImpl::discover(std::string, bool) { return false; }

std::vector<Service *> BroadcastPluginImpl::getServices() {
  CeMutexLocker hold(serviceMutex);
  return services;
}

std::vector<Program *> BroadcastPluginImpl::getPrograms() { return {}; }
Program *BroadcastPluginImpl::getProgram(int) { return nullptr; }
std::vector<Program *> BroadcastPluginImpl::search(std::vector<std::string>) { return {}; }
void BroadcastPluginImpl::updatePlayableServices(std::vector<Service *>) {}

std::map<std::string, std::string> BroadcastPluginImpl::getLocationIcons() { return locationIcons; }

extern "C" TERRACAST_API Plugin *ce_init() { return BroadcastPluginImpl::instance(); }
