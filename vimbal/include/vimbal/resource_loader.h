// Finds the one resource handle of an address; local files are ready at
// once, remote ones wait for the loader.
#ifndef VIMBAL_RESOURCE_LOADER_H
#define VIMBAL_RESOURCE_LOADER_H

#include "vimbal/vimbal_export.h"

#include <string>

class Resource;

class VIMBAL_API CeResourceLoader {
 public:
  // Null for an empty address; the type only counts on the first request.
  static Resource *getResource(std::string url, int type);
  static void setWorkingDirectory(std::string folder);
  static void cancelAll();
  // Forgets every resource; handles given out before are gone.
  static void close();

  // Whether an address names a file of this machine, and which one.
  static bool localPath(const std::string &url, const std::string &dataDirectory, std::string *path);
};

#endif
