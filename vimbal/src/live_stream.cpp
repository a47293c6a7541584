#include "vimbal/live_stream.h"

#include "vimbal/ce_mutex.h"
#include "vimbal/program.h"
#include "vimbal/streaming_plugin.h"

#include "guide_document.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

// What the stream, its HTTP listener and its queries share. The lock is
// taken before the stream's mutex; the stream pointer is null once the
// stream is gone.
struct LiveListener::Shared {
  std::recursive_mutex lock;
  LiveStream *stream = nullptr;
  std::unique_ptr<LiveListener> listener;
};

struct LiveStream::GuideDay {
  enum State { LOADING, LOADED, FAILED };
  std::vector<Program *> programs;
  std::string day;
  // The query in flight, under the shared lock; null when none.
  CeHttpQuery *query = nullptr;
  // Queries made for this day that still exist.
  int queries = 0;
  State state = LOADING;
  // Forgotten by the stream while its query was still out.
  bool dropped = false;
};

// A guide query keeps what it shares with its stream alive and tells it
// when it ends, whoever deletes it.
class LiveStream::GuideQuery : public CeHttpQuery {
 public:
  // Under the shared lock.
  GuideQuery(std::shared_ptr<LiveListener::Shared> state, GuideDay *day) : shared(std::move(state)) {
    userData = day;
    ++day->queries;
  }
  ~GuideQuery() override {
    std::lock_guard<std::recursive_mutex> hold(shared->lock);
    GuideDay *day = static_cast<GuideDay *>(userData);
    --day->queries;
    if (day->dropped) {
      if (day->queries == 0) delete day;
      return;
    }
    if (day->query != this) return;
    day->query = nullptr;
    if (day->state == GuideDay::LOADING) day->state = GuideDay::FAILED;  // ended unanswered
  }

 private:
  std::shared_ptr<LiveListener::Shared> shared;
};

LiveStreamListener::LiveStreamListener() = default;
LiveStreamListener::~LiveStreamListener() = default;

// ---- LiveListener ----------------------------------------------------------------

LiveListener::LiveListener(Shared *owner) : shared(owner) {}
LiveListener::~LiveListener() = default;

void LiveListener::httpResponse(std::string, void *, std::string) {}
void LiveListener::httpError(std::string, void *, std::string, int) {}

void LiveListener::httpQueryResponse(CeHttpQuery *query, std::string body) { answered(query, &body); }
void LiveListener::httpQueryError(CeHttpQuery *query, std::string, int) { answered(query, nullptr); }
void LiveListener::httpQueryCancel(CeHttpQuery *query) { delete query; }

void LiveListener::answered(CeHttpQuery *query, const std::string *body) {
  {
    std::lock_guard<std::recursive_mutex> hold(shared->lock);
    LiveStream::GuideDay *day = static_cast<LiveStream::GuideDay *>(query->userData);
    // A query cancelled and replaced by a newer one is not heard.
    if (shared->stream != nullptr && day != nullptr && !day->dropped && day->query == query)
      shared->stream->guideAnswered(day, query->responseCode, body);
  }
  // Last: the query may hold the final reference to this listener.
  delete query;
}

// ---- LiveStream ------------------------------------------------------------------

LiveStream::LiveStream(unsigned int itemId, Plugin *owner, AvContent::AvType type)
    : AvContent(itemId, owner, type),
      detailsPresent(true),
      nextProgramId(1),
      mutex(new CeMutex()),
      httpListener(nullptr),
      shared(std::make_shared<LiveListener::Shared>()) {
  shared->stream = this;
  shared->listener.reset(new LiveListener(shared.get()));
  httpListener = shared->listener.get();
}

LiveStream::~LiveStream() {
  {
    std::lock_guard<std::recursive_mutex> hold(shared->lock);
    shared->stream = nullptr;
    CeMutexLocker locked(*mutex);
    for (GuideDay *day : days) dropDay(day);
    days.clear();
  }
  for (Program *program : retiredPrograms) delete program;
  delete mutex;
}

std::string LiveStream::getStringId() { return propertyGet("yt:videoid", ""); }

std::string LiveStream::getDetailsUrl() { return propertyGet("content:url", ""); }

bool LiveStream::fetchDetails(LiveStreamListener *listener) {
  StreamingPlugin *owner = dynamic_cast<StreamingPlugin *>(getPlugin());
  return owner != nullptr && owner->fetchLiveStreamDetails(this, listener);
}

void LiveStream::cancelFetchDetails() {
  StreamingPlugin *owner = dynamic_cast<StreamingPlugin *>(getPlugin());
  if (owner != nullptr) owner->cancelFetchLiveStreamDetails(this);
}

// Under both locks. A day whose query is out is cancelled and left for the
// query's end to free; its programmes stay until the stream goes.
void LiveStream::dropDay(GuideDay *day) {
  retiredPrograms.insert(retiredPrograms.end(), day->programs.begin(), day->programs.end());
  day->programs.clear();
  if (day->query != nullptr && getPlugin() != nullptr) getPlugin()->cancelQuery(day->query);
  if (day->queries == 0)
    delete day;
  else
    day->dropped = true;
}

