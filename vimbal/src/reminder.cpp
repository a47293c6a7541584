// The reminder queue and its thread, which fires each programme's reminder
// the set number of minutes before it starts.
#include "vimbal/reminder.h"

#include "vimbal/av_content.h"
#include "vimbal/program.h"
#include "vimbal/vimbal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::atomic<Reminder *> instance{nullptr};
std::mutex instanceLock;

CeMutex &reminderLock() {
  static CeMutex *lock = new CeMutex();
  return *lock;
}

// The programme whose reminder is being fired, so that its destructor can
// wait for the listeners to finish with it.
std::mutex firingLock;
std::condition_variable firingDone;
Program *firing = nullptr;
std::atomic<std::thread::id> reminderThread;

constexpr unsigned int kIdleWaitMs = 10000;

bool isProgramme(Program *program) {
  return program != nullptr && program->getAvType() == AvContent::AV_TYPE_PROGRAM;
}

int offsetSeconds(const std::string &minutes) { return std::atoi(minutes.c_str()) * 60; }

// Carries changes of the notification time to the running reminder. It
// lives for the process: the engine keeps listeners to the end.
class OffsetListener : public PropertyListener {
 public:
  void propertyChanged(std::string, std::string value) override {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (Reminder *reminder = instance.load()) reminder->changeOffset(offsetSeconds(value));
  }
};

OffsetListener &offsetListener() {
  static OffsetListener *listener = new OffsetListener();
  return *listener;
}

// The engine the listener is registered with; guarded by instanceLock.
// Cleared when the reminder goes, so that a later engine, even one at the
// same address, registers again.
Vimbal *registeredWith = nullptr;

void listenToOffset(Vimbal *engine) {
  if (engine == nullptr || registeredWith == engine) return;
  registeredWith = engine;
  engine->addPropertyListener("system.reminder_notification_time", &offsetListener());
}

void stopListeningToOffset() {
  Vimbal *engine = registeredWith;
  registeredWith = nullptr;
  if (engine != nullptr && engine == Vimbal::existingInstance()) engine->removePropertyListener(&offsetListener());
}

}  // namespace

Reminder::Reminder() : CeTimer(false), offset(0), stopping(false) {
  setName("Reminder");
  offset = offsetSeconds(Vimbal::getInstance()->getProperty("system.reminder_notification_time"));
}

Reminder::~Reminder() {
  stopping = true;
  wakeup.signal();
  join();
}

Reminder *Reminder::getInstance() {
  Reminder *reminder = instance.load(std::memory_order_acquire);
  if (reminder != nullptr) return reminder;
  std::lock_guard<std::mutex> hold(instanceLock);
  reminder = instance.load(std::memory_order_relaxed);
  if (reminder == nullptr) {
    reminder = new Reminder();
    listenToOffset(Vimbal::getInstance());
    reminder->start();
    instance.store(reminder, std::memory_order_release);
  }
  return reminder;
}

void Reminder::releaseInstance() {
  Reminder *reminder = nullptr;
  {
    std::lock_guard<std::mutex> hold(instanceLock);
    reminder = instance.exchange(nullptr);
    stopListeningToOffset();
  }
  delete reminder;
}

// Called without virtual dispatch: a queued programme may be in its
// destructor, waiting for the lock to leave the queue.
static int64_t startOf(Program *program) { return program->Program::getStartTimeT(); }

Program *Reminder::sortedFirst(int64_t *ahead) {
  if (programs.empty()) return nullptr;
  std::stable_sort(programs.begin(), programs.end(), [](Program *a, Program *b) { return startOf(a) < startOf(b); });
  *ahead = startOf(programs.front()) - offset - CeTimer::now();
  return programs.front();
}

// A programme whose moment has passed fires after one more second, so a
// reminder set late still comes; every change to the list re-plans.
void Reminder::run(void *) {
  reminderThread = std::this_thread::get_id();
  while (!stopping) {
    unsigned int waitMs = kIdleWaitMs;
    bool planned = false;
    {
      CeMutexLocker hold(reminderLock());
      int64_t ahead = 0;
      if (sortedFirst(&ahead) != nullptr) {
        planned = true;
        if (ahead <= 0)
          waitMs = 1000;
        else
          waitMs = ahead <= CeTimer::kMaxAheadSeconds ? static_cast<unsigned int>(ahead) * 1000u : 0u;
      }
    }
    if (!wakeup.wait(waitMs) || stopping || !planned) continue;
    Program *due = nullptr;
    {
      CeMutexLocker hold(reminderLock());
      int64_t ahead = 0;
      Program *first = sortedFirst(&ahead);
      if (first != nullptr && ahead <= 0) due = first;
      std::lock_guard<std::mutex> mark(firingLock);
      firing = due;
    }
    if (due == nullptr) continue;
    due->remind();
    {
      std::lock_guard<std::mutex> mark(firingLock);
      firing = nullptr;
    }
    firingDone.notify_all();
  }
}

bool Reminder::addReminder(Program *program) {
  if (!isProgramme(program)) return false;
  {
    CeMutexLocker hold(reminderLock());
    programs.push_back(program);
  }
  wakeup.signal();
  return true;
}

bool Reminder::removeReminder(Program *program) {
  if (!isProgramme(program)) return false;
  bool removed = false;
  {
    CeMutexLocker hold(reminderLock());
    auto it = std::find(programs.begin(), programs.end(), program);
    if (it != programs.end()) {
      programs.erase(it);
      removed = true;
    }
  }
  if (removed) wakeup.signal();
  return true;
}

void Reminder::changeOffset(int seconds) {
  {
    CeMutexLocker hold(reminderLock());
    offset = seconds;
  }
  wakeup.signal();
}

void Reminder::forgetProgram(Program *program) {
  {
    std::lock_guard<std::mutex> hold(instanceLock);
    Reminder *reminder = instance.load(std::memory_order_acquire);
    if (reminder != nullptr) {
      CeMutexLocker list(reminderLock());
      auto &queued = reminder->programs;
      queued.erase(std::remove(queued.begin(), queued.end(), program), queued.end());
    }
  }
  if (std::this_thread::get_id() == reminderThread) return;
  std::unique_lock<std::mutex> wait(firingLock);
  firingDone.wait(wait, [program] { return firing != program; });
}
