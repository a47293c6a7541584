// Scoped timer that counts how often a named section runs and how long it
// takes in total.
#ifndef VIMBAL_CE_PROFILER_H
#define VIMBAL_CE_PROFILER_H

#include <cstdint>
#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API Profiler {
 public:
  explicit Profiler(const std::string &name);
  // Adds the time lived plus 1 ms to the name's total.
  ~Profiler();
  Profiler(const Profiler &) = delete;
  Profiler &operator=(const Profiler &) = delete;

  // Monotonic clock in milliseconds.
  static double getTime();
  static void count(const std::string &name);
  static void output();
  static unsigned int getCount(const std::string &name);
  static int64_t getTotalMs(const std::string &name);

 private:
  std::string name_;
  int64_t start_;
  int64_t end_ = 0;
};

#endif
