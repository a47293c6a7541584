/*
 * Owns one pemu mutex from construction to destruction and turns zero results into true.
 */
#include "vimbal/ce_mutex.h"

CeMutex::CeMutex() : handle_(nullptr) { pemu_mutex_init(&handle_); }

CeMutex::~CeMutex() { pemu_mutex_destroy(&handle_); }

bool CeMutex::acquire() { return pemu_mutex_lock(&handle_) == 0; }

bool CeMutex::release() { return pemu_mutex_unlock(&handle_) == 0; }
