// Latch of the catalogue over the runtime's condition: a signal given while
// nobody waits stays set until a wait takes it; a wait that returns because
// of a signal clears it.
#ifndef VIMBAL_CE_CONDITION_H
#define VIMBAL_CE_CONDITION_H

#include <zemta/pemu_runtime.h>

#include "vimbal/vimbal_export.h"

class VIMBAL_API CeCondition {
 public:
  CeCondition();
  // Creates the latch and waits on it once for ms milliseconds (0: no limit).
  explicit CeCondition(unsigned int ms);
  virtual ~CeCondition();
  CeCondition(const CeCondition &) = delete;
  CeCondition &operator=(const CeCondition &) = delete;

  bool signal();
  // Waits up to ms milliseconds (0: no limit). True when the time ran out,
  // false when the latch was signalled.
  bool wait(unsigned int ms);

 private:
  pemu_cond *handle_;
};

#endif
