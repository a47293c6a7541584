// The engine: start-up and shutdown, the plug-in loader, the engine
// database with its properties, and the engine's own options.
#include "vimbal/vimbal.h"

#include "database_file.h"
#include "engine_locks.h"
#include "oauth_token_store.h"
#include "vimbal/audience_monitor.h"
#include "vimbal/ce_directory.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/content.h"
#include "vimbal/logo_database.h"
#include "vimbal/logo_updater.h"
#include "vimbal/updater.h"
#include "vimbal/option_group.h"
#include "vimbal/option_handler.h"
#include "vimbal/parental_control_option.h"
#include "vimbal/playlist.h"
#include "vimbal/pool.h"
#include "vimbal/reminder.h"
#include "vimbal/resource_loader.h"
#include "vimbal/string_utils.h"
#include "vimbal/tag.h"
#include "vimbal/version.h"

#include <sys/stat.h>
#include <zemta/pemu_debug.h>
#include <zemta/pemu_runtime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// Stored with release order once the constructor has finished, so a thread that loads it with
// acquire order and sees a pointer also sees a built engine. The three stores all happen under
// instanceLock; reads need no lock.
std::atomic<Vimbal *> instance{nullptr};
// Makes creation and freeing exclusive. Two threads that both find no engine meet here, and the
// second finds the first one's engine when it looks again.
std::mutex instanceLock;

// The compiled-in server addresses under the reserved domain; a
// deployment names its own through the environment.
const char *const kDefaultPortalUrl = "http://orvane.example/v3/";
const char *const kDefaultLogosUrl = "http://orvane.example/logos/";
// The update document names the package and its digest: asked over TLS.
const char *const kDefaultUpdateUrl = "https://orvane.example/update/";

// Both property tables have the same two columns, which lets readProperty and writeProperty serve
// either one by name. The name is put into the SQL text as it stands, so it has to come from these
// constants.
const char *const kUserTable = "string_property";
const char *const kSystemTable = "system_string_property";

// Run in order by openDatabase when the store is new or was lost. The property tables put no
// unique constraint on key, which is why writeProperty looks for a row before it chooses between
// INSERT and UPDATE.
const char *const kCreateTables[] = {
    ("CREATE TABLE avcontent (entry_id UNSIGNED INTEGER AUTOINCREMENT,content_id TEXT,reminder UNSIGNED "
     "INTEGER,title TEXT,description TEXT,start_time TEXT,end_time TEXT,plugin_id TEXT);"),
    "CREATE TABLE favorite_program (title TEXT,favorited_time INTEGER);",
    "CREATE TABLE last_shown_service (name TEXT);",
    "CREATE TABLE system_string_property (key TEXT,value TEXT);",
    "CREATE TABLE string_property (key TEXT,value TEXT);",
};

// The group id and the two member ids have to match what ParentalControlOption builds:
// parentalControlChanged and failClosedWhenStoresLost find the options by comparing these strings.
const char *const kParentalGroupId = "vimbal.option.parentalcontrol.id";
const char *const kParentalEnabledId = "vimbal.option.parentalcontrol.enabled.id";
const char *const kParentalAgeId = "vimbal.option.parentalcontrol.age.id";
// Blocks every rated item.
constexpr int kStrictestParentalAge = 1;
// Names the home-screen group and is also passed as the group of its two options, so all three
// have to change together.
const char *const kHomescreenGroupId = "settings.homescreen.group.id";

// A variable that is set but empty counts as unset, so an empty value cannot leave the engine with
// an empty address.
std::string fromEnvironment(const char *name, const char *fallback) {
  const char *configured = std::getenv(name);
  return configured != nullptr && *configured != '\0' ? configured : fallback;
}

// The signature that the symbol "ce_init" is cast to. The cast checks nothing: a library exporting
// that name has to take no arguments and return a Plugin pointer.
typedef Plugin *(*PluginEntry)();

