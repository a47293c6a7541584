// Re-entrant mutex of the catalogue over the runtime's recursive mutex.
#ifndef VIMBAL_CE_MUTEX_H
#define VIMBAL_CE_MUTEX_H

#include <zemta/pemu_runtime.h>

#include "vimbal/vimbal_export.h"

class VIMBAL_API CeMutex {
 public:
  CeMutex();
  virtual ~CeMutex();
  CeMutex(const CeMutex &) = delete;
  CeMutex &operator=(const CeMutex &) = delete;

  // The thread that holds the mutex may acquire it again; it is free after
  // as many releases as acquisitions.
  bool acquire();
  bool release();

  // The runtime handle, for code that locks it with pemu_mutex_lock itself.
  pemu_mutex *getHandle() { return &handle_; }

 private:
  // Held in place: a mutex costs one allocation, the runtime's own.
  pemu_mutex handle_;
};

// Holds a CeMutex for the lifetime of the object.
class VIMBAL_API CeMutexLocker {
 public:
  explicit CeMutexLocker(CeMutex &mutex) : mutex_(mutex) { mutex_.acquire(); }
  ~CeMutexLocker() { mutex_.release(); }
  CeMutexLocker(const CeMutexLocker &) = delete;
  CeMutexLocker &operator=(const CeMutexLocker &) = delete;

 private:
  CeMutex &mutex_;
};

#endif
