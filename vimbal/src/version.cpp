#include "vimbal/version.h"

#include <zemta/zemta.h>

namespace {
const char kProductId[] = "Orvane_TV_for_DVB-T_-_pid_RW53PX";
const char kBuildTimeStamp[] = "20130307T0829Z";

// "20130307T0829Z" -> "2013-03-07 08:29".
std::string readableTimeStamp(std::string stamp) {
  if (stamp.size() < 13) return stamp;
  stamp.insert(4, "-");
  stamp.insert(7, "-");
  stamp[10] = ' ';
  stamp.insert(13, ":");
  return stamp.substr(0, 16);
}
}  // namespace

std::string Version::getProductId() { return kProductId; }

std::string Version::getBuildTimeStamp() { return kBuildTimeStamp; }

std::string Version::getVersionString() {
  const zemta_version_info *info = nullptr;
  if (zemta_version_info_get(&info) != 0 || info == nullptr) return std::string();
  std::string text = std::string("Release: ") + kProductId;
  for (char &c : text)
    if (c == '_') c = ' ';
  text += " ";
  text += info->product_code != nullptr ? info->product_code : "";
  text += " Built on " + readableTimeStamp(kBuildTimeStamp);
  return text;
}