// The plug-in the library offers, or null; a library that offers none is
// unloaded again. One whose file shows it has no entry is not loaded at all:
// the libraries beside the plug-ins bring in the video player and all it
// links, only to be unloaded and loaded again by the plug-in that needs them.
Plugin *loadPluginLibrary(const char *path) {
  // Just the answer 1 rules the library out. With any other result the file is opened and the
  // symbol lookup decides.
  if (pemu_dl_offers(path, "ce_init") == 1) return nullptr;
  pemu_dl_handle library = nullptr;
  if (pemu_dl_open(path, &library) != 0) return nullptr;
  void *symbol = nullptr;
  Plugin *plugin = nullptr;
  // On success the handle is deliberately left open, because the code of the plug-in object lives
  // in the library. Closing it would leave the object's virtual calls pointing at unmapped memory.
  if (pemu_dl_sym(library, "ce_init", &symbol) == 0) plugin = reinterpret_cast<PluginEntry>(symbol)();
  if (plugin == nullptr) pemu_dl_close(library);
  return plugin;
}

}  // namespace

PropertyListener::PropertyListener() = default;
PropertyListener::~PropertyListener() = default;

Vimbal::CeOptionListener::CeOptionListener(Vimbal *owner) : engine(owner) {}
Vimbal::CeOptionListener::~CeOptionListener() = default;
// Also attached to the two home-screen options. Their changes arrive here too and are dropped by
// the id check in parentalControlChanged.
void Vimbal::CeOptionListener::optionChanged(Option *option) { engine->parentalControlChanged(option); }

Vimbal::Vimbal()
    : favoritePlaylist(nullptr),
      recommendedPlaylist(nullptr),
      downloadsPlaylist(nullptr),
      previewPlaylist(nullptr),
      lastShownPlaylist(nullptr),
      favoriteTitlesLoaded(false),
      closed(false),
      updater(nullptr),
      logoUpdater(nullptr),
      optionHandler(nullptr),
      parentalControlEnabled(false),
      parentalControlAge(0),
      engineMutex(nullptr),
      audienceMonitor(nullptr),
      homescreenListOption(nullptr),
      defaultEsgLanguage("eng"),
      database(nullptr),
      optionListener(nullptr),
      databaseLock(new CeMutex()),
      generalOptions(nullptr),
      parentalOption(nullptr),
      homescreenOptions(nullptr),
      homescreenActiveOption(nullptr),
      engineStoreLost(false),
      diskFull(false) {
  // One tag is shared by the favourite, recommended and downloads lists; the preview list below
  // gets none. The tag factory keeps the tags, and close() clears them there.
  Tag *personal = TagFactory::getInstance()->getTag("catalog.personal", "Personal", "");
  favoritePlaylist = new Playlist(1000, nullptr, 0);
  favoritePlaylist->setName("vimbal.playlist.favorite");
  favoritePlaylist->addTag(personal);
  recommendedPlaylist = new Playlist(1001, nullptr, 50);
  recommendedPlaylist->setName("vimbal.playlist.recommended");
  recommendedPlaylist->addTag(personal);
  downloadsPlaylist = new Playlist(1002, nullptr, 50);
  downloadsPlaylist->setName("vimbal.playlist.downloads");
  downloadsPlaylist->addTag(personal);
  previewPlaylist = new Playlist(1003, nullptr, 50);
  previewPlaylist->setName("vimbal.playlist.preview");
  optionHandler = new OptionHandler();
  // Has to exist before createOptionGroups, which hands this one listener to three options.
  optionListener = new CeOptionListener(this);
  engineMutex = new CeMutex();
}

// Frees what close() leaves behind. freeInstance calls close() first, and that sets optionHandler
// and audienceMonitor to null, so deleting them again here does nothing.
Vimbal::~Vimbal() {
  delete optionHandler;
  delete audienceMonitor;
  delete engineMutex;
  delete optionListener;
  delete parentalOption;
  delete generalOptions;
  delete homescreenActiveOption;
  delete homescreenListOption;
  delete homescreenOptions;
  // The database lock and the engine lock are freed here and not in close(), since property calls
  // and plug-in lookups still take them on a closed engine.
  delete databaseLock;
}

// ---- Start-up and shutdown ------------------------------------------------

Vimbal *Vimbal::getInstance() {
  // The usual call ends here without touching the mutex. The second look under the lock catches an
  // engine that another thread built in the meantime.
  Vimbal *engine = instance.load(std::memory_order_acquire);
  if (engine != nullptr) return engine;
  std::lock_guard<std::mutex> hold(instanceLock);
  engine = instance.load(std::memory_order_relaxed);
  if (engine == nullptr) {
    // An engine made this way has no database, option groups or plug-ins: property reads give ""
    // and writes give false. The form with folders returns this same engine later without setting
    // it up, so a start that needs folders has to call that form first.
    engine = new Vimbal();
    instance.store(engine, std::memory_order_release);
  }
  return engine;
}

