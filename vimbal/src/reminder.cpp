// The reminder queue. Firing the reminders (the loop of the reminder
// thread) comes with the engine services; here programmes are queued and
// taken out.
#include "vimbal/reminder.h"

#include "vimbal/av_content.h"
#include "vimbal/program.h"
#include "vimbal/vimbal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<Reminder *> instance{nullptr};
std::mutex instanceLock;

CeMutex &reminderLock() {
  static CeMutex *lock = new CeMutex();
  return *lock;
}

bool isProgramme(Program *program) {
  return program != nullptr && program->getAvType() == AvContent::AV_TYPE_PROGRAM;
}

}  // namespace

Reminder::Reminder() : CeTimer(false), offset(0) {
  setName("Reminder");
  offset = std::atoi(Vimbal::getInstance()->getProperty("system.reminder_notification_time").c_str()) * 60;
}

Reminder::~Reminder() = default;

Reminder *Reminder::getInstance() {
  Reminder *reminder = instance.load(std::memory_order_acquire);
  if (reminder != nullptr) return reminder;
  std::lock_guard<std::mutex> hold(instanceLock);
  reminder = instance.load(std::memory_order_relaxed);
  if (reminder == nullptr) {
    reminder = new Reminder();
    instance.store(reminder, std::memory_order_release);
  }
  return reminder;
}

void Reminder::run(void *) {}

bool Reminder::addReminder(Program *program) {
  if (!isProgramme(program)) return false;
  CeMutexLocker hold(reminderLock());
  programs.push_back(program);
  return true;
}

bool Reminder::removeReminder(Program *program) {
  if (!isProgramme(program)) return false;
  CeMutexLocker hold(reminderLock());
  auto it = std::find(programs.begin(), programs.end(), program);
  if (it != programs.end()) programs.erase(it);
  return true;
}

void Reminder::changeOffset(int seconds) {
  CeMutexLocker hold(reminderLock());
  offset = seconds;
}

void Reminder::forgetProgram(Program *program) {
  Reminder *reminder = instance.load(std::memory_order_acquire);
  if (reminder == nullptr) return;
  CeMutexLocker hold(reminderLock());
  auto &queued = reminder->programs;
  queued.erase(std::remove(queued.begin(), queued.end(), program), queued.end());
}
