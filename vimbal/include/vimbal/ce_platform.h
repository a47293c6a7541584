// What the catalogue needs of the operating system beyond the middleware
// runtime: library suffix, debugger detection and output, keep-awake.
#ifndef VIMBAL_CE_PLATFORM_H
#define VIMBAL_CE_PLATFORM_H

#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API CePlatform {
 public:
  CePlatform() = delete;

  // Suffix of loadable libraries, matched exactly and case-sensitively.
  static const char *libraryExtension() { return ".so"; }

  // Whether a debugger (any tracer) is attached to the process.
  static bool isDebuggerAttached();
  // Whether a /proc/<pid>/status text names a tracer.
  static bool statusShowsTracer(const std::string &statusText);
  // Text for an attached debugger; goes to standard error.
  static void debuggerOutput(const std::string &text);

  // Keeps the machine awake while a player runs. The desktop integration
  // installs a hook; without one nothing happens.
  typedef void (*KeepAwakeHook)(bool awake);
  static void setKeepAwakeHook(KeepAwakeHook hook);
  static void keepAwake(bool awake);
  // Resets the system's and the display's idle timers once: through the
  // hook when one is installed, else with "xdg-screensaver reset" when a
  // desktop session and the tool are there, else not at all.
  static void resetIdleTimers();
};

#endif