// The arguments count only for the call that creates the engine. If one exists already it is
// returned as it is and the folders and language are ignored.
Vimbal *Vimbal::getInstance(const char *libraryDirectory, const char *dataDirectory, std::string esgLanguage) {
  Vimbal *engine = instance.load(std::memory_order_acquire);
  if (engine != nullptr) return engine;
  {
    std::lock_guard<std::mutex> hold(instanceLock);
    engine = instance.load(std::memory_order_relaxed);
    if (engine != nullptr) return engine;
    engine = new Vimbal();
    // Published before the set-up below and with the lock released again, so a plug-in entry that
    // calls getInstance() while it is being loaded gets this engine.
    instance.store(engine, std::memory_order_release);
  }
  const std::string library = libraryDirectory != nullptr ? libraryDirectory : "";
  const std::string data = dataDirectory != nullptr ? dataDirectory : "";
  // Has to be set before openDatabase, which writes it as "esg_language" into a newly created
  // store.
  engine->defaultEsgLanguage = esgLanguage;
  // Opens the store before the property writes that follow; without an open database they would
  // return false and keep nothing.
  engine->openDatabase(data);
  engine->setSystemProperty("system.library_directory", library);
  engine->setSystemProperty("system.data_directory", data);
  engine->storeServerAddresses();
  engine->optionHandler->initialize(data);
  engine->createOptionGroups();
  engine->optionHandler->loadOptions();
  // Needs both verdicts: engineStoreLost from openDatabase and the handler's own, asked after
  // loadOptions. Running after the load also lets the strict values replace the loaded ones.
  engine->failClosedWhenStoresLost();
  // diskFull is raised by writeProperty when a save fails for lack of room, so the check stands
  // after the property writes above.
  if (engine->diskFull)
    engine->storeNotices.push_back("The disk is full. Recordings and settings cannot be stored until there is room "
                                   "again.");
  // Works on the stored value of the list option, so it has to follow loadOptions.
  engine->fillHomescreenList();
  // The folders of this start, not what the file says: a copied data
  // folder, or one whose database cannot be saved, still names an older one.
  // Without a data folder nothing is kept, so no plug-in loads.
  engine->getPlugins(data.empty() ? "" : library.c_str(), data.c_str());
  return engine;
}

// Never creates an engine: null before the first start and after freeInstance. While close() runs
// it still returns the closing engine.
Vimbal *Vimbal::existingInstance() { return instance.load(std::memory_order_acquire); }

void Vimbal::freeInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  Vimbal *engine = instance.load(std::memory_order_relaxed);
  if (engine == nullptr) return;
  // The pointer stays published during close(), so code that runs then and asks for the engine
  // gets the closing one through the lock-free path. Clearing it first would send that code to
  // instanceLock, which is held here.
  engine->close();
  // Cleared before the delete, so a later lookup cannot pick up a pointer to freed memory.
  instance.store(nullptr, std::memory_order_release);
  delete engine;
}

