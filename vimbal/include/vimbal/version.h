// Version text of the catalogue library.
#ifndef VIMBAL_VERSION_H
#define VIMBAL_VERSION_H

#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API Version {
 public:
  Version() = delete;
  // "Release: <product> <middleware product code> Built on <yyyy-mm-dd hh:mm>",
  // or "" when the middleware has no version record.
  static std::string getVersionString();
  static std::string getProductId();
  static std::string getBuildTimeStamp();
};

#endif
