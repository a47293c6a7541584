// Base of every worker thread of the catalogue and its plug-ins: a subclass
// overrides run(), start() runs it on a thread of its own.
#ifndef VIMBAL_CE_THREAD_H
#define VIMBAL_CE_THREAD_H

#include <zemta/pemu_runtime.h>

#include <atomic>
#include <string>
#include <thread>

#include "vimbal/vimbal_export.h"

class VIMBAL_API CeThread {
 public:
  CeThread();
  explicit CeThread(void *argument);
  // Joins a thread that still runs. A subclass whose run() uses its own
  // members must end the thread in its own destructor (join, or stop()).
  virtual ~CeThread();
  virtual void run(void *argument);

  CeThread(const CeThread &) = delete;
  CeThread &operator=(const CeThread &) = delete;

  // Creates the thread that calls run(argument). False when no thread could
  // be made or one is already held (join it first).
  bool start();
  // The same; the runtime keeps the priority as it is.
  bool startlow();
  // Asks the thread to stop (stopRequested() turns true on it) and joins it;
  // a thread is never killed.
  bool stop();
  // Waits without limit for the thread to end and releases it; false when
  // called on the thread itself, which is then still held.
  bool join();
  // Lets the thread end by itself and releases it; for an owner destroyed
  // on its own thread.
  bool detach();
  // True on the thread this object runs.
  bool isCurrent() const;

  void setName(const std::string &name);
  std::string getName() const;
  // True while a thread is held (started and not joined yet).
  bool isStarted() const { return handle_ != nullptr; }

  // On a CeThread's own thread: whether stop() asks it to end.
  static bool stopRequested();
  // Started threads not joined yet, over the whole process.
  static unsigned int getThreadCount();
  static void printData();

 private:
  struct StartRecord {
    void *argument;
    CeThread *owner;
  };
  static uint32_t threadEntry(void *record);
  bool startWith(pemu_thread (*create)(pemu_thread_routine, void *));

  pemu_thread handle_ = nullptr;
  void *argument_ = nullptr;
  StartRecord startRecord_{};
  std::string name_ = "Unknown";
  std::atomic<std::thread::id> currentThread_{};
};

#endif
