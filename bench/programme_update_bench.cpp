// The broadcast plug-in's guide over an in-memory client API: the
// programme update of N services x M events (first pass, a pass with
// nothing new, the longest getPrograms wait during a first pass, memory per
// programme) against SQLite reading the same rows with one prepared query
// per service; and search / getProgramsWithTitles over 10 000 programmes
// against ICU lower-casing and matching the same texts. Last, how the first
// pass grows with five times the data, ours and SQLite's.
//
// The client API functions the plug-in calls are defined here, so the
// linker takes these instead of the middleware's: providers, services and
// events come from the tables below.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_plugin_impl.h"
#include "broadcast_provider.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "vimbal/program.h"
#include "vimbal/service.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_runtime.h"

// Times a plug-in's programme update, search and title lookup, and sets them beside SQLite and ICU
// working on the same generated data. Each case first rebuilds the global guide; the plug-in then
// reads it through the extern "C" functions, while the SQLite and ICU cases take it directly. One
// Harness, made by the first case that runs, keeps the engine and the plug-in alive from case to
// case. GrowthReporter collects the times as they come and prints the growth lines at the end,
// finding the update cases by their names.
extern "C" Plugin *ce_init();

namespace {

// The provider list and the record the Harness activates must carry the same id, so both take it
// from here.
constexpr uint32_t kProviderId = 7;
// The growth line: kGrowthServices x kGrowthEvents against kGrowthFactor
// times as many services.
constexpr int kGrowthServices = 200;
// registerUpdateCases must run kGrowthServices x kGrowthEvents among its sizes: the growth lines
// look that case up by name and are left out if it is missing.
constexpr int kGrowthEvents = 1000;
// The larger case is thus 1000 services x 1000 events, a million programmes.
constexpr int kGrowthFactor = 5;
// A service's object id is this plus its index in the guide: index 3 has id 1003.
constexpr uint32_t kServiceBase = 1000;
// The width of one service's block of event ids. A service must have fewer events than this, or
// its ids would run into the next block.
constexpr uint32_t kEventsPerServiceSpace = 100000;

// Start and end are in seconds since the epoch; the end is the start of the next event of the
// service.
struct FakeEvent {
  uint32_t id;
  uint32_t start;
  uint32_t end;
  std::string name;
  std::string description;
  std::string rating;
};

// The guide the fake client API answers from.
struct FakeGuide {
  std::vector<std::string> serviceNames;
  std::vector<std::vector<FakeEvent>> events;  // per service

