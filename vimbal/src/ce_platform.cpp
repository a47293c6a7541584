#include "vimbal/ce_platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
std::atomic<CePlatform::KeepAwakeHook> g_keepAwakeHook{nullptr};
}

bool CePlatform::statusShowsTracer(const std::string &statusText) {
  std::istringstream lines(statusText);
  std::string line;
  const std::string key = "TracerPid:";
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    return std::strtol(line.c_str() + key.size(), nullptr, 10) != 0;
  }
  return false;
}

bool CePlatform::isDebuggerAttached() {
  std::ifstream in("/proc/self/status");
  std::ostringstream text;
  text << in.rdbuf();
  return statusShowsTracer(text.str());
}

void CePlatform::debuggerOutput(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void CePlatform::setKeepAwakeHook(KeepAwakeHook hook) { g_keepAwakeHook = hook; }

void CePlatform::keepAwake(bool awake) {
  KeepAwakeHook hook = g_keepAwakeHook.load();
  if (hook != nullptr) hook(awake);
}