// Takes the engine apart in dependency order and leaves an object that still answers calls with
// empty results. A second call returns at once.
void Vimbal::close() {
  if (closed) return;
  if (optionHandler != nullptr) {
    optionHandler->stopStoringChanges();
    // The last store comes before any plug-in closes, because the handler also holds the option
    // groups that loadPluginOptions took from the plug-ins.
    optionHandler->storeOptions();
  }
  {
    CeMutexLocker hold(*engineMutex);
    // From here on getPluginsOfType and findPlugin find nothing, and getUpdater and getLogoUpdater
    // create nothing new. It is set under the engine lock so that a call already inside one of
    // them finishes first.
    closed = true;
  }
  // No reminder may fire into plug-ins that are closing.
  Reminder::releaseInstance();
  CeResourceLoader::close();
  // A plug-in's close may end threads of its own that read the plug-in
  // list under the engine lock: each leaves the list under the lock and is
  // closed without it.
  for (;;) {
    Plugin *plugin = nullptr;
    {
      CeMutexLocker hold(*engineMutex);
      if (plugins.empty()) break;
      plugin = plugins.front();
      plugins.erase(plugins.begin());
    }
    plugin->close();
  }
  plugins.clear();
  TagFactory::getInstance()->clearTags();
  delete favoritePlaylist;
  delete recommendedPlaylist;
  delete downloadsPlaylist;
  delete previewPlaylist;
  favoritePlaylist = recommendedPlaylist = downloadsPlaylist = previewPlaylist = nullptr;
  lastShownPlaylist = nullptr;
  // The database stays open until the plug-ins are closed, so a property they write while closing
  // is still stored. Later writes return false.
  closeDatabase();
  delete optionHandler;
  // The option methods test for null, so calls such as getOptions or storeOptionValues stay
  // harmless after the close.
  optionHandler = nullptr;
  // The engine lock lives as long as the engine: a caller may be waiting
  // for it. The updaters leave under it and go without it.
  Updater *closingUpdater = nullptr;
  LogoUpdater *closingLogoUpdater = nullptr;
  {
    CeMutexLocker hold(*engineMutex);
    // Taken out under the lock, after closed was set: a later getUpdater finds null and builds no
    // replacement.
    std::swap(closingUpdater, updater);
    std::swap(closingLogoUpdater, logoUpdater);
  }
  delete closingUpdater;
  delete closingLogoUpdater;
  delete audienceMonitor;
  audienceMonitor = nullptr;
  // Process-wide state a later engine must find fresh.
  vimbal_internal::OauthTokenStore::closeAll();
  LogoDatabase::clearCache();
  Content::printData();
}

// Returns a copy. update, flush and cancelAll walk that copy, so a plug-in that changes the list
// from within its own call does not disturb the loop.
const std::vector<Plugin *> Vimbal::getPlugins() { return plugins; }

// Makes sure the right database is open, then scans the library folder and appends the plug-ins it
// finds to the list already held, without comparing them with it.
const std::vector<Plugin *> Vimbal::getPlugins(const char *libraryDirectory, const char *dataDirectory) {
  // Reopening the open database would drop what it holds but could not save.
  const std::string folder = dataDirectory != nullptr ? dataDirectory : "";
  bool open = false;
  {
    CeMutexLocker hold(*databaseLock);
    // A plain text comparison of paths. With "/data/ce_db.dat" open, the folder "/data" matches,
    // while "/data/" gives "/data//ce_db.dat" and causes a reopen.
    open = database != nullptr && std::string(database->path) == folder + "/ce_db.dat";
  }
  if (!open) openDatabase(folder);
  CeDirectory listing(libraryDirectory != nullptr ? libraryDirectory : "");
  // Each scan replaces the monitor, so a pointer obtained from getAudienceMonitor before a scan
  // must not be used after it.
  delete audienceMonitor;
  audienceMonitor = new AudienceMonitor();
  for (; listing.hasMore(); listing.next()) {
    if (!listing.isDll() || listing.isDirectory()) continue;
    Plugin *plugin = loadPluginLibrary(listing.getFullName());
    if (plugin != nullptr) plugins.push_back(plugin);
  }
  listing.close();
  return plugins;
}

// The result is a vector of its own, filled under the engine lock, so the caller can walk it
// without holding the lock. It is empty once the engine is closing.
const std::vector<Plugin *> Vimbal::getPluginsOfType(Plugin::PluginType type) {
  std::vector<Plugin *> found;
  CeMutexLocker hold(*engineMutex);
  if (closed) return found;
  for (Plugin *plugin : plugins)
    if (plugin->getType() == type) found.push_back(plugin);
  return found;
}

// Returns the first match in load order, so with two plug-ins of the same id the later one is not
// reached. Null means an unknown id or a closed engine.
const Plugin *Vimbal::findPlugin(std::string id) {
  CeMutexLocker hold(*engineMutex);
  if (closed) return nullptr;
  for (Plugin *plugin : plugins)
    if (plugin->getId() == id) return plugin;
  return nullptr;
}

void Vimbal::update() {
  for (Plugin *plugin : getPlugins()) plugin->update();
}

void Vimbal::flush() {
  for (Plugin *plugin : getPlugins()) plugin->flush();
}

void Vimbal::cancelAll() {
  CeResourceLoader::cancelAll();
  for (Plugin *plugin : getPlugins()) plugin->cancelAll();
}

