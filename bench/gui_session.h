// The scratch folder the screen benchmarks' child processes (OrvaneTV,
// mpv, a plain Qt window; started as child_process.h does) share:
// a data folder scanned by the run command's client, settings with the
// licence taken, the environment that points the program at both.
// OrvaneTV's arguments come from the including benchmark's ORVANE_PROGRAM,
// ORVANE_THEME, ORVANE_LIBRARY and TV_CLI definitions.
#ifndef ZEMTA_BENCH_GUI_SESSION_H
#define ZEMTA_BENCH_GUI_SESSION_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace zemta_bench {

struct Scratch {
  std::filesystem::path folder;
  std::filesystem::path data;   // scanned by the run command's client
  std::filesystem::path empty;  // nothing scanned
  std::filesystem::path config;
};

// The settings the program reads: the licence is taken, so that it starts
// as on any later day.
inline void AcceptLicence(const std::filesystem::path &config) {
  std::filesystem::create_directories(config / "Zemta Technologies");
  std::ofstream(config / "Zemta Technologies" / "ZemtaHub.conf") << "[application]\ngeneral\\eula-accepted=true\n";
}

// A scratch folder named after the benchmark, on the given X display, with
// the services scanned and the virtual tuner on their multiplexes; sound
// goes to mpv's null output. False when the client did not scan.
inline bool PrepareLiveTv(const char *bench, const std::string &display, Scratch *scratch) {
  namespace fs = std::filesystem;
  scratch->folder = fs::temp_directory_path() / (std::string(bench) + "." + std::to_string(::getpid()));
  scratch->data = scratch->folder / "tv-data";
  scratch->empty = scratch->folder / "empty-data";
  scratch->config = scratch->folder / "config";
  fs::create_directories(scratch->folder / "run");
  fs::create_directories(scratch->empty);
  fs::permissions(scratch->folder / "run", fs::perms::owner_all);
  AcceptLicence(scratch->config);
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch->folder / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", scratch->config.c_str(), 1);
  ::setenv("ORVANE_REPORT_FIRST_PAINT", "1", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  const std::string scan = std::string("'") + TV_CLI + "' --data '" + scratch->data.string() + "' >/dev/null 2>&1";
  if (std::system(scan.c_str()) != 0) return false;
  ::setenv("TUNEWELL_VTUNER", (scratch->data / "vtuner").c_str(), 1);
  return true;
}

// OrvaneTV with the default theme on the given data folder.
inline std::vector<std::string> OrvaneArgs(const std::filesystem::path &data) {
  return {ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", data.string(), "-l", ORVANE_LIBRARY};
}

}  // namespace zemta_bench

#endif
