// Battery charge in percent from the kernel's power-supply class.
#ifndef VIMBAL_BATTERY_LEVEL_H
#define VIMBAL_BATTERY_LEVEL_H

#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API BatteryLevel {
 public:
  BatteryLevel();
  virtual ~BatteryLevel();

  // 100 on mains power, without a battery or when nothing can be read;
  // otherwise the charge of the first battery that reports one.
  int getLevel();

  // The power-supply folder ("/sys/class/power_supply" unless set here or
  // in VIMBAL_POWER_SUPPLY_ROOT), for tests.
  static void setPowerSupplyRoot(const std::string &folder);
  static std::string getPowerSupplyRoot();
};

#endif