void Vimbal::setDebug(bool enable, bool second) {
  // Passing false does not switch debugging off; the level stays whatever it was.
  if (!enable) return;
  // Both values have all 32 bits set but one: bit 6 is clear when second is true, bit 7 when it is
  // false.
  pemu_debug_set_level(second ? 0xFFFFFFBFu : 0xFFFFFF7Fu);
}

std::string Vimbal::getVersionString() { return Version::getVersionString(); }

AudienceMonitor *Vimbal::getAudienceMonitor() {
  // The property is read again on each request, so the monitor follows a changed "dev_id". Before
  // the first plug-in scan and after close() there is no monitor and the result is null.
  if (audienceMonitor != nullptr) audienceMonitor->setParameter("dev_id", getProperty("dev_id"));
  return audienceMonitor;
}

// Builds a pool for the two known types and gives null for any other. The pool is also entered in
// the list of its type, which is how flushPools finds it.
Pool *Vimbal::createPool(Plugin *plugin, poolType type) {
  if (type != CLIP_POOL && type != PLAYLIST_POOL) return nullptr;
  Pool *pool = new Pool(plugin, type);
  (type == CLIP_POOL ? clipPools : listPools).push_back(pool);
  return pool;
}

// With closing set, both lists are emptied and each pool is closed, playlists before clips.
// Otherwise the pools are saved and stay listed.
void Vimbal::flushPools(bool closing) {
  if (closing) {
    for (std::vector<Pool *> *pools : {&listPools, &clipPools}) {
      while (!pools->empty()) {
        Pool *pool = pools->back();
        // Taken off the list before it is closed, and the list is read afresh on each turn, so a
        // pool whose close changes the list cannot upset an iterator.
        pools->pop_back();
        pool->close(true);
      }
    }
    return;
  }
  for (Pool *pool : listPools) pool->save(false);
  for (Pool *pool : clipPools) pool->save(false);
}

// ---- Server addresses and home-screen defaults --------------------------------

void Vimbal::storeServerAddresses() {
  // Written on each set-up with folders, so a changed or removed environment variable takes effect
  // at the next start instead of an address stored earlier.
  setSystemProperty("system.url.portal", fromEnvironment("VIMBAL_URL_PORTAL", kDefaultPortalUrl));
  setSystemProperty("system.url.logos", fromEnvironment("VIMBAL_URL_LOGOS", kDefaultLogosUrl));
  setSystemProperty("system.url.update", fromEnvironment("VIMBAL_URL_UPDATE", kDefaultUpdateUrl));
}

std::string vimbal_engine::defaultPortalUrl() { return fromEnvironment("VIMBAL_URL_PORTAL", kDefaultPortalUrl); }

std::string Vimbal::getPortalUrl() {
  std::string url = getSystemProperty("system.url.portal");
  // Covers an engine without a database, where each property reads as "".
  if (url.empty()) url = vimbal_engine::defaultPortalUrl();
  return url;
}

// The compiled-in address serves as the key of the row. It is the constant and not the configured
// address, so the row is found again whatever the environment names.
void Vimbal::setDefaultHomescreenUrl(std::string url) { setSystemProperty(kDefaultPortalUrl, url); }

std::string Vimbal::getDefaultHomescreenUrl() {
  const std::string url = getSystemProperty(kDefaultPortalUrl);
  // Storing "" therefore brings back the portal address.
  return url.empty() ? getPortalUrl() : url;
}

void Vimbal::setDefaultHomescreenId(std::string id) { setSystemProperty("default", id); }

std::string Vimbal::getDefaultHomescreenId() {
  const std::string id = getSystemProperty("default");
  // The word "default" is both the key of the row and the id given when nothing is stored.
  return id.empty() ? "default" : id;
}

// ---- Options ------------------------------------------------------------------

