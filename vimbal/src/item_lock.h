// Scoped hold of a catalogue mutex.
#ifndef VIMBAL_SRC_ITEM_LOCK_H
#define VIMBAL_SRC_ITEM_LOCK_H

#include "vimbal/ce_mutex.h"

// A null mutex is accepted and nothing is locked. The mutex is not owned and must outlive the
// hold.
class ItemLock {
 public:
  explicit ItemLock(CeMutex *mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) mutex_->acquire();
  }
  ~ItemLock() {
    if (mutex_ != nullptr) mutex_->release();
  }
  // A copy would release the mutex twice.
  ItemLock(const ItemLock &) = delete;
  ItemLock &operator=(const ItemLock &) = delete;

 private:
  CeMutex *mutex_;
};

#endif
