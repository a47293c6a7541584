#pragma once
// Xvfb on a display number of its own, for tests and benchmarks that need a
// real X server: the C++ side of orvanetv/tests/x_server.sh, whose claims it
// shares. Numbers from 400 on, each claimed by an flock on
// /tmp/.zemta-x-<number>.lock that the server holds for its whole life, so
// that a number goes to the next server only once the last one has removed
// its sockets; Xvfb's own lock file keeps out servers of others. No
// -displayfd: with it Xvfb takes no lock file.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zemta_test {
namespace x_server_detail {

constexpr int kFirstDisplay = 400;
constexpr int kDisplays = 200;

// The claim of a display number, open and locked; -1 while a server of
// ours holds it.
inline int claimDisplay(int number) {
  const std::string path = "/tmp/.zemta-x-" + std::to_string(number) + ".lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process named by Xvfb's lock file of the number; -1 without one.
inline pid_t lockOwner(int number) {
  std::FILE *file = std::fopen(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), "re");
  if (file == nullptr) return -1;
  long pid = -1;
  if (std::fscanf(file, "%ld", &pid) != 1) pid = -1;
  std::fclose(file);
  return static_cast<pid_t>(pid);
}

// True when the display's socket file takes a connection.
inline bool acceptsConnections(int number) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Xvfb on the number, its output dropped; it inherits the claim.
inline pid_t spawn(int number, int claim, const char *screen) {
  const std::string name = ":" + std::to_string(number);
  // -noreset: a server that resets when its last client leaves refuses the
  // next one meanwhile.
  const char *argv[] = {"Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset", nullptr};
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::fcntl(claim, F_SETFD, 0);
  const int quiet = ::open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
  }
  ::execvp("Xvfb", const_cast<char *const *>(argv));
  ::_exit(127);
}

enum class Outcome { kAnswers, kNumberTaken, kFailed };

// Waits until the server owns the number and takes connections; a hang
// guard only, a loaded machine starts Xvfb in a second or two.
inline Outcome awaitServer(pid_t pid, int number) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < guard) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // 127: no Xvfb to run; any other end: the number is someone else's.
      return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? Outcome::kFailed : Outcome::kNumberTaken;
    }
    if (lockOwner(number) == pid && acceptsConnections(number)) return Outcome::kAnswers;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return Outcome::kFailed;
}

}  // namespace x_server_detail

// Starts Xvfb with the given screen ("1280x720x24") on a display number of
// its own and waits until it takes connections; its display (":N") lands in
// `display`. Returns the server's process id, -1 when none could be started.
// The caller ends it: SIGTERM, then waitpid.
inline pid_t startXServer(const char *screen, std::string *display) {
  using namespace x_server_detail;
  for (int i = 0; i < kDisplays; ++i) {
    const int number = kFirstDisplay + (::getpid() + i) % kDisplays;
    const int claim = claimDisplay(number);
    if (claim < 0) continue;
    const pid_t pid = spawn(number, claim, screen);
    // From here on the server alone holds the claim.
    ::close(claim);
    if (pid < 0) return -1;
    switch (awaitServer(pid, number)) {
      case Outcome::kAnswers:
        *display = ":" + std::to_string(number);
        return pid;
      case Outcome::kNumberTaken:
        continue;
      case Outcome::kFailed:
        return -1;
    }
  }
  return -1;
}

}  // namespace zemta_test
