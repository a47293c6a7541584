// A CeOauthListener that records every callback, wakes waiting tests and
// deletes the queries handed to it.
#ifndef VIMBAL_TESTS_OAUTH_LISTENER_H
#define VIMBAL_TESTS_OAUTH_LISTENER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "vimbal/ce_oauth.h"

class RecordingOauthListener : public CeOauthListener {
 public:
  struct Event {
    std::string kind;  // "request", "access", "query"
    bool ok;
    std::string text;  // authorise URL or body
    bool failed;
    std::string url;
  };

  void oauthRequestTokenResponse(CeHttpQuery *q, bool ok, std::string url) override { add("request", q, ok, url); }
  void oauthAccessTokenResponse(CeHttpQuery *q, bool ok) override { add("access", q, ok, ""); }
  void oauthQueryResponse(CeHttpQuery *q, std::string body) override { add("query", q, true, body); }

  // The predicate looks at the total so far, so events recorded before the call count as well, and
  // a listener shared by several clients must be asked for running totals. Returns false if the
  // total is not reached within ms milliseconds.
  bool waitForEvents(size_t count, int ms = 30000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return events_.size() >= count; });
  }
  // Needs at least one event, as back() on an empty vector is undefined; waitForEvents comes
  // first.
  Event last() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_.back();
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_.size();
  }

 private:
  // Copies failed and url before the delete, after which q is dangling; q must not be null.
  void add(const char *kind, CeHttpQuery *q, bool ok, const std::string &text) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back({kind, ok, text, q->failed, q->url});
    delete q;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

#endif
