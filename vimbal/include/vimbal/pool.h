// The persistent store of a streaming plug-in's clips or playlists.
// Here the engine's side only: the pool is made, saved and closed; its
// file and tables join later.
#ifndef VIMBAL_POOL_H
#define VIMBAL_POOL_H

#include "vimbal/vimbal.h"

#include <string>

class CeMutex;
class Plugin;

class VIMBAL_API Pool final {
 public:
  Pool(Plugin *plugin, Vimbal::poolType type);
  ~Pool();
  // Opens and loads the pool's file.
  virtual bool init();

  bool save(bool trim);
  // Halts the plug-in, saves when asked (the result of the save, else
  // false) and frees the pool.
  bool close(bool save);

  Vimbal::poolType getType() const { return type; }
  std::string getPluginId() const { return pluginId; }

  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

 private:
  Vimbal::poolType type;
  Plugin *plugin;
  std::string pluginId;
  CeMutex *lock;
};

#endif