void Vimbal::createOptionGroups() {
  generalOptions = new OptionGroup();
  generalOptions->init("Vimbal", "Vimbal", "Vimbal general options");
  parentalOption = new ParentalControlOption();
  parentalOption->init("Vimbal");
  parentalOption->addOptionListener(optionListener);
  // The parental option is itself a group nested in the general one, which is why
  // parentalControlChanged walks members and not a single value.
  generalOptions->addOption(parentalOption);

  homescreenOptions = new OptionGroup();
  homescreenOptions->init("Vimbal", kHomescreenGroupId, "HomeScreen options");
  homescreenActiveOption = new Option();
  homescreenActiveOption->init(STRING, OPTION_CATEGORY_GENERAL, kHomescreenGroupId, "settings.homescreen.set.active",
                               "", false);
  homescreenActiveOption->addOptionListener(optionListener);
  homescreenListOption = new Option();
  homescreenListOption->init(STRING, OPTION_CATEGORY_GENERAL, kHomescreenGroupId, "settings.homescreen.add.id", "",
                             false);
  homescreenListOption->addOptionListener(optionListener);
  homescreenOptions->addOption(homescreenListOption);
  homescreenOptions->addOption(homescreenActiveOption);

  optionHandler->addOptionGroup(generalOptions);
  optionHandler->addOptionGroup(homescreenOptions);
}

// Offers the stored ids as choices: the value "a,b" becomes the two choices "a" and "b".
void Vimbal::fillHomescreenList() {
  std::vector<std::string> ids;
  tokenize(homescreenListOption->getValue(), &ids, ",");
  homescreenListOption->setPossibleStringValuesList(ids);
}

void Vimbal::parentalControlChanged(Option *option) {
  // The isOptionGroup check has to come before the static_cast below, which would treat a plain
  // option as a group without complaint.
  if (option == nullptr || option->getId() != kParentalGroupId || !option->isOptionGroup()) return;
  for (Option *member : *static_cast<OptionGroup *>(option)->getOptions()) {
    if (member->getId() == kParentalEnabledId) {
      bool enabled = false;
      member->getValue(&enabled);
      // Kept as a plain member, as is the age, so getParentalControlStatus can answer without
      // searching the options.
      parentalControlEnabled = enabled;
    } else if (member->getId() == kParentalAgeId) {
      int age = 0;
      member->getValue(&age);
      parentalControlAge = age;
    }
  }
}

// Registers each plug-in group and then loads its values, one group at a time. It has to run after
// the plug-ins are loaded, since the start-up load covers just the engine's own groups.
void Vimbal::loadPluginOptions() {
  for (Plugin *plugin : getPlugins()) {
    for (OptionGroup *group : plugin->getOptions()) {
      // Tested on each turn because close() deletes the handler and sets it to null.
      if (optionHandler == nullptr) return;
      optionHandler->addOptionGroup(group);
      optionHandler->loadOptionValues(group);
    }
  }
}

void Vimbal::addOptionGroup(OptionGroup *group) {
  if (optionHandler != nullptr) optionHandler->addOptionGroup(group);
}

void Vimbal::loadOptionValues(OptionGroup *group) {
  if (optionHandler != nullptr) optionHandler->loadOptionValues(group);
}

// Null once close() has deleted the handler, so callers have to test the result.
std::vector<OptionGroup *> *Vimbal::getOptions() {
  return optionHandler != nullptr ? optionHandler->getOptions() : nullptr;
}

bool Vimbal::storeOptionValues() { return optionHandler != nullptr && optionHandler->storeOptions(); }

// Reports the copies kept by parentalControlChanged: off with age 0 until the options have been
// reported. A caller that needs just the flag may pass null for age.
bool Vimbal::getParentalControlStatus(int *age) {
  if (age != nullptr) *age = parentalControlAge;
  return parentalControlEnabled;
}

void Vimbal::failClosedWhenStoresLost() {
  const bool optionsLost = optionHandler != nullptr && optionHandler->storedValuesLost();
  // Either loss is enough. The options file holds the parental settings and the engine database
  // the PIN, and without one of them the earlier restriction cannot be trusted to apply.
  if ((!optionsLost && !engineStoreLost) || parentalOption == nullptr) return;
  Option *enabled = parentalOption->getOption(kParentalEnabledId);
  Option *age = parentalOption->getOption(kParentalAgeId);
  if (enabled != nullptr) enabled->setValue(true);
  if (age != nullptr) age->setValue(kStrictestParentalAge);
  // Called directly so that the kept flag and age are the strict ones whether or not setting the
  // members notifies the listener.
  parentalControlChanged(parentalOption);
  // Stored at once, so that the next start loads the strict values instead of the defaults.
  if (optionHandler != nullptr) optionHandler->storeOptions();
  // Gives one notice even when both stores are lost, and then the one about the settings.
  storeNotices.push_back(optionsLost ? "The stored settings could not be read. Parental control is on at its "
                                       "strictest age until you set it again."
                                     : "The stored parental PIN could not be read. Parental control is on at "
                                       "its strictest age and the PIN is back to its default.");
}

