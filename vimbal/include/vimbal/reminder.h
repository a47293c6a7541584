// The queue of programme reminders and the thread that fires them.
#ifndef VIMBAL_REMINDER_H
#define VIMBAL_REMINDER_H

#include "vimbal/vimbal_export.h"
#include "vimbal/ce_condition.h"
#include "vimbal/ce_timer.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Program;

class VIMBAL_API Reminder : public CeTimer {
 public:
  // Made, with its thread running, on the first call after start or after
  // releaseInstance.
  static Reminder *getInstance();
  // Stops the thread (after a reminder being fired) and destroys the
  // reminder; the engine calls it when it closes.
  static void releaseInstance();

  virtual ~Reminder();
  virtual void run(void *argument);

  bool addReminder(Program *program);
  bool removeReminder(Program *program);
  void changeOffset(int seconds);

  // Drops every entry of a programme that is going away and waits while
  // its reminder is being fired on another thread; does nothing when no
  // reminder exists yet.
  static void forgetProgram(Program *program);

 private:
  Reminder();

  // Under the reminder lock: the earliest programme and the seconds until
  // its moment, or null when none is queued.
  Program *sortedFirst(int64_t *ahead);

  std::vector<Program *> programs;
  int offset;
  CeCondition wakeup;
  std::atomic<bool> stopping;
};

#endif
