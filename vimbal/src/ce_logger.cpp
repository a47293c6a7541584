/*
 * Keeps one logger per name and writes their lines to a shared log file and, where one is
 * attached, to the debugger. All loggers share one state, including the buffer in which a line is
 * built, so a single lock covers each whole call. The file is opened when a new name is registered
 * after some logger has already written.
 */
#include "vimbal/ce_logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "vimbal/ce_platform.h"

namespace {

const char kLogFileName[] = "ce_debug.log";

// Unaffected by changes to the system clock, so the times in the log do not jump.
int64_t monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Everything the loggers share, under one lock: the registry, the file and
// the line being written.
struct LoggerState {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Logger>> registry;
  std::string dataDir;
  FILE *file = nullptr;
  bool used = false;
  int64_t startMs = 0;
  // Two places beyond the longest text, for the line end and the terminator.
  char line[Logger::kMaxLine + 2];
};

// Never destroyed: loggers may still write while the process ends.
LoggerState &state() {
  static LoggerState *shared = new LoggerState;
  return *shared;
}

// Takes both kinds of slash: "src\\a/b.cpp" gives "b.cpp", and a path ending in a slash gives an
// empty name.
const char *baseName(const char *path) {
  if (path == nullptr) return "";
  const char *base = path;
  for (const char *c = path; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  return base;
}

std::string logFilePath(const std::string &dataDir) {
  // Without a data folder the file goes to the current folder, never to "/".
  return dataDir.empty() ? std::string(kLogFileName) : dataDir + "/" + kLogFileName;
}

void openLogFile(LoggerState &s) {
  s.file = std::fopen(logFilePath(s.dataDir).c_str(), "we");
}

}  // namespace

// The debugger is looked for once, so one attached later gets no lines from this logger.
Logger::Logger(const std::string &name) : name_(name), toDebugger_(CePlatform::isDebuggerAttached()) {}

Logger *Logger::loggerFactory(const std::string &name) {
  LoggerState &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto found = s.registry.find(name);
  if (found != s.registry.end()) {
    std::printf("found existing Logger: %s  \n", name.c_str());
    // The registry owns the logger, so callers must not delete it; the same name gives the same
    // pointer each time.
    return found->second.get();
  }
  Logger *logger = new Logger(name);
  s.registry.emplace(name, std::unique_ptr<Logger>(logger));
  std::printf("new Logger: %s created \n", name.c_str());
  if (s.used && s.file == nullptr) openLogFile(s);
  return logger;
}

void Logger::setDataDir(const char *folder) {
  LoggerState &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.dataDir = folder != nullptr ? folder : "";
}

std::string Logger::getLogFilePath() {
  LoggerState &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return logFilePath(s.dataDir);
}

void Logger::_log(const char *function, const char *file, unsigned int line, const char *format, ...) {
  LoggerState &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const int64_t now = monotonicMs();
  // The first line logged sets the zero point and so shows 0ms.
  if (!s.used) s.startMs = now;
  const size_t room = kMaxLine + 1;  // header and message, with the terminator
  int header = std::snprintf(s.line, room, "%dms %s %s:%u %s: ", static_cast<int>(now - s.startMs),
                             name_.c_str(), baseName(file), line, function != nullptr ? function : "");
  size_t length = header < 0 ? 0 : static_cast<size_t>(header);
  // snprintf returns the length it wanted, not what fitted, so a cut header shows up as length >=
  // room.
  if (length >= room) {
    std::printf("ERROR in logging, max length of log message is %zu\n", kMaxLine);
    length = kMaxLine;
  } else if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    const int message = std::vsnprintf(s.line + length, room - length, format, arguments);
    va_end(arguments);
    if (message > 0) length += static_cast<size_t>(message);
    // Here too the wanted length may exceed the buffer; the cap leaves room for the line end and
    // terminator.
    if (length > kMaxLine) length = kMaxLine;
  }
  s.line[length++] = '\n';
  s.line[length] = '\0';
  s.used = true;
  if (s.file != nullptr) {
    std::fwrite(s.line, 1, length, s.file);
    // Flushed line by line, so the last messages are not left in the buffer if the process
    // crashes.
    std::fflush(s.file);
  }
  if (toDebugger_) CePlatform::debuggerOutput(std::string(s.line, length));
}

void Logger::_noLogging() {}