std::vector<std::string> Vimbal::getStoreNotices() { return storeNotices; }

// ---- Engine database and properties ------------------------------------------------

// Without a data directory there is no database: "/ce_db.dat" would land
// in the root folder.
void Vimbal::openDatabase(std::string dataDirectory) {
  // Declared outside the locked block because the first values are written after it: writeProperty
  // takes the lock itself and calls listeners with no lock held.
  bool created = false;
  {
    CeMutexLocker hold(*databaseLock);
    // Closes the open database without saving it, which is why getPlugins checks the path before
    // it calls this.
    if (database != nullptr) pemu_db_close(database);
    database = nullptr;
    if (dataDirectory.empty()) return;
    const std::string path = dataDirectory + "/ce_db.dat";
    vimbal_db::Opened how = vimbal_db::Opened::kNew;
    database = vimbal_db::openKeepingGenerations(path, &how);
    if (how == vimbal_db::Opened::kLost || how == vimbal_db::Opened::kUnreadable) engineStoreLost = true;
    if (database == nullptr) return;
    // A lost store is set up like a new one but has also raised engineStoreLost above. An
    // unreadable one raises the flag without being given new tables here.
    created = how == vimbal_db::Opened::kNew || how == vimbal_db::Opened::kLost;
    if (created) {
      for (const char *statement : kCreateTables) {
        pemu_db_result *result = nullptr;
        pemu_db_execute(database, statement, &result);
        pemu_db_result_free(result);
      }
      vimbal_db::saveKeepingPrevious(database);
    }
    // It holds the PIN's hash: the viewer's alone. Saves keep the mode.
    ::chmod(path.c_str(), 0600);
    ::chmod((path + ".prev").c_str(), 0600);
    // A store that was read back keeps the viewer's own volume, mute state and language; the
    // values below are for a fresh one.
    if (!created) return;
  }
  initializeProperty("system.player_volume", "100");
  initializeProperty("system.player_mute", "false");
  initializeProperty("system.reminder_notification_time", "10");
  initializeProperty("esg_language", defaultEsgLanguage);
}

// Saves a last time before closing. Afterwards reads give "" and writes false, and a second call
// does nothing.
void Vimbal::closeDatabase() {
  CeMutexLocker hold(*databaseLock);
  if (database == nullptr) return;
  vimbal_db::saveKeepingPrevious(database);
  pemu_db_close(database);
  database = nullptr;
}

bool Vimbal::setProperty(std::string key, std::string value) { return writeProperty(kUserTable, key, value); }

// Overwrites an existing value just as setProperty does. Stored values survive because
// openDatabase calls it for a freshly created store and not otherwise.
bool Vimbal::initializeProperty(const std::string &key, const std::string &value) {
  return writeProperty(kUserTable, key, value);
}

std::string Vimbal::getProperty(std::string key) { return readProperty(kUserTable, key); }

std::string Vimbal::getSystemProperty(std::string key) { return readProperty(kSystemTable, key); }

bool Vimbal::setSystemProperty(std::string key, std::string value) { return writeProperty(kSystemTable, key, value); }

// The same listener may be added under several keys, and each matching entry brings a call of its
// own. The engine keeps the bare pointer, so the listener has to be removed before it is
// destroyed.
void Vimbal::addPropertyListener(std::string key, PropertyListener *listener) {
  if (listener == nullptr) return;
  CeMutexLocker hold(*databaseLock);
  propertyListeners.emplace_back(key, listener);
}

// Drops all entries of the listener, whatever their keys. A notification already under way walks
// its own copy, so the listener has to stay alive until that has ended.
void Vimbal::removePropertyListener(PropertyListener *listener) {
  CeMutexLocker hold(*databaseLock);
  propertyListeners.erase(std::remove_if(propertyListeners.begin(), propertyListeners.end(),
                                         [listener](const std::pair<std::string, PropertyListener *> &entry) {
                                           return entry.second == listener;
                                         }),
                          propertyListeners.end());
}