  // Fills the guide from the indices alone, so two builds of one size differ only in their times.
  // There is no lock: nothing may read the guide meanwhile, which is why reset() holds the updater
  // first.
  void build(int services, int perService, uint32_t base) {
    serviceNames.clear();
    events.assign(static_cast<size_t>(services), {});
    for (int s = 0; s < services; ++s) {
      serviceNames.push_back("Service " + std::to_string(s));
      for (int e = 0; e < perService; ++e) {
        FakeEvent event;
        // Blocks and places both count from 1, so that 0 can mean "none" in find(): service 2,
        // event 5 gets 3 * 100000 + 5 + 1 = 300006.
        event.id = static_cast<uint32_t>(s + 1) * kEventsPerServiceSpace + static_cast<uint32_t>(e) + 1;
        event.start = base + static_cast<uint32_t>(e) * 600;
        event.end = event.start + 600;
        // Event 14 is "Evening News 14" and event 3 is "Show 3". The numbers start again after 40,
        // so titles repeat within a service as well as between services.
        event.name = (e % 7 == 0 ? "Evening News " : "Show ") + std::to_string(e % 40);
        event.description = e % 11 == 0 ? "Late news roundup with the weather" : "A programme of the day";
        event.rating = e % 5 == 0 ? "12" : "";
        events[static_cast<size_t>(s)].push_back(event);
      }
    }
  }
  const FakeEvent *find(uint32_t id) const {
    // Undoes the id of build(): 300006 gives block 3 and place 6, that is events[2][5]. The zero
    // checks come before the subtractions, which would wrap round in unsigned arithmetic.
    const uint32_t service = id / kEventsPerServiceSpace;
    const uint32_t index = id % kEventsPerServiceSpace;
    if (service == 0 || service > events.size() || index == 0 || index > events[service - 1].size()) return nullptr;
    return &events[service - 1][index - 1];
  }
};

// Global because the client API functions get no context of ours through their parameters.
FakeGuide guide;

// Only the characters are copied; the closing zero is the extra byte of the zeroed allocation. The
// caller owns the result, and nothing here frees it.
char *copyText(const std::string &text) {
  char *copy = static_cast<char *>(pemu_mem_calloc(static_cast<uint32_t>(text.size() + 1)));
  std::memcpy(copy, text.data(), text.size());
  return copy;
}

// Gives -1 for null, for objects of another type and for ids outside the guide. The test against
// kServiceBase must come before the subtraction, or a smaller id would wrap to a huge index.
int serviceIndex(const zemta_esg_object *object) {
  if (object == nullptr || object->type != ZEMTA_OBJECT_SERVICE || object->id < kServiceBase) return -1;
  const uint32_t index = object->id - kServiceBase;
  return index < guide.serviceNames.size() ? static_cast<int>(index) : -1;
}

// UTC without a zone mark: 86400 gives "1970-01-02T00:00:00". gmtime_r fills our own struct, so
// calls from several threads do not share a buffer.
std::string timeText(uint32_t seconds) {
  const time_t value = seconds;
  struct tm parts {};
  gmtime_r(&value, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

}  // namespace

// ---- The client API, in memory ------------------------------------------------

extern "C" {

int zemta_providers_get(zemta_handle, zemta_provider **providers, uint32_t *count) {
  *providers = static_cast<zemta_provider *>(pemu_mem_calloc(sizeof(zemta_provider)));
  (*providers)->protocol = 1;
  (*providers)->subtype = 1;
  (*providers)->provider_id = kProviderId;
  *count = 1;
  return 0;
}
int zemta_provider_activate(zemta_provider *) { return 0; }
int zemta_provider_deactivate(zemta_provider *) { return 0; }

// The extra byte keeps the request above zero when the guide has no services. The caller owns the
// array.
int zemta_services_get(const zemta_provider *, zemta_esg_object **objects, uint32_t *count) {
  const uint32_t n = static_cast<uint32_t>(guide.serviceNames.size());
  *objects = static_cast<zemta_esg_object *>(pemu_mem_calloc(n * sizeof(zemta_esg_object) + 1));
  for (uint32_t i = 0; i < n; ++i) {
    (*objects)[i].type = ZEMTA_OBJECT_SERVICE;
    (*objects)[i].id = kServiceBase + i;
  }
  *count = n;
  return 0;
}

// The outputs are cleared first, so a caller sees null and 0 whenever no events are returned. An
// unknown service and a service without events give the same non-zero result.
int zemta_program_events_get(const zemta_esg_object *service, zemta_esg_object **objects, uint32_t *count) {
  *objects = nullptr;
  *count = 0;
  const int index = serviceIndex(service);
  if (index < 0 || guide.events[static_cast<size_t>(index)].empty()) return 5;
  const std::vector<FakeEvent> &events = guide.events[static_cast<size_t>(index)];
  *objects = static_cast<zemta_esg_object *>(pemu_mem_calloc(static_cast<uint32_t>(events.size() * sizeof(zemta_esg_object))));
  for (size_t i = 0; i < events.size(); ++i) {
    (*objects)[i].type = ZEMTA_OBJECT_PROGRAM_EVENT;
    (*objects)[i].id = events[i].id;
  }
  *count = static_cast<uint32_t>(events.size());
  return 0;
}

int zemta_attribute_get_array_int(const zemta_esg_object *object, uint32_t attribute, int32_t **array,
                                  uint32_t *count) {
  // Answers for a service and its type only; on failure the outputs stay untouched.
  if (serviceIndex(object) < 0 || attribute != ZEMTA_ATTRIBUTE_SERVICE_TYPE) return 1;
  *array = static_cast<int32_t *>(pemu_mem_calloc(sizeof(int32_t)));
  (*array)[0] = 1;
  *count = 1;
  return 0;
}

// An object is tried as a service first and then, by its id alone, as an event. The two do not mix
// at the sizes used here: service ids stay below 100000, which find() rejects as block 0.
int zemta_attribute_get_int(const zemta_esg_object *object, uint32_t attribute, int32_t *value) {
  const int service = serviceIndex(object);
  if (service >= 0) {
    // Services are numbered from 1 in guide order. Another attribute of a service fails here and
    // never reaches the event lookup.
    if (attribute != ZEMTA_ATTRIBUTE_NUMBER) return 1;
    *value = service + 1;
    return 0;
  }
  const FakeEvent *event = object != nullptr ? guide.find(object->id) : nullptr;
  if (event == nullptr) return 1;
  if (attribute == ZEMTA_ATTRIBUTE_START_TIME) *value = static_cast<int32_t>(event->start);
  else if (attribute == ZEMTA_ATTRIBUTE_END_TIME) *value = static_cast<int32_t>(event->end);
  else return 1;
  return 0;
}

// Follows the same order as the integer getter: service first, then event. Each success hands over
// a fresh copy, so the plug-in never holds a pointer into the guide's strings.
int zemta_attribute_get_str(const zemta_esg_object *object, uint32_t attribute, char **text) {
  const int service = serviceIndex(object);
  if (service >= 0) {
    if (attribute != ZEMTA_ATTRIBUTE_NAME) return 1;
    *text = copyText(guide.serviceNames[static_cast<size_t>(service)]);
    return 0;
  }
  const FakeEvent *event = object != nullptr ? guide.find(object->id) : nullptr;
  if (event == nullptr) return 1;
  switch (attribute) {
    case ZEMTA_ATTRIBUTE_NAME: *text = copyText(event->name); return 0;
    case ZEMTA_ATTRIBUTE_DESCRIPTION: *text = copyText(event->description); return 0;
    // An event without a rating still succeeds, with an empty string.
    case ZEMTA_ATTRIBUTE_PARENTAL_RATING: *text = copyText(event->rating); return 0;
    // Made from the same field as the integer start time, so the two forms agree to the second.
    case ZEMTA_ATTRIBUTE_START_TIME_STRING: *text = copyText(timeText(event->start)); return 0;
    case ZEMTA_ATTRIBUTE_END_TIME_STRING: *text = copyText(timeText(event->end)); return 0;
    default: return 1;
  }
}

}  // extern "C"

namespace {

// Never instantiated: the using-declaration makes setState accessible by this name. The member
// pointer taken through it belongs to Plugin, the class that declares it, so the Harness can apply
// it to its own plug-in.
struct StateAccess : BroadcastPluginImpl {
  using Plugin::setState;
};

// One engine and one plug-in for the whole run, active on the fake provider.
class Harness {
 public:
  // Goes from the outside in: the folders, the engine that is given them, the plug-in, then its
  // provider. The state is set last, once the provider has been activated.
  Harness() {
    const std::string library = folder.path("lib");
    const std::string data = folder.path("data");
    std::filesystem::create_directories(library);
    std::filesystem::create_directories(data);
    Vimbal::getInstance(library.c_str(), data.c_str(), "bench");
    // The cast is unchecked, so ce_init must return a BroadcastPluginImpl.
    plugin = static_cast<BroadcastPluginImpl *>(ce_init());
    plugin->init(data.c_str(), library.c_str());
    plugin->loadProviders();
    zemta_provider record{};
    record.provider_id = kProviderId;
    // The plug-in is handed a bare pointer, so the Harness keeps the provider for as long as the
    // plug-in is open.
    provider = std::make_unique<BroadcastProvider>(record);
    plugin->activateProvider(provider.get());
    (plugin->*&StateAccess::setState)(Plugin::PLUGIN_ACTIVE);
  }
  // Runs before the members go: the plug-in closes while its provider and its folder still exist,
  // and the engine is freed after it.
  ~Harness() {
    plugin->close();
    Vimbal::freeInstance();
  }

  // A new guide and services; no programme known yet.
  void reset(int services, int perService) {
    // Held twice: first so that no update reads the guide while it is rebuilt, then again because
    // refreshServices() brings services back and with them the updater's thread.
    holdUpdater();
    plugin->clearServices();
    // Slots last 600 seconds, so starting 300 seconds ago puts the first event of each service
    // halfway through.
    guide.build(services, perService, static_cast<uint32_t>(std::time(nullptr)) - 300);
    plugin->refreshServices();
    holdUpdater();
  }
  // As reset(), but the guide stays, so that the next pass is a first pass over the same events.
  void forgetProgrammes() {
    holdUpdater();
    plugin->clearServices();
    plugin->refreshServices();
    holdUpdater();
  }
  // The passes measured run on the benchmark's thread: the updater's own
  // thread (started when services come) ends first, as before a scan.
  void holdUpdater() {
    plugin->getProgramUpdater()->finish();
    plugin->getProgramUpdater()->setEnabled(true);
  }

  // Declared first and so destroyed last, after the provider.
  ScratchFolder folder;
  BroadcastPluginImpl *plugin = nullptr;
  std::unique_ptr<BroadcastProvider> provider;
};

// main() empties this before it returns; left to static destruction, the plug-in would close in
// the middle of the program's teardown.
std::unique_ptr<Harness> sharedHarness;

Harness &harness() {
  if (!sharedHarness) sharedHarness = std::make_unique<Harness>();
  return *sharedHarness;
}

// ---- The SQLite anchor --------------------------------------------------------

struct Row {
  // The texts are copies, since SQLite's own column pointers end with the next step or the
  // finalize.
  uint32_t id, start, end;
  std::string name, description, rating;
};

class SqliteGuide {
 public:
  // Copies the guide as it stands, so guide.build() must have run before. The index on service
  // lets each query reach its rows without scanning the whole table.
  SqliteGuide() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE events(service INTEGER, id INTEGER, start INTEGER, end INTEGER, name TEXT, "
                 "description TEXT, rating TEXT); CREATE INDEX by_service ON events(service);",
                 nullptr, nullptr, nullptr);
    // One transaction around all inserts spares a commit for each row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events VALUES(?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (size_t s = 0; s < guide.events.size(); ++s) {
      for (const FakeEvent &event : guide.events[s]) {
        sqlite3_bind_int(insert, 1, static_cast<int>(s));
        sqlite3_bind_int64(insert, 2, event.id);
        sqlite3_bind_int64(insert, 3, event.start);
        sqlite3_bind_int64(insert, 4, event.end);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text at once.
        sqlite3_bind_text(insert, 5, event.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, event.description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, event.rating.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement must be reset before its parameters can be bound again for the next row.
        sqlite3_reset(insert);
      }
    }
    // Every statement is finalized before the destructor runs: sqlite3_close refuses a connection
    // that still has one open.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~SqliteGuide() { sqlite3_close(db); }

  size_t readAll() {
    size_t rows = 0;
    for (size_t s = 0; s < guide.events.size(); ++s) {
      sqlite3_stmt *query = nullptr;
      // Prepared anew for each service and inside the timed work, so the cost of preparing is part
      // of SQLite's figure.
      sqlite3_prepare_v2(db, "SELECT id, start, end, name, description, rating FROM events WHERE service = ?", -1,
                         &query, nullptr);
      sqlite3_bind_int(query, 1, static_cast<int>(s));
      std::vector<Row> read;
      while (sqlite3_step(query) == SQLITE_ROW) {
        read.push_back(Row{static_cast<uint32_t>(sqlite3_column_int64(query, 0)),
                           static_cast<uint32_t>(sqlite3_column_int64(query, 1)),
                           static_cast<uint32_t>(sqlite3_column_int64(query, 2)),
                           reinterpret_cast<const char *>(sqlite3_column_text(query, 3)),
                           reinterpret_cast<const char *>(sqlite3_column_text(query, 4)),
                           reinterpret_cast<const char *>(sqlite3_column_text(query, 5))});
      }
      sqlite3_finalize(query);
      rows += read.size();
      // Keeps the compiler from dropping rows of which only the count is used.
      benchmark::DoNotOptimize(read.data());
    }
    return rows;
  }

 private:
  sqlite3 *db = nullptr;
};

// ---- Programme update ---------------------------------------------------------

void UpdateFirstPass(benchmark::State &state) {
  Harness &h = harness();
  const int services = static_cast<int>(state.range(0));
  const int events = static_cast<int>(state.range(1));
  h.reset(services, events);
  // The first pass of a size also maps the memory the guide then keeps (the
  // page faults of a fresh process); it is timed apart, so the passes below
  // compare with SQLite reading rows it has read before.
  h.forgetProgrammes();
  // Timed by hand, outside the benchmark loop, so it reaches the report only as the cold_pass_ms
  // counter.
  const auto coldStart = std::chrono::steady_clock::now();
  h.plugin->updateAllServicePrograms();
  const double coldMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - coldStart).count();
  double longestWaitMs = 0;
  double bytesPerProgramme = 0;
  for (auto _ : state) {
    state.PauseTiming();
    h.forgetProgrammes();
    // Taken after the services are back, so the growth measured below leaves them out and is put
    // down to the pass.
    const size_t before = mallinfo2().uordblks;
    // The GUI's reads meanwhile: how long one getPrograms waits at most.
    std::atomic<bool> passDone{false};
    // Timing resumes only once the reader runs, so starting its thread is not charged to the pass.
    std::atomic<bool> readerReady{false};
    // A plain double will do: the reader alone writes it, and it is read only after join().
    double longest = 0;
    std::thread reader([&] {
      readerReady = true;
      while (!passDone) {
        const auto start = std::chrono::steady_clock::now();
        // Calls without a pause between them, so the pass is timed with a reader contending for
        // the programmes throughout.
        benchmark::DoNotOptimize(h.plugin->getPrograms().size());
        const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, waited);
      }
    });
    while (!readerReady) std::this_thread::yield();
    state.ResumeTiming();
    h.plugin->updateAllServicePrograms();
    // The clock stops before the reader is told to end; the wait for its last call is not part of
    // the pass.
    state.PauseTiming();
    passDone = true;
    reader.join();
    longestWaitMs = std::max(longestWaitMs, longest);
    // A growth of 40 000 000 bytes at 200 x 1000 would give 200 bytes for each programme. The last
    // iteration's figure stays, whereas the longest wait is the maximum over all iterations.
    bytesPerProgramme = static_cast<double>(mallinfo2().uordblks - before) / (services * events);
    state.ResumeTiming();
  }
  state.counters["cold_pass_ms"] = coldMs;
  state.counters["longest_getPrograms_wait_ms"] = longestWaitMs;
  state.counters["bytes_per_programme"] = bytesPerProgramme;
  state.counters["programmes"] = static_cast<double>(h.plugin->getPrograms().size());
}

void UpdateNothingNew(benchmark::State &state) {
  Harness &h = harness();
  h.reset(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // This untimed first pass takes in the whole guide, which then does not change, so the timed
  // passes meet only events they have seen.
  h.plugin->updateAllServicePrograms();
  for (auto _ : state) h.plugin->updateAllServicePrograms();
}

void UpdateSqlite(benchmark::State &state) {
  // The result is not needed: the call only makes sure that the engine and the plug-in exist here
  // too, whichever case runs first.
  harness();
  guide.build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
              static_cast<uint32_t>(std::time(nullptr)));
  // Filling the table happens before the loop; only the reading is timed.
  SqliteGuide sqlite;
  for (auto _ : state) benchmark::DoNotOptimize(sqlite.readAll());
}

void registerUpdateCases() {
  std::vector<std::pair<int, int>> sizes;
  if (zemta_bench::smoke()) {
    sizes = {{20, 50}};
  } else {
    // Nine sizes, with the growth size ten, and four cases for each: 40 benchmarks in a full run.
    for (int services : {20, 50, 200})
      for (int events : {50, 200, 1000}) sizes.emplace_back(services, events);
    // Five times the largest: the growth line compares the two.
    sizes.emplace_back(kGrowthServices * kGrowthFactor, kGrowthEvents);
  }
  for (const auto &[services, events] : sizes) {
    // GrowthReporter::sizeName builds the same text, such as "200x1000", so the two must change
    // together.
    const std::string size = std::to_string(services) + "x" + std::to_string(events);
    // SQLite has no cheaper way here to learn that nothing is new, so the same full read is the
    // anchor for both kinds of pass.
    const std::vector<std::pair<std::string, void (*)(benchmark::State &)>> cases = {
        {"update_first_" + size + "/ours", UpdateFirstPass},
        {"update_first_" + size + "/sqlite", UpdateSqlite},
        {"update_nothing_new_" + size + "/ours", UpdateNothingNew},
        {"update_nothing_new_" + size + "/sqlite", UpdateSqlite}};
    for (const auto &[name, function] : cases) {
      benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(name.c_str(), function);
      b->Args({services, events})->Unit(benchmark::kMillisecond);
      if (zemta_bench::smoke()) b->Iterations(2);
    }
  }
}

// ---- Search and titles over 10 000 programmes ----------------------------------

int guideServices() { return zemta_bench::full_or_smoke(50, 5); }

void SearchOurs(benchmark::State &state) {
  Harness &h = harness();
  // 50 services x 200 events make the 10 000 programmes; a smoke run has 5 x 200 = 1000.
  h.reset(guideServices(), 200);
  h.plugin->updateAllServicePrograms();
  size_t found = 0;
  for (auto _ : state) found = h.plugin->search({"NEWS"}).size();
  // Can be held against the count of search/icu, which goes over the same titles and descriptions.
  state.counters["found"] = static_cast<double>(found);
}

void TitlesOurs(benchmark::State &state) {
  Harness &h = harness();
  h.reset(guideServices(), 200);
  h.plugin->updateAllServicePrograms();
  size_t found = 0;
  // Two titles the guide has and one it lacks, so a miss is part of the work too.
  for (auto _ : state) found = h.plugin->getProgramsWithTitles({"Show 3", "Evening News 14", "No such title"}).size();
  state.counters["found"] = static_cast<double>(found);
}

// ICU lower-cases every title and description and looks for the word.
void SearchIcu(benchmark::State &state) {
  harness();
  guide.build(guideServices(), 200, static_cast<uint32_t>(std::time(nullptr)));
  // The word is lowered once, outside the timing; the guide's texts are converted and lowered
  // again in each pass.
  const icu::UnicodeString word = icu::UnicodeString::fromUTF8("NEWS").toLower();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::vector<FakeEvent> &events : guide.events)
      for (const FakeEvent &event : events) {
        icu::UnicodeString title = icu::UnicodeString::fromUTF8(event.name);
        icu::UnicodeString description = icu::UnicodeString::fromUTF8(event.description);
        // toLower changes the string in place. The description is lowered only if the title does
        // not match, and a programme counts once: of 200 events 29 titles and 19 descriptions
        // match, 3 in both, so 45 for each service and 2250 for 50.
        if (title.toLower().indexOf(word) >= 0 || description.toLower().indexOf(word) >= 0) ++found;
      }
  }
  state.counters["found"] = static_cast<double>(found);
}

