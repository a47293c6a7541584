/*
 * Works out one battery percentage from the kernel's power supply folder, whose path can be
 * replaced. getLevel walks the supplies in name order and reads their one-line files: a connected
 * mains supply gives 100 at once, otherwise the first battery that yields a reading decides. A
 * machine without a readable battery also reports 100.
 */
#include "vimbal/battery_level.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "vimbal/ce_directory.h"

namespace {

std::mutex g_rootLock;
// VIMBAL_POWER_SUPPLY_ROOT stands in for the kernel's folder, so that a
// whole program can be run as on a machine with or without a battery.
std::string initialRoot() {
  const char *folder = std::getenv("VIMBAL_POWER_SUPPLY_ROOT");
  return folder != nullptr && *folder != '\0' ? folder : "/sys/class/power_supply";
}

// Read once as the library's statics are set up; afterwards only setPowerSupplyRoot changes it.
std::string g_root = initialRoot();

bool readLine(const std::string &path, std::string *line) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, *line));
}

bool readNumber(const std::string &path, double *value) {
  std::string line;
  if (!readLine(path, &line)) return false;
  try {
    // stod takes a leading number, so "87 x" gives 87; empty or non-numeric text throws, and the
    // catch turns that into false.
    size_t used = 0;
    *value = std::stod(line, &used);
    return used > 0;
  } catch (...) {
    return false;
  }
}

// now / full in percent from one pair of files ("energy_*" or "charge_*");
// a full capacity of 0 reads as 100.
bool readRatio(const std::string &supply, const char *kind, int *level) {
  double now = 0, full = 0;
  if (!readNumber(supply + "/" + kind + "_now", &now) || !readNumber(supply + "/" + kind + "_full", &full))
    return false;
  if (full <= 0) {
    *level = 100;
    return true;
  }
  // 30 of 40 gives 75, while 45 of 40 gives 112.5 and is cut to 100. The cast below drops any
  // fraction.
  double percent = now / full * 100.0;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  *level = static_cast<int>(percent);
  return true;
}

bool readBattery(const std::string &supply, int *level) {
  double capacity = 0;
  if (readNumber(supply + "/capacity", &capacity)) {
    *level = capacity < 0 ? 0 : capacity > 100 ? 100 : static_cast<int>(capacity);
    return true;
  }
  // The charge files are tried only when the energy pair cannot be read; a failed pair leaves the
  // level untouched.
  return readRatio(supply, "energy", level) || readRatio(supply, "charge", level);
}

}  // namespace

BatteryLevel::BatteryLevel() = default;
BatteryLevel::~BatteryLevel() = default;

void BatteryLevel::setPowerSupplyRoot(const std::string &folder) {
  std::lock_guard<std::mutex> hold(g_rootLock);
  g_root = folder;
}

std::string BatteryLevel::getPowerSupplyRoot() {
  std::lock_guard<std::mutex> hold(g_rootLock);
  return g_root;
}

int BatteryLevel::getLevel() {
  const std::string root = getPowerSupplyRoot();
  bool haveBattery = false;
  int batteryLevel = 100;
  for (CeDirectory supplies(root); supplies.hasMore(); supplies.next()) {
    const std::string name = supplies.getName();
    if (name == "." || name == "..") continue;
    const std::string supply = supplies.getFullName();
    std::string type, online;
    if (!readLine(supply + "/type", &type)) continue;
    if (type == "Mains") {
      if (readLine(supply + "/online", &online) && online == "1") return 100;
    } else if (type == "Battery" && !haveBattery) {
      std::string present;
      if (readLine(supply + "/present", &present) && present == "0") continue;  // empty bay
      // Stays false when nothing could be read, so a later battery still gets its turn.
      haveBattery = readBattery(supply, &batteryLevel);
    }
  }
  return haveBattery ? batteryLevel : 100;
}
