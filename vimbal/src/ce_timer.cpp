/*
 * Calls listeners when timeouts, given in whole seconds of wall-clock time, fall due. Timeouts are
 * kept ordered by due time, and one thread waits for the earliest. Changes signal the condition so
 * that the thread plans again. Listeners are not tied to a timeout: each registered one is called
 * with each expired cookie.
 */
#include "vimbal/ce_timer.h"

#include <ctime>
#include <utility>

TimerListener::~TimerListener() = default;

void TimerListener::timerExpired(CeTimer *, void *) {}

CeTimer::CeTimer() : CeTimer(true) {}

CeTimer::CeTimer(bool startThread) {
  setName("CeTimer");
  if (startThread) start();
}

// Named with its class because a destructor does not reach an override in a derived class.
CeTimer::~CeTimer() { CeTimer::stop(); }

int64_t CeTimer::now() { return static_cast<int64_t>(std::time(nullptr)); }

bool CeTimer::addTimerListener(TimerListener *listener) {
  CeMutexLocker hold(listenerLock_);
  listeners_.push_back(listener);
  return true;
}

unsigned int CeTimer::addTimeout(int64_t due, void *cookie) {
  bool earliest;
  {
    CeMutexLocker hold(lock_);
    const int64_t ahead = due - now();
    // A time that is now or already past is not stored, and 1 tells the caller so.
    if (ahead <= 0) return 1;
    if (ahead > kMaxAheadSeconds) return 0;
    // The timer thread plans its wait on the earliest timeout alone, so only
    // a new earliest one needs to wake it.
    earliest = timeouts_.empty() || due < timeouts_.begin()->first;
    timeouts_.emplace(due, cookie);
  }
  if (earliest) condition_.signal();
  return 0;
}

unsigned int CeTimer::addTimeout(int64_t due, TimerListener *listener, void *cookie) {
  addTimerListener(listener);
  addTimeout(due, cookie);
  return 0;
}

void CeTimer::removeTimeout(void *cookie) {
  {
    CeMutexLocker hold(lock_);
    // erase returns the next element, which keeps the loop valid; several timeouts may share one
    // cookie, and this removes them all.
    for (auto it = timeouts_.begin(); it != timeouts_.end();)
      it = it->second == cookie ? timeouts_.erase(it) : std::next(it);
  }
  condition_.signal();
}

void CeTimer::removeTimeout(int64_t due, void *cookie) {
  {
    CeMutexLocker hold(lock_);
    auto range = timeouts_.equal_range(due);
    for (auto it = range.first; it != range.second;)
      it = it->second == cookie ? timeouts_.erase(it) : std::next(it);
  }
  condition_.signal();
}

void CeTimer::clear() {
  {
    CeMutexLocker hold(lock_);
    timeouts_.clear();
  }
  condition_.signal();
}

size_t CeTimer::getPendingCount() {
  CeMutexLocker hold(lock_);
  return timeouts_.size();
}

bool CeTimer::stop() {
  // Set before the signal, so the woken thread finds it. Pending timeouts are dropped after the
  // join without a call to the listeners.
  stopFlag_ = true;
  condition_.signal();
  join();
  clear();
  return true;
}

void CeTimer::run(void *) {
  while (!stopFlag_) {
    // Without a timeout the wait has no limit (0): every add, removal and
    // stop signals the condition.
    uint32_t waitMs = 0;
    bool idle;
    {
      CeMutexLocker hold(lock_);
      idle = timeouts_.empty();
      if (!idle) {
        const int64_t ahead = timeouts_.begin()->first - now();
        // Whole seconds plus 1 ms: never 0, which would wait without limit.
        waitMs = static_cast<uint32_t>(ahead > 0 ? ahead : 0) * 1000u + 1u;
      }
    }
    if (!condition_.wait(waitMs)) continue;  // signalled: plan afresh
    if (stopFlag_) break;
    if (!idle) expireDue();
  }
}

// Takes the due cookies out under the lock, then calls the listeners without it, so a listener can
// add or remove timeouts from its callback.
void CeTimer::expireDue() {
  std::vector<void *> batch;
  {
    CeMutexLocker hold(lock_);
    const int64_t current = now();
    // upper_bound includes entries due exactly now.
    auto end = timeouts_.upper_bound(current);
    for (auto it = timeouts_.begin(); it != end; ++it) batch.push_back(it->second);
    timeouts_.erase(timeouts_.begin(), end);
  }
  for (void *cookie : batch) {
    // Checked per cookie, so a stop requested during a callback drops the rest of the batch.
    if (stopFlag_) return;
    std::vector<TimerListener *> listeners;
    {
      CeMutexLocker hold(listenerLock_);
      // A copy lets a callback register another listener without changing the list being walked;
      // the newcomer is called from the next cookie on.
      listeners = listeners_;
    }
    for (TimerListener *listener : listeners)
      if (listener != nullptr) listener->timerExpired(this, cookie);
  }
}
