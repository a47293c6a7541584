// A CeHttpListener that records every callback, wakes waiting tests and
// deletes the records handed to it when it goes.
#ifndef VIMBAL_TESTS_RECORDING_HTTP_LISTENER_H
#define VIMBAL_TESTS_RECORDING_HTTP_LISTENER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vimbal/ce_http_client.h"

class RecordingHttpListener : public CeHttpListener {
 public:
  struct Event {
    std::string kind;  // "response", "error", "resolve", "retry", "cancel", "plain-response", "plain-error"
    CeHttpQuery *query;
    std::string text;  // body, message, url or error text
    int code;
    std::thread::id thread;
    std::chrono::steady_clock::time_point when;
  };
  struct Progress {
    double received, expected;
  };

  ~RecordingHttpListener() override {
    for (CeHttpQuery *q : owned_) delete q;
  }

  void httpResponse(std::string url, void *, std::string body) override { add("plain-response", nullptr, url + "|" + body, 0); }
  void httpError(std::string url, void *, std::string text, int code) override { add("plain-error", nullptr, url + "|" + text, code); }
  void httpQueryError(CeHttpQuery *q, std::string message, int code) override { add("error", q, message, code, true); }
  void httpQueryResponse(CeHttpQuery *q, std::string body) override { add("response", q, body, q->responseCode, true); }
  void httpProgressMessage(CeHttpQuery *, double received, double expected) override {
    std::lock_guard<std::mutex> hold(lock_);
    progress_.push_back({received, expected});
  }
  void notifyResolveUrl(CeHttpQuery *q, std::string url) override { add("resolve", q, url, 0, true); }
  void notifyQueryRetry(CeHttpQuery *q, std::string text, int code) override { add("retry", q, text, code); }
  void httpQueryCancel(CeHttpQuery *q) override { add("cancel", q, "", 0, true); }

  // Waits (generously: machines are loaded) until count events arrived.
  bool waitForEvents(size_t count, int ms = 30000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return events_.size() >= count; });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<Progress> progress() {
    std::lock_guard<std::mutex> hold(lock_);
    return progress_;
  }
  // The listener gives up a record (the test sends it again).
  void release(CeHttpQuery *q) {
    std::lock_guard<std::mutex> hold(lock_);
    owned_.erase(q);
  }

 private:
  void add(const char *kind, CeHttpQuery *q, const std::string &text, int code, bool takes = false) {
    // Notified under the lock: a test may destroy the listener as soon as
    // its wait returns.
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back({kind, q, text, code, std::this_thread::get_id(), std::chrono::steady_clock::now()});
    if (takes) owned_.insert(q);
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<Progress> progress_;
  std::set<CeHttpQuery *> owned_;
};

#endif
