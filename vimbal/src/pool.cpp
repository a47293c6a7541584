#include "vimbal/pool.h"

#include "vimbal/ce_mutex.h"
#include "vimbal/plugin.h"

Pool::Pool(Plugin *owner, Vimbal::poolType poolType)
    : type(poolType), plugin(owner), pluginId(owner != nullptr ? owner->getId() : ""), lock(new CeMutex()) {}

Pool::~Pool() { delete lock; }

bool Pool::init() { return false; }

bool Pool::save(bool) {
  CeMutexLocker hold(*lock);
  return false;
}

bool Pool::close(bool saving) {
  bool saved = false;
  {
    CeMutexLocker hold(*lock);
    if (plugin != nullptr) plugin->halt();
    if (saving) saved = save(true);
  }
  delete this;
  return saved;
}
