/*
 * Owns a pemu condition for the object's lifetime; the timed constructor waits at once and so
 * serves as a pause.
 */
#include "vimbal/ce_condition.h"

CeCondition::CeCondition() : handle_(new pemu_cond(nullptr)) { pemu_cond_init(handle_); }

CeCondition::CeCondition(unsigned int ms) : CeCondition() { wait(ms); }

CeCondition::~CeCondition() {
  pemu_cond_destroy(handle_);
  delete handle_;
}

bool CeCondition::signal() {
  pemu_cond_signal(handle_);
  return true;
}

// True means the time ran out, not that a signal came.
bool CeCondition::wait(unsigned int ms) { return pemu_cond_wait(handle_, ms) == PEMU_ERR_TIMEOUT; }
