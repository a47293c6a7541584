/*
 * Runs an overridable method on a pemu thread and tracks its handle. A start must be matched by
 * stop, join or detach, which also lower the process-wide count; the destructor joins, or detaches
 * if that fails.
 */
#include "vimbal/ce_thread.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<unsigned int> g_threadCount{0};
}

CeThread::CeThread() = default;

CeThread::CeThread(void *argument) : argument_(argument) {}

// Destroyed on its own thread (its owner deleted from a callback), the
// thread cannot be joined: it is let go to end by itself.
CeThread::~CeThread() {
  if (!join()) detach();
}

void CeThread::run(void *) {}

uint32_t CeThread::threadEntry(void *record) {
  StartRecord *start = static_cast<StartRecord *>(record);
  // Set by the new thread itself before run, so isCurrent already works inside run.
  start->owner->currentThread_ = std::this_thread::get_id();
  start->owner->run(start->argument);
  return 0;
}

// The record is a member because the new thread reads it after this call may have returned. A
// handle still held makes a second start fail.
bool CeThread::startWith(pemu_thread (*create)(pemu_thread_routine, void *)) {
  if (handle_ != nullptr) return false;
  startRecord_.argument = argument_;
  startRecord_.owner = this;
  handle_ = create(&CeThread::threadEntry, &startRecord_);
  if (handle_ == nullptr) return false;
  ++g_threadCount;
  return true;
}

bool CeThread::start() { return startWith(&pemu_thread_create); }

bool CeThread::startlow() { return startWith(&pemu_thread_create_lowprio); }

bool CeThread::stop() {
  if (handle_ == nullptr) return true;
  if (pemu_thread_destroy(&handle_) != 0) return false;
  --g_threadCount;
  return true;
}

// False on the thread itself, which cannot wait for its own end.
bool CeThread::join() {
  if (handle_ == nullptr) return true;
  if (pemu_thread_join(&handle_) != 0) return false;
  --g_threadCount;
  return true;
}

bool CeThread::detach() {
  if (handle_ == nullptr) return true;
  pemu_thread_detach(&handle_);
  --g_threadCount;
  return true;
}

// The handle is tested too, because the system may reuse the id of an ended thread.
bool CeThread::isCurrent() const { return handle_ != nullptr && currentThread_.load() == std::this_thread::get_id(); }

void CeThread::setName(const std::string &name) { name_ = name; }

std::string CeThread::getName() const { return name_; }

bool CeThread::stopRequested() { return pemu_thread_stop_requested() != 0; }

// Counts threads not yet stopped, joined or detached, so one whose run has returned is still
// included.
unsigned int CeThread::getThreadCount() { return g_threadCount.load(); }

void CeThread::printData() {}
