// The queue of programme reminders and the thread that fires them.
#ifndef VIMBAL_REMINDER_H
#define VIMBAL_REMINDER_H

#include "vimbal/vimbal_export.h"
#include "vimbal/ce_timer.h"

#include <vector>

class Program;

class VIMBAL_API Reminder : public CeTimer {
 public:
  static Reminder *getInstance();

  virtual ~Reminder();
  virtual void run(void *argument);

  bool addReminder(Program *program);
  bool removeReminder(Program *program);
  void changeOffset(int seconds);

  // Drops every entry of a programme that is going away; does nothing
  // when no reminder exists yet.
  static void forgetProgram(Program *program);

 private:
  Reminder();

  std::vector<Program *> programs;
  int offset;
};

#endif
