// Named loggers writing to "ce_debug.log" in the data folder and to an
// attached debugger.
#ifndef VIMBAL_CE_LOGGER_H
#define VIMBAL_CE_LOGGER_H

#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API Logger {
 public:
  // Most bytes of header and message in one line; a longer message is cut.
  static constexpr size_t kMaxLine = 23998;

  // The logger of that name, made at the first request and kept for the
  // life of the process. Making one after a line was logged opens the log
  // file when it is not open yet.
  static Logger *loggerFactory(const std::string &name);
  static void setDataDir(const char *folder);
  // Path of the log file for the data folder set now.
  static std::string getLogFilePath();

  void _log(const char *function, const char *file, unsigned int line, const char *format, ...)
      __attribute__((format(printf, 5, 6)));
  void _noLogging();

  const std::string &getName() const { return name_; }

 private:
  explicit Logger(const std::string &name);

  std::string name_;
  bool toDebugger_;
};

#define CE_LOG(logger, ...) (logger)->_log(__FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)

#endif
