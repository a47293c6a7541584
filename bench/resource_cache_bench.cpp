// The resource cache against plain tools on the same work:
// - 500 loopback images of 10-50 KB loaded under policy 2 as urgent images,
//   first load to last resourceLoaded, against libcurl's multi interface
//   with 5 connections writing the same files;
// - a sweep and a purge over 10 000 and 20 000 cached files, against one
//   directory_iterator pass that looks each name up in an unordered_set.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zemta/pemu_db.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "loopback_http_server.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "vimbal/resource.h"
#include "vimbal/resource_loader.h"

namespace fs = std::filesystem;

namespace {

int imageCount() { return zemta_bench::full_or_smoke(500, 20); }

// Spreads sizes over 10 000 to 50 000 bytes without randomness, so both loaders fetch the same
// ones: i = 0 gives 10 000, i = 1 gives 17 919, and i = 6 wraps to 17 513.
size_t imageSize(int i) { return 10000 + static_cast<size_t>(i * 7919) % 40001; }

// Members are built in this order, and cacheFolder is derived from root, so root must stay first.
struct Shared {
  ScratchFolder root;
  LoopbackHttpServer server;
  std::string cacheFolder = root.path("resources");
  // Entry i is the file name for image URL number i; keepListed relies on that.
  std::vector<std::string> listedNames;
};

// Never deleted, so the server and the paths stay valid for anything still running at exit.
Shared &shared() {
  static Shared *instance = new Shared();
  return *instance;
}

// Counts answers for one round: expect, then the loads, then waitAll. The mutex covers the
// counters, so answers may arrive on any thread.
class CountingListener : public ResourceListener {
 public:
  explicit CountingListener(int delayMs) : delayMs_(delayMs) {}
  void resourceLoaded(int, Resource *, bool success) override {
    // Sleeps before taking the lock, so that callbacks running at once do not queue behind each
    // other's delay.
    if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    std::lock_guard<std::mutex> hold(lock_);
    ++answered_;
    failed_ += success ? 0 : 1;
    if (answered_ >= expected_) changed_.notify_all();
  }
  // Must come before the first load of a round; a later reset would wipe answers already counted
  // and leave waitAll waiting.
  void expect(int count) {
    std::lock_guard<std::mutex> hold(lock_);
    expected_ = count;
    answered_ = failed_ = 0;
  }
  // Blocks until the expected number of answers is in, failures included, and returns how many
  // failed.
  int waitAll() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return answered_ >= expected_; });
    return failed_;
  }

 private:
  int delayMs_;
  std::mutex lock_;
  std::condition_variable changed_;
  int expected_ = 0, answered_ = 0, failed_ = 0;
};

void loadImages(benchmark::State &state, int delayMs) {
  Shared &s = shared();
  const int count = imageCount();
  CountingListener listener(delayMs);
  // Goes into the query string with the delay, so successive rounds ask for different URLs, such
  // as /body/10000?r=0&d=0 and then r=1, and are not answered from an earlier round's copy.
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Resource *> resources;
    for (int i = 0; i < count; ++i)
      resources.push_back(CeResourceLoader::getResource(
          s.server.url("/body/" + std::to_string(imageSize(i)) + "?r=" + std::to_string(round) + "&d=" +
                       std::to_string(delayMs)),
          0));
    ++round;
    listener.expect(count);
    state.ResumeTiming();
    for (Resource *resource : resources) resource->load(1, &listener, 2, "");
    // Timing covers the first load call to the last answer; making the resources and deleting them
    // is paused out.
    if (listener.waitAll() != 0) state.SkipWithError("a load failed");
    state.PauseTiming();
    for (Resource *resource : resources) resource->deleteResource({});
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_LoadOurs(benchmark::State &state) { loadImages(state, 0); }
// At 1 ms per answer, 500 answers handled strictly one after another would take at least half a
// second.
void BM_LoadOursSlowListener(benchmark::State &state) { loadImages(state, 1); }

// libcurl treats any return other than the full byte count as a write error and fails the
// transfer. With an item size of 1, fwrite returns bytes, so a short write is noticed.
size_t writeToFile(char *data, size_t size, size_t count, void *user) {
  return std::fwrite(data, 1, size * count, static_cast<FILE *>(user));
}

void BM_LoadCurlMulti(benchmark::State &state) {
  Shared &s = shared();
  const int count = imageCount();
  const std::string folder = s.root.path("multi");
  fs::create_directories(folder);
  // Kept across iterations, so connections in its pool can be reused from one round to the next.
  CURLM *multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 5L);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 5L);
  for (auto _ : state) {
    std::vector<CURL *> handles;
    std::vector<FILE *> files;
    for (int i = 0; i < count; ++i) {
      const std::string url = s.server.url("/body/" + std::to_string(imageSize(i)));
      // The name comes from the cache's own naming function, which turns the URL into a file name.
      // URLs repeat between iterations, so the files are truncated and written again.
      FILE *file = std::fopen((folder + "/" + CeResourceLoader::cacheFileName(url)).c_str(), "wb");
      CURL *curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToFile);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
      // All transfers are added at once; those above the limit of 5 connections wait inside the
      // multi handle.
      curl_multi_add_handle(multi, curl);
      handles.push_back(curl);
      files.push_back(file);
    }
    // Starts at 1 to enter the loop; curl_multi_perform then sets it to the number of unfinished
    // transfers, waiting ones included.
    int running = 1;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      // Returns early on socket activity; 100 ms is the longest wait.
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    // Failures of single transfers are reported only through these messages, not by the loop
    // above, and they must be read before the handles are removed.
    while (CURLMsg *message = curl_multi_info_read(multi, &left))
      if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) state.SkipWithError("a transfer failed");
    for (size_t i = 0; i < handles.size(); ++i) {
      // An easy handle has to leave the multi handle before it is cleaned up, and its file is
      // closed last, as the write callback holds it.
      curl_multi_remove_handle(multi, handles[i]);
      curl_easy_cleanup(handles[i]);
      std::fclose(files[i]);
    }
  }
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// ---- Sweep and purge ------------------------------------------------------------

