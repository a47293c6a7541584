// A CeHttpQuery that reports its deletion, to check who frees a record.
#ifndef VIMBAL_TESTS_TRACKED_QUERY_H
#define VIMBAL_TESTS_TRACKED_QUERY_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vimbal/ce_http_client.h"

class DeletionCounter {
 public:
  void add() {
    std::lock_guard<std::mutex> hold(lock_);
    ++count_;
    // Notifying under the lock keeps a waiter from returning, and perhaps destroying the counter,
    // before notify_all is done.
    changed_.notify_all();
  }
  int count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }
  bool waitFor(int count, int ms = 30000) {
    std::unique_lock<std::mutex> hold(lock_);
    // Deletions made before the call count too; false means ms ran out.
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return count_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

class TrackedQuery : public CeHttpQuery {
 public:
  TrackedQuery(DeletionCounter *counter, const std::string &address) : counter_(counter) { url = address; }
  ~TrackedQuery() override { counter_->add(); }

 private:
  // Not owned: the counter must outlive the query, whose destructor still calls it.
  DeletionCounter *counter_;
};

#endif
