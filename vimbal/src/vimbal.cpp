// The engine as items reach it before start-up: no database, no options,
// no plug-ins.
#include "vimbal/vimbal.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::atomic<Vimbal *> instance{nullptr};
std::mutex instanceLock;

const char *const kDefaultPortalUrl = "http://orvane.example/v3/";

}  // namespace

PropertyListener::PropertyListener() = default;
PropertyListener::~PropertyListener() = default;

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
      optionListener(nullptr) {}

Vimbal::~Vimbal() = default;

Vimbal *Vimbal::getInstance() {
  Vimbal *engine = instance.load(std::memory_order_acquire);
  if (engine != nullptr) return engine;
  std::lock_guard<std::mutex> hold(instanceLock);
  engine = instance.load(std::memory_order_relaxed);
  if (engine == nullptr) {
    engine = new Vimbal();
    instance.store(engine, std::memory_order_release);
  }
  return engine;
}

void Vimbal::freeInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete instance.exchange(nullptr);
}

bool Vimbal::getParentalControlStatus(int *age) {
  if (age != nullptr) *age = parentalControlAge;
  return parentalControlEnabled;
}

bool Vimbal::setProperty(std::string, std::string) { return false; }
std::string Vimbal::getProperty(std::string) { return ""; }
std::string Vimbal::getSystemProperty(std::string) { return ""; }

Playlist *Vimbal::getPlaylist(std::string) { return nullptr; }

void Vimbal::setFavoriteProgram(Program *, bool) {}
bool Vimbal::isFavoriteProgram(Program *) { return false; }
void Vimbal::dbInsertReminder(AvContent *, bool) {}

int64_t Vimbal::getTimeI(bool) { return static_cast<int64_t>(std::time(nullptr)); }

std::string Vimbal::getPortalUrl() {
  std::string url = getSystemProperty("system.url.portal");
  if (url.empty()) {
    const char *configured = std::getenv("VIMBAL_URL_PORTAL");
    url = configured != nullptr && *configured != '\0' ? configured : kDefaultPortalUrl;
  }
  return url;
}
