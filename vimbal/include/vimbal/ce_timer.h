// A thread that keeps timeouts due at absolute times (whole seconds since
// 1970, UTC) and hands each expiry to its listeners on its own thread.
#ifndef VIMBAL_CE_TIMER_H
#define VIMBAL_CE_TIMER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "vimbal/ce_condition.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_thread.h"
#include "vimbal/vimbal_export.h"

class CeTimer;

class VIMBAL_API TimerListener {
 public:
  TimerListener() = default;
  virtual ~TimerListener();
  // Called on the timer's thread without the timer's lock held.
  virtual void timerExpired(CeTimer *timer, void *cookie);
};

class VIMBAL_API CeTimer : public CeThread {
 public:
  // Farthest a timeout may lie ahead: its milliseconds still fit 32 bits.
  static constexpr int64_t kMaxAheadSeconds = 4294967;

  // Starts the timer thread at once.
  CeTimer();
  ~CeTimer() override;
  // The timer loop.
  void run(void *argument) override;
  // Ends the timer thread and drops every pending timeout; no listener is
  // called afterwards. Must not be called from inside timerExpired.
  virtual bool stop();

  // Listeners are called in registration order; one registered twice is
  // called twice.
  bool addTimerListener(TimerListener *listener);
  // 1 when due is not ahead of the present second (nothing queued), 0
  // otherwise, also when due lies more than kMaxAheadSeconds ahead and is
  // refused.
  unsigned int addTimeout(int64_t due, void *cookie);
  // Registers the listener (as addTimerListener), then queues; 0.
  unsigned int addTimeout(int64_t due, TimerListener *listener, void *cookie);
  void removeTimeout(void *cookie);
  void removeTimeout(int64_t due, void *cookie);
  void clear();

  // Pending timeouts (for diagnostics and tests).
  size_t getPendingCount();
  // Current time in whole seconds since 1970, UTC, as the timer reads it.
  static int64_t now();

 protected:
  // For a subclass with its own run(): the thread is not started here; the
  // subclass calls start() once it is complete.
  explicit CeTimer(bool startThread);

 private:
  void expireDue();

  std::multimap<int64_t, void *> timeouts_;
  std::vector<TimerListener *> listeners_;
  CeCondition condition_;
  CeMutex lock_;
  CeMutex listenerLock_;
  std::atomic<bool> stopFlag_{false};
};

#endif