// ICU reads every title and compares it with the wanted ones.
void TitlesIcu(benchmark::State &state) {
  harness();
  guide.build(guideServices(), 200, static_cast<uint32_t>(std::time(nullptr)));
  const std::vector<icu::UnicodeString> wanted = {icu::UnicodeString::fromUTF8("Show 3"),
                                                  icu::UnicodeString::fromUTF8("Evening News 14"),
                                                  icu::UnicodeString::fromUTF8("No such title")};
  size_t found = 0;
  for (auto _ : state) {
    // Starts afresh in each pass, so the counter shows one pass and not the sum of all.
    found = 0;
    for (const std::vector<FakeEvent> &events : guide.events)
      for (const FakeEvent &event : events) {
        const icu::UnicodeString title = icu::UnicodeString::fromUTF8(event.name);
        // Whole titles, case included: "Show 3" does not match "Show 30". Each service has five
        // "Show 3" (events 3, 43, 83, 123, 163) and one "Evening News 14", so 50 services give
        // 300.
        if (std::find(wanted.begin(), wanted.end(), title) != wanted.end()) ++found;
      }
  }
  state.counters["found"] = static_cast<double>(found);
}

void guideIterations(benchmark::internal::Benchmark *b) {
  if (zemta_bench::smoke()) b->Iterations(2);
  b->Unit(benchmark::kMillisecond);
}

