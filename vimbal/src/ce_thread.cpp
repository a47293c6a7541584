#include "vimbal/ce_thread.h"

#include <atomic>

namespace {
std::atomic<unsigned int> g_threadCount{0};
}

CeThread::CeThread() = default;

CeThread::CeThread(void *argument) : argument_(argument) {}

CeThread::~CeThread() { join(); }

void CeThread::run(void *) {}

uint32_t CeThread::threadEntry(void *record) {
  StartRecord *start = static_cast<StartRecord *>(record);
  start->owner->run(start->argument);
  return 0;
}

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
  pemu_thread_destroy(&handle_);
  --g_threadCount;
  return true;
}

bool CeThread::join() {
  if (handle_ == nullptr) return true;
  pemu_thread_join(&handle_);
  --g_threadCount;
  return true;
}

void CeThread::setName(const std::string &name) { name_ = name; }

std::string CeThread::getName() const { return name_; }

bool CeThread::stopRequested() { return pemu_thread_stop_requested() != 0; }

unsigned int CeThread::getThreadCount() { return g_threadCount.load(); }

void CeThread::printData() {}
