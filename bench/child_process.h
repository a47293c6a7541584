// The child processes of the benchmarks: started with their output in a log
// or on a pipe and variables of their own in their environment, awaited by
// a line of their output, asked to end.
#ifndef ZEMTA_BENCH_CHILD_PROCESS_H
#define ZEMTA_BENCH_CHILD_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zemta_bench {

// Variables set in a child's environment on top of this process's.
using Environment = std::vector<std::pair<std::string, std::string>>;

inline std::string Slurp(const std::filesystem::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts args (args[0] a path) with stdout and stderr on out and env added
// to its environment; -1 when it could not. out stays open here.
inline pid_t SpawnWithOutput(const std::vector<std::string> &args, int out, const Environment &env = {}) {
  if (args.empty()) return -1;
  // Built before the fork: the child only execs.
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    for (const auto &[name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Starts args with output into log (made anew); -1 when it could not.
inline pid_t Spawn(const std::vector<std::string> &args, const std::filesystem::path &log,
                   const Environment &env = {}) {
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const pid_t pid = SpawnWithOutput(args, out, env);
  ::close(out);
  return pid;
}

// A child whose output this process reads as it comes.
struct PipedChild {
  pid_t pid = -1;
  int output = -1;  // the read end; the caller closes it
};

// Starts args with stdout and stderr on a pipe; pid -1 when it could not.
inline PipedChild SpawnPiped(const std::vector<std::string> &args, const Environment &env = {}) {
  PipedChild child;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return child;
  child.pid = SpawnWithOutput(args, ends[1], env);
  ::close(ends[1]);
  if (child.pid > 0) {
    child.output = ends[0];
  } else {
    ::close(ends[0]);
  }
  return child;
}

// Starts args, waits for it to end: its exit code, -1 when it did not exit.
inline int RunToEnd(const std::vector<std::string> &args, const std::filesystem::path &log,
                    const Environment &env = {}) {
  const pid_t pid = Spawn(args, log, env);
  if (pid <= 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// Asks the process to end, then after grace makes it.
inline void Finish(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5)) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Ends the process at once.
inline void Kill(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline void Settle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace zemta_bench

#endif