// These four register themselves before main() starts, and so come ahead of the update cases that
// main() adds.
BENCHMARK(SearchOurs)->Name("search/ours")->Apply(guideIterations);
BENCHMARK(SearchIcu)->Name("search/icu")->Apply(guideIterations);
BENCHMARK(TitlesOurs)->Name("titles/ours")->Apply(guideIterations);
BENCHMARK(TitlesIcu)->Name("titles/icu")->Apply(guideIterations);

}  // namespace

// The ratios, then how the first pass grew with the data: time grown
// against data grown, ours and SQLite's.
class GrowthReporter : public zemta_bench::RatioReporter {
 public:
  // Keeps single runs only, not aggregates or failed ones. If a case is repeated under one name,
  // the last time stays.
  void ReportRuns(const std::vector<Run> &runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    RatioReporter::Finalize();
    // A smoke run has neither size, so only the heading is printed then.
    const std::string small = sizeName(kGrowthServices);
    const std::string large = sizeName(kGrowthServices * kGrowthFactor);
    std::printf("\nGrowth of the first pass, %s -> %s (data x%d):\n", small.c_str(), large.c_str(), kGrowthFactor);
    for (const char *tool : {"ours", "sqlite"}) {
      const double before = timeOf(small, tool);
      const double after = timeOf(large, tool);
      // A case that was filtered out or failed has time 0; skipping it also avoids dividing by
      // zero.
      if (before <= 0 || after <= 0) continue;
      // From 100 ms to 600 ms prints "time x6.00": against data x5, the pass has grown faster than
      // its data.
      std::printf("  %-8s %10.1f ms -> %10.1f ms   time x%.2f\n", tool, before, after, after / before);
    }
    const double ours = timeOf(large, "ours");
    const double sqlite = timeOf(large, "sqlite");
    // Below 1 means our first pass is the quicker one at the larger size.
    if (ours > 0 && sqlite > 0) std::printf("  at %s: ours / sqlite = %.2f\n", large.c_str(), ours / sqlite);
  }

 private:
  static std::string sizeName(int services) {
    return "update_first_" + std::to_string(services) + "x" + std::to_string(kGrowthEvents);
  }
  double timeOf(const std::string &size, const char *tool) const {
    // The library appends the arguments to a name, as in "update_first_200x1000/ours/200/1000".
    // The closing slash makes the tool's name match as a whole.
    const std::string prefix = size + "/" + tool + "/";
    for (const auto &[name, time] : times)
      if (name.compare(0, prefix.size(), prefix) == 0) return time;
    return 0;
  }
  // Real time of one iteration by full benchmark name, in the unit of the case, which is
  // milliseconds for the update cases.
  std::map<std::string, double> times;
};

// The update cases must be registered before the run, which picks its benchmarks from those known
// by then.
int main(int argc, char **argv) {
  registerUpdateCases();
  if (!zemta_bench::initialize(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The plug-in's threads end before the statics go.
  sharedHarness.reset();
  return 0;
}