int sweepSize(int full) { return zemta_bench::full_or_smoke(full, full / 100); }

// Rows and files of a previous run, written before the cache opens.
void writePreviousRun(int count) {
  Shared &s = shared();
  fs::create_directories(s.cacheFolder);
  pemu_db *db = nullptr;
  // The database lies inside the cache folder, beside the image files.
  pemu_db_open((s.cacheFolder + "/cerl_db.dat").c_str(), &db, 1, 1);
  pemu_db_result *result = nullptr;
  pemu_db_execute(db,
                  "CREATE TABLE resource (isLocal INTEGER,path TEXT,url TEXT,isDownloaded INTEGER,"
                  "cachePolicy INTEGER,resourceType INTEGER);CREATE TABLE resourceLoader (workingDir TEXT);",
                  &result);
  pemu_db_result_free(result);
  for (int i = 0; i < count; ++i) {
    const std::string url = "http://images.example/" + std::to_string(i) + ".jpg";
    const std::string name = CeResourceLoader::cacheFileName(url);
    // Written to the row exactly as the file is created, so that row and file name the same path.
    const std::string path = s.cacheFolder + "/" + name;
    std::ofstream(path) << "image";
    // Appended in URL order, so the index equals the number in the URL.
    s.listedNames.push_back(name);
    result = nullptr;
    pemu_db_executef(db,
                     "INSERT INTO resource ( url, path, resourceType, cachePolicy, isDownloaded, isLocal ) VALUES "
                     "('%s', '%s', '4', '2', '1', '0' );",
                     &result, url.c_str(), path.c_str());
    pemu_db_result_free(result);
  }
  pemu_db_save(db);
  pemu_db_close(db);
}

// The cache opened once with the larger set; the smaller case deletes the
// other half first.
void keepListed(int count) {
  Shared &s = shared();
  // Can only shrink the set, never refill it, and does nothing when the count already fits.
  while (static_cast<int>(s.listedNames.size()) > count) {
    // The last entry has index size - 1: with 20 000 names, 19999.jpg is deleted first.
    const std::string url = "http://images.example/" + std::to_string(s.listedNames.size() - 1) + ".jpg";
    CeResourceLoader::getResource(url, 4)->deleteResource({});
    s.listedNames.pop_back();
  }
}

void BM_SweepPurgeOurs(benchmark::State &state) {
  const int count = sweepSize(static_cast<int>(state.range(0)));
  // Outside the loop, so trimming the cache is not timed.
  keepListed(count);
  for (auto _ : state) {
    CeResourceLoader::removeUnlistedFiles();
    benchmark::DoNotOptimize(CeResourceLoader::purgeCache());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_SweepPurgeDirectoryIterator(benchmark::State &state) {
  Shared &s = shared();
  const int count = sweepSize(static_cast<int>(state.range(0)));
  keepListed(count);
  for (auto _ : state) {
    // Built anew in each iteration, so its cost is part of the anchor's time.
    std::unordered_set<std::string> listed;
    // Full paths, because directory_iterator yields the folder joined with the name.
    for (const std::string &name : s.listedNames) listed.insert(s.cacheFolder + "/" + name);
    size_t unlisted = 0;
    for (const auto &entry : fs::directory_iterator(s.cacheFolder))
      if (listed.count(entry.path().string()) == 0) ++unlisted;
    benchmark::DoNotOptimize(unlisted);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void smallRuns(benchmark::internal::Benchmark *b) {
  // Wall time, since the loading cases mostly wait for work that the calling thread's processor
  // time would not show.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (zemta_bench::smoke()) b->Iterations(1);
}

}  // namespace

// Cases run in the order registered here. The 20 000 cases must come before the 10 000 ones, as
// keepListed cannot add files back, and the image loads come after all the sweeps.
BENCHMARK(BM_SweepPurgeOurs)->Name("sweep_purge_20000/ours")->Arg(20000)->Apply(smallRuns);
BENCHMARK(BM_SweepPurgeDirectoryIterator)->Name("sweep_purge_20000/directory_iterator")->Arg(20000)->Apply(smallRuns);
BENCHMARK(BM_SweepPurgeOurs)->Name("sweep_purge_10000/ours")->Arg(10000)->Apply(smallRuns);
BENCHMARK(BM_SweepPurgeDirectoryIterator)->Name("sweep_purge_10000/directory_iterator")->Arg(10000)->Apply(smallRuns);
BENCHMARK(BM_LoadOurs)->Name("images_500/ours")->Apply(smallRuns);
BENCHMARK(BM_LoadCurlMulti)->Name("images_500/curl_multi")->Apply(smallRuns);
BENCHMARK(BM_LoadOursSlowListener)->Name("images_500_1ms_listener/ours")->Apply(smallRuns);

int main(int argc, char **argv) {
  // The cache reads the rows of a "previous run" when it opens, once per
  // process, before any case runs.
  writePreviousRun(sweepSize(20000));
  // Must be the folder that writePreviousRun just filled.
  Resource::setWorkingDirectory(shared().cacheFolder);
  return zemta_bench::run_with_ratios(argc, argv);
}
