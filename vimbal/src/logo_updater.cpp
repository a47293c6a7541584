#include "vimbal/logo_updater.h"

#include "vimbal/ce_http_client.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/logo_database.h"
#include "vimbal/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

// A channel logo is a small picture.
constexpr int64_t kLogoBytes = 1 << 20;

constexpr const char *kScriptPath = "/orvanelogos/logo.php";
constexpr const char *kProtocol = "dvb-t";

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

class LogoUpdaterImpl;

// One logo download. Its body goes to a temporary file outside the logo
// tree; the record closes and removes that file when it goes, on whichever
// thread deletes it.
struct LogoQuery : CeHttpQuery {
  ~LogoQuery() override;
  LogoUpdaterImpl *owner = nullptr;
  std::string target;
  // The batch it was sent in: one dropped by cancel counts nowhere.
  unsigned batch = 0;
};

// PNG, JPEG, GIF or BMP by their first bytes.
static bool isPicture(const std::string &path) {
  unsigned char head[8] = {};
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && std::memcmp(head, kPng, 8) == 0) return true;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
  if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) return true;
  return got >= 2 && head[0] == 'B' && head[1] == 'M';
}

class LogoUpdaterImpl : public CeHttpListener {
 public:
  LogoUpdaterImpl(LogoUpdater *updater, std::string address) : owner(updater), script(std::move(address)) {}

  ~LogoUpdaterImpl() override {
    CeHttpClient *stopping = nullptr;
    {
      CeMutexLocker hold(lock);
      cancelPending();
      stopping = client;
      client = nullptr;
    }
    // Outside the lock: the records the client still holds take it when
    // they go.
    if (stopping != nullptr) {
      stopping->workerStop(true);
      delete stopping;
    }
  }

  void httpQueryResponse(CeHttpQuery *query, std::string) override {
    LogoQuery *logo = static_cast<LogoQuery *>(query);
    if (logo->file != nullptr) {
      std::fclose(logo->file);
      logo->file = nullptr;
    }
    struct stat status;
    const bool withBody = ::stat(logo->filePath.c_str(), &status) == 0 && status.st_size > 0;
    if (logo->responseCode == 200 && withBody && !isPicture(logo->filePath)) {
      // An error page or anything else answered as a logo: the old one stays.
      std::fprintf(stderr, "vimbal: the logo answer for %s is no picture\n", logo->target.c_str());
      std::remove(logo->filePath.c_str());
      finish(logo, Outcome::FAILED);
      return;
    }
    if (logo->responseCode == 200 && withBody) {
      if (std::rename(logo->filePath.c_str(), logo->target.c_str()) != 0) {
        std::fprintf(stderr, "vimbal: cannot store the logo %s\n", logo->target.c_str());
        finish(logo, Outcome::FAILED);
        return;
      }
      finish(logo, Outcome::STORED);
      return;
    }
    if (logo->responseCode == 404) std::remove(logo->target.c_str());
    finish(logo, logo->responseCode == 404 || logo->responseCode == 200 ? Outcome::NONE : Outcome::FAILED);
  }

  void httpQueryError(CeHttpQuery *query, std::string, int) override {
    finish(static_cast<LogoQuery *>(query), Outcome::FAILED);
  }
  void httpQueryCancel(CeHttpQuery *query) override { delete static_cast<LogoQuery *>(query); }

  void setListener(LogoUpdateListener *value) {
    CeMutexLocker hold(lock);
    listener = value;
  }