// Writes the value, saves the whole database and then tells the listeners. True means that the
// value has reached the disk.
bool Vimbal::writeProperty(const char *table, const std::string &key, const std::string &value) {
  {
    CeMutexLocker hold(*databaseLock);
    if (database == nullptr) return false;
    // Both strings end up between quotes in the statement text, so they go through quoted() first;
    // an apostrophe in a value would otherwise end the literal early.
    const std::string quotedKey = vimbal_db::quoted(key);
    const std::string quotedValue = vimbal_db::quoted(value);
    pemu_db_result *found = nullptr;
    if (pemu_db_executef(database, "SELECT * FROM %s WHERE %s.key = '%s';", &found, table, table,
                         quotedKey.c_str()) != 0) {
      pemu_db_result_free(found);
      return false;
    }
    uint32_t rows = 0;
    pemu_db_result_num_rows(found, &rows);
    pemu_db_result_free(found);
    pemu_db_result *result = nullptr;
    // No row yet means INSERT, an existing one UPDATE. This keeps one row per key, and the lock
    // held since the SELECT stops another writer from inserting the same key in between.
    const int written =
        rows == 0 ? pemu_db_executef(database, "INSERT INTO %s ( key, value ) VALUES ('%s', '%s' );", &result, table,
                                     quotedKey.c_str(), quotedValue.c_str())
                  : pemu_db_executef(database, "UPDATE %s SET value ='%s' WHERE %s.key ='%s';", &result, table,
                                     quotedValue.c_str(), table, quotedKey.c_str());
    pemu_db_result_free(result);
    if (written != 0) return false;
    // The value holds in memory for this run even when the disk is full.
    const int saved = vimbal_db::saveKeepingPrevious(database);
    // Remembered for the notice that getInstance adds at start-up. Any failed save also makes the
    // result false and leaves the listeners uncalled.
    if (saved == PEMU_ERR_DISK_FULL) diskFull = true;
    if (saved != 0) return false;
  }
  notifyPropertyListeners(key, value);
  return true;
}

// Gives "" for a missing key, a failed query and a closed database alike. Callers that need a
// default, such as getPortalUrl, treat the empty string as unset.
std::string Vimbal::readProperty(const char *table, const std::string &key) {
  CeMutexLocker hold(*databaseLock);
  if (database == nullptr) return "";
  pemu_db_result *result = nullptr;
  if (pemu_db_executef(database, "SELECT * FROM %s WHERE %s.key = '%s';", &result, table, table,
                       vimbal_db::quoted(key).c_str()) != 0) {
    pemu_db_result_free(result);
    return "";
  }
  std::string value;
  if (pemu_db_result_next_row(result) == 0) value = vimbal_db::textColumn(result, "value");
  pemu_db_result_free(result);
  return value;
}

// Runs on the writer's thread with no lock held, over a snapshot: a
// listener may write properties or register listeners itself.
void Vimbal::notifyPropertyListeners(const std::string &key, const std::string &value) {
  std::vector<std::pair<std::string, PropertyListener *>> listeners;
  {
    CeMutexLocker hold(*databaseLock);
    listeners = propertyListeners;
  }
  // An entry matches when its key occurs anywhere in the changed key: a listener added for
  // "player" hears of both "system.player_volume" and "system.player_mute".
  for (const auto &entry : listeners)
    if (key.find(entry.first) != std::string::npos) entry.second->propertyChanged(key, value);
}

Updater *Vimbal::getUpdater() {
  // Read before the engine lock: the property store takes locks of its own.
  const std::string folder = getSystemProperty("system.data_directory");
  CeMutexLocker hold(*engineMutex);
  // Built on first use, and the folder counts only then. After close() has set closed none is
  // built, so callers have to expect null.
  if (updater == nullptr && !closed) updater = new Updater(folder);
  return updater;
}

LogoUpdater *Vimbal::getLogoUpdater() {
  // Read before the engine lock: the property store takes locks of its own.
  const std::string server = getSystemProperty("system.url.logos");
  CeMutexLocker hold(*engineMutex);
  // As with the updater, the address is fixed when the object is built; a later change of the
  // property does not reach it.
  if (logoUpdater == nullptr && !closed) logoUpdater = new LogoUpdater(server);
  return logoUpdater;
}

void Vimbal::notifyFileSizeChanged(std::string path) { CeResourceLoader::resourceFileSizeChanged(std::move(path)); }
