// Loopback GETs through one CeHttpClient (queue, worker thread, listener
// callbacks) against a bare libcurl loop over one reused easy handle.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "loopback_http_server.h"
#include "ratio_reporter.h"
#include "vimbal/ce_http_client.h"

namespace {

int requestCount() { return zemta_bench::full_or_smoke(2000, 50); }

// Counts the answers, good or bad, and lets the benchmark thread sleep until the expected number
// is in. The lock guards all three counters, as the callbacks come from the client's worker
// thread.
class CountingListener : public CeHttpListener {
 public:
  void httpQueryResponse(CeHttpQuery *q, std::string body) override {
    // Judged before the delete, since the status code lives in the query. The listener frees the
    // query in both callbacks.
    const bool good = q->responseCode == 200 && body == "final";
    delete q;
    std::lock_guard<std::mutex> hold(lock_);
    ++answered_;
    failed_ += good ? 0 : 1;
    if (answered_ >= expected_) changed_.notify_all();
  }
  void httpQueryError(CeHttpQuery *q, std::string, int) override {
    delete q;
    std::lock_guard<std::mutex> hold(lock_);
    ++answered_;
    ++failed_;
    if (answered_ >= expected_) changed_.notify_all();
  }
  // To be called before the first query of a round: an answer arriving earlier would be wiped out
  // by the reset.
  void expect(int count) {
    std::lock_guard<std::mutex> hold(lock_);
    expected_ = count;
    answered_ = 0;
  }
  int waitAll() {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is checked before sleeping, so it does no harm if the last answer came in
    // before the wait began.
    changed_.wait(hold, [this] { return answered_ >= expected_; });
    return failed_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int expected_ = 0, answered_ = 0, failed_ = 0;
};

void BM_GetsOurs(benchmark::State &state) {
  LoopbackHttpServer server;
  const std::string url = server.url("/final");
  CeHttpClient client;
  CountingListener listener;
  const int count = requestCount();
  for (auto _ : state) {
    listener.expect(count);
    for (int i = 0; i < count; ++i) {
      // A new query for each request, because the listener deletes it with the answer.
      CeHttpQuery *q = new CeHttpQuery;
      q->url = url;
      client.httpQuery(q, &listener);
    }
    // Waiting inside the loop makes the time run from the first query queued to the last answer.
    if (listener.waitAll() != 0) state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// libcurl may deliver a body in several pieces, so each is appended. Returning fewer bytes than
// were passed would abort the transfer.
size_t appendBody(char *data, size_t size, size_t count, void *user) {
  static_cast<std::string *>(user)->append(data, size * count);
  return size * count;
}

void BM_GetsLibcurl(benchmark::State &state) {
  LoopbackHttpServer server;
  const std::string url = server.url("/final");
  CURL *curl = curl_easy_init();
  const int count = requestCount();
  std::string body;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      body.clear();
      // Clears the options, which are therefore all set again below, but keeps the open
      // connections, so the handle can reuse them.
      curl_easy_reset(curl);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      // Must be a long: curl_easy_getinfo writes one through the pointer.
      long code = 0;
      if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
          code != 200 || body != "final")
        state.SkipWithError("a request failed");
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// Wall-clock time, since much of the work and the waiting happens outside the benchmark thread.
void smallRuns(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (zemta_bench::smoke()) b->Iterations(1);
}

}  // namespace

BENCHMARK(BM_GetsOurs)->Name("loopback_gets/ours")->Apply(smallRuns);
BENCHMARK(BM_GetsLibcurl)->Name("loopback_gets/libcurl")->Apply(smallRuns);

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