  void update(const std::string &folder, const std::vector<Service *> &services, const std::string &date) {
    CeMutexLocker hold(lock);
    if (client == nullptr) {
      client = new CeHttpClient();
      client->setName("LogoUpdater::_HttpClient");
    }
    std::error_code ignored;
    const std::string partial = folder + "/.partial";
    std::filesystem::create_directories(partial, ignored);
    for (Service *service : services) {
      if (service == nullptr) continue;
      const int nid = service->getOriginalNetwork();
      const std::string name = service->getName();
      std::string address = script + "?sid=" + std::to_string(service->getServiceId()) +
                            "&nid=" + std::to_string(nid) + "&proto=" + kProtocol +
                            "&sname=" + client->urlEncodeStr(name);
      if (!date.empty()) address += "&date=" + client->urlEncodeStr(date);
      const std::string logoFolder = folder + "/" + kProtocol + "/" + std::to_string(nid);
      std::filesystem::create_directories(logoFolder, ignored);
      LogoQuery *query = new LogoQuery();
      query->owner = this;
      query->url = address;
      query->followRedirects = true;
      query->maxBodyBytes = kLogoBytes;
      query->target = logoFolder + "/" + LogoDatabase::legalise(name) + ".png";
      query->filePath = partial + "/" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter++);
      query->file = std::fopen(query->filePath.c_str(), "wbe");
      if (query->file == nullptr) {
        query->filePath.clear();
        delete query;
        continue;
      }
      query->batch = batch;
      ++remaining;
      pending.insert(query);
      client->httpQuery(query, this);
    }
  }

  void cancel() {
    CeMutexLocker hold(lock);
    cancelPending();
  }

  enum class Outcome { STORED, FAILED, NONE };

  // Counts the download into its batch and deletes it. The listener hears
  // of the batch's end under the lock, so that once setListener(nullptr)
  // returned no call is still running.
  void finish(LogoQuery *query, Outcome outcome) {
    {
      CeMutexLocker hold(lock);
      if (query->batch == batch && remaining > 0) {
        if (outcome == Outcome::STORED) ++stored;
        if (outcome == Outcome::FAILED) ++failed;
        if (--remaining == 0) {
          const unsigned storedCount = stored;
          const unsigned failedCount = failed;
          stored = failed = 0;
          ++batch;
          if (listener != nullptr) listener->logosUpdated(storedCount, failedCount);
        }
      }
    }
    delete query;
  }

  LogoUpdater *getOwner() const { return owner; }

  void forget(LogoQuery *query) {
    CeMutexLocker hold(lock);
    pending.erase(query);
  }

 private:
  // The client deletes running records it cuts short and hands queued ones
  // back through httpQueryCancel, so none is deleted here.
  void cancelPending() {
    ++batch;
    remaining = stored = failed = 0;
    if (client == nullptr) return;
    // A copy: a cancelled record leaves the set as it goes.
    const std::set<LogoQuery *> dropping = pending;
    for (LogoQuery *query : dropping) client->cancel(query);
  }

  CeHttpClient *client = nullptr;
  LogoUpdater *owner;
  std::string script;
  std::set<LogoQuery *> pending;
  LogoUpdateListener *listener = nullptr;
  unsigned batch = 0;
  unsigned remaining = 0;
  unsigned stored = 0;
  unsigned failed = 0;
  CeMutex lock;
};

LogoQuery::~LogoQuery() {
  if (file != nullptr) std::fclose(file);
  if (!filePath.empty()) ::unlink(filePath.c_str());
  if (owner != nullptr) owner->forget(this);
}

std::string LogoUpdater::scriptAddress(const std::string &serverAddress) {
  std::string address = serverAddress;
  while (!address.empty() && address.back() == '/') address.pop_back();
  const std::string script = kScriptPath;
  if (address.size() >= script.size() && address.compare(address.size() - script.size(), script.size(), script) == 0)
    return address;
  return address + script;
}

LogoUpdater::LogoUpdater(std::string serverAddress) : impl(new LogoUpdaterImpl(this, scriptAddress(serverAddress))) {}

LogoUpdater::~LogoUpdater() { delete impl; }

void LogoUpdater::updateLogos(std::string folder, std::vector<Service *> services, std::string date) {
  impl->update(folder, services, date);
}

void LogoUpdater::cancel() { impl->cancel(); }

void LogoUpdater::notifyLogosUpdated(bool, bool) {}

void LogoUpdater::setListener(LogoUpdateListener *listener) { impl->setListener(listener); }
