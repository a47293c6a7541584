/*
 * Covers platform services for Linux: detecting a tracer, writing debug text and keeping the
 * screen awake. Keep-awake calls go to a hook that the host program can set. Without one,
 * keepAwake does nothing, while resetIdleTimers falls back to a desktop tool.
 */
#include "vimbal/ce_platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
// Atomic because the hook may be set on one thread while another calls it.
std::atomic<CePlatform::KeepAwakeHook> g_keepAwakeHook{nullptr};
}

bool CePlatform::statusShowsTracer(const std::string &statusText) {
  std::istringstream lines(statusText);
  std::string line;
  const std::string key = "TracerPid:";
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    // strtol skips the tab after the key, so a value of 1234 gives true and 0 gives false. Text
    // without such a line also gives false.
    return std::strtol(line.c_str() + key.size(), nullptr, 10) != 0;
  }
  return false;
}

// If the file cannot be read the text is empty, and the answer is false.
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
  // Loaded once, so the pointer tested is the pointer called.
  KeepAwakeHook hook = g_keepAwakeHook.load();
  if (hook != nullptr) hook(awake);
}

namespace {

bool hasDesktopSession() {
  const char *x = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool toolOnPath(const std::string &tool) {
  const char *path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream folders(path);
  std::string folder;
  // Empty PATH entries are skipped rather than taken as the current folder.
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs the tool with its output discarded and waits for it.
void runQuietly(const char *tool, const char *argument) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char *const arguments[] = {const_cast<char *>(tool), const_cast<char *>(argument), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, tool, &actions, nullptr, arguments, environ) == 0) {
    int status = 0;
    // A signal can interrupt the wait; without the retry the ended child could stay behind as a
    // zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

void CePlatform::resetIdleTimers() {
  KeepAwakeHook hook = g_keepAwakeHook.load();
  if (hook != nullptr) {
    hook(true);
    return;
  }
  // This blocks the caller until the tool ends. The checks before it avoid starting a process that
  // could do nothing.
  if (hasDesktopSession() && toolOnPath("xdg-screensaver")) runQuietly("xdg-screensaver", "reset");
}
