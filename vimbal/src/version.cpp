/*
 * Supplies the product id, the build time and a version text made from both and the library's
 * product code. The build time is worked out once, while static objects are set up, and kept in
 * kBuildTimeStamp; getBuildTimeStamp returns it raw, getVersionString in readable form.
 */
#include "vimbal/version.h"

#include <zemta/zemta.h>

#include <cstdio>
#include <string>

namespace {
const char kProductId[] = "Orvane_TV_for_DVB-T_-_pid_RW53PX";
// This build's time from the compiler: __DATE__ "Mmm dd yyyy", __TIME__
// "hh:mm:ss", read as "yyyymmddThhmmZ".
std::string compiledTimeStamp() {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string date = __DATE__;
  const std::string time = __TIME__;
  if (date.size() < 11 || time.size() < 5) return std::string();
  const std::string months = kMonths;
  // Each month name takes three letters: "Mar" is found at 6, and 6 / 3 + 1 gives 3.
  const size_t month = months.find(date.substr(0, 3));
  if (month == std::string::npos) return std::string();
  char stamp[64];
  // A day below 10 has a blank in the tens place: " 7" gives 0 * 10 + 7.
  const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
  std::snprintf(stamp, sizeof stamp, "%s%02d%02dT%s%sZ", date.substr(7, 4).c_str(), static_cast<int>(month / 3) + 1,
                day, time.substr(0, 2).c_str(), time.substr(3, 2).c_str());
  return stamp;
}

const std::string kBuildTimeStamp = compiledTimeStamp();

// "20130307T0829Z" -> "2013-03-07 08:29".
std::string readableTimeStamp(std::string stamp) {
  if (stamp.size() < 13) return stamp;
  // Each position allows for the characters inserted before it; the cut at 16 drops the final Z.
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
  // Runs before the product code is appended, so underscores in that code stay.
  for (char &c : text)
    if (c == '_') c = ' ';
  text += " ";
  text += info->product_code != nullptr ? info->product_code : "";
  text += " Built on " + readableTimeStamp(kBuildTimeStamp);
  return text;
}
