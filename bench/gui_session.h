// Child processes of the screen benchmarks (OrvaneTV, mpv, a plain Qt
// window) with their output in a log, and the scratch folder they share:
// a data folder scanned by the run command's client, settings with the
// licence taken, the environment that points the program at both.
// OrvaneTV's arguments come from the including benchmark's ORVANE_PROGRAM,
// ORVANE_THEME, ORVANE_LIBRARY and TV_CLI definitions.
#ifndef ZEMTA_BENCH_GUI_SESSION_H
#define ZEMTA_BENCH_GUI_SESSION_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zemta_bench {

inline std::string Slurp(const std::filesystem::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts args with output into log; -1 when it could not.
inline pid_t Spawn(const std::vector<std::string> &args, const std::filesystem::path &log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the process wrote text into its log within a minute (a hang guard).
inline bool AwaitLine(pid_t pid, const std::filesystem::path &log, const char *text) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (Slurp(log).find(text) != std::string::npos) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Asks the process to end, then makes it.
inline void Finish(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline void Settle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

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