void LiveStream::loadPrograms(LiveStreamListener *listener, std::string dayText) {
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  CeMutexLocker locked(*mutex);
  if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
    listeners.push_back(listener);
  for (GuideDay *day : days) {
    if (day->day != dayText) continue;
    if (day->state == GuideDay::LOADED)
      tellListeners(day->day, true);
    else if (day->state == GuideDay::FAILED)
      requestDay(day);
    return;  // still loading: its answer tells everyone
  }
  GuideDay *day = new GuideDay();
  day->day = dayText;
  days.push_back(day);
  requestDay(day);
}

// Under both locks.
void LiveStream::requestDay(GuideDay *day) {
  day->state = GuideDay::LOADING;
  GuideQuery *query = new GuideQuery(shared, day);
  query->url = propertyGet("epg:url", "") + "?day=" + day->day + "&id=" +
               std::to_string(static_cast<int32_t>(getId()));
  day->query = query;
  if (getPlugin() == nullptr || !getPlugin()->executeQuery(query, httpListener)) {
    // Not taken: nothing will answer it.
    delete query;
    tellListeners(day->day, false);
  }
}

// On the client's thread, under the shared lock.
void LiveStream::guideAnswered(GuideDay *day, int status, const std::string *body) {
  CeMutexLocker locked(*mutex);
  day->query = nullptr;
  const bool success = body != nullptr && status >= 200 && status < 300 && readGuide(day, *body);
  day->state = success ? GuideDay::LOADED : GuideDay::FAILED;
  tellListeners(day->day, success);
}

bool LiveStream::readGuide(GuideDay *day, const std::string &body) {
  std::vector<GuideEntry> entries;
  if (!readGuideEntries(body, &entries)) return false;
  for (const GuideEntry &entry : entries) {
    Program *program = new Program(nextProgramId++, getPlugin());
    program->propertyAdd("title", entry.title);
    program->propertyAdd("language", entry.language);
    program->propertyAdd("description", entry.description);
    program->propertyAdd("starttime", entry.start);
    program->propertyAdd("endtime", entry.end);
    program->propertyAdd("duration:int", entry.duration);
    program->setStartTimeT(entry.startSeconds);
    program->setEndTimeT(entry.endSeconds);
    day->programs.push_back(program);
  }
  return true;
}

// Under the stream's mutex; nobody hears while the plug-in is offline.
void LiveStream::tellListeners(const std::string &dayText, bool success) {
  if (getPlugin() != nullptr && getPlugin()->getState() == Plugin::PLUGIN_OFFLINE) return;
  const std::vector<LiveStreamListener *> told = listeners;
  for (LiveStreamListener *listener : told) listener->programsLoaded(this, dayText, success);
}

void LiveStream::cancelLoad(LiveStreamListener *listener, std::string dayText) {
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  CeMutexLocker locked(*mutex);
  for (GuideDay *day : days) {
    if (day->day != dayText) continue;
    if (day->query != nullptr) {
      if (getPlugin() != nullptr) getPlugin()->cancelQuery(day->query);
      // Asked for again, the day gets a new query instead of waiting for
      // one that may never answer.
      day->state = GuideDay::FAILED;
    }
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end()) listeners.erase(found);
    return;
  }
}

std::vector<Program *> LiveStream::getPrograms() {
  CeMutexLocker locked(*mutex);
  std::vector<Program *> all;
  for (GuideDay *day : days) all.insert(all.end(), day->programs.begin(), day->programs.end());
  return all;
}

std::vector<Program *> LiveStream::getPrograms(std::string dayText) {
  CeMutexLocker locked(*mutex);
  for (GuideDay *day : days)
    if (day->day == dayText) return day->programs;
  return {};
}

std::vector<Program *> LiveStream::getPrograms(int from, int to, bool includeRunning) {
  if (getPlugin() == nullptr || getPlugin()->getState() != Plugin::PLUGIN_ACTIVE) return {};
  // Days join in the order they were asked for: bisect over start order.
  std::vector<Program *> all = getPrograms();
  std::stable_sort(all.begin(), all.end(),
                   [](Program *a, Program *b) { return a->getStartTimeT() < b->getStartTimeT(); });
  const int64_t low = from;
  const int64_t high = to;
  const long n = static_cast<long>(all.size());
  auto start = [&](long i) { return all[static_cast<size_t>(i)]->getStartTimeT(); };
  if (n == 0 || start(0) > high || start(n - 1) < low) return {};
  long lo = 0, hi = n - 1, mid = -1;
  while (lo <= hi) {
    const long probe = (lo + hi) / 2;
    if (start(probe) < low) {
      lo = probe + 1;
    } else if (start(probe) >= high) {
      hi = probe - 1;
    } else {
      mid = probe;
      break;
    }
  }
  if (mid < 0) return {};
  long first = mid;
  while (first > 0 && start(first) > low) --first;
  if (!includeRunning && start(first) < low) ++first;
  long last = mid;
  while (last < n - 1 && start(last) < high) ++last;
  if (start(last) > high) --last;
  if (first > last) return {};
  return std::vector<Program *>(all.begin() + first, all.begin() + last + 1);
}

void LiveStream::clearPrograms() {
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  CeMutexLocker locked(*mutex);
  for (GuideDay *day : days) dropDay(day);
  days.clear();
}
