// The process-wide debug log: one line per call that passes the level and
// category filter, to standard output (standard error under a debugger) and
// to "debug.log" in the data directory.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/monotonic_clock.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_msg_ids.h"

// Turns log calls into text lines: a call finds the filter of its thread, a registered task slot
// or else the global mask, is tested against it, formatted in a stack buffer and sent to the
// destinations named by that filter. One LogState holds the slots, the data directory and the open
// file under a single mutex. A log call takes that mutex once for the filter and again for the
// file, so formatting and console output run without it. File output needs a data directory to be
// set first.
extern "C" PEMU_API const uint32_t pemu_debug_category = PEMU_DEBUG_CATEGORY_ALL;

namespace {

constexpr size_t kLineBuffer = 512;
// One byte short of the longest string the buffer can hold, so the newline has room. A text cut by
// vsnprintf is 511 characters long; it is shortened to 510, the newline goes to index 510 and 511
// bytes are written, without a terminator.
constexpr size_t kMaxLineText = 510;
constexpr uint32_t kLevelBits = 0xFFu;

struct LogState {
  std::mutex mutex;  // guards the slots, the directory and the file
  pemu_debug_task_slot slots[PEMU_DEBUG_TASK_SLOTS]{};
  std::string data_directory;
  int file = -1;
  bool under_debugger = false;
};

LogState &state() {
  static LogState *instance = new LogState;  // lives until the process ends
  return *instance;
}

// Starts at 0, which shares no category with any mask, so a thread without a slot logs nothing
// until a level is set.
std::atomic<uint32_t> g_global_mask{0};
std::atomic<uint64_t> g_first_line_ms{0};
std::once_flag g_first_line_once;
std::once_flag g_core_names_once;

// Traces name the core's own messages too, so their names are known from
// the start.
void register_core_message_names() {
  // The registry appends without looking for duplicates, so a second pemu_debug_init must not
  // register the same names again.
  std::call_once(g_core_names_once, [] {
    uint32_t count = 0;
    pemu_message_name *names = zemta_core_message_names(&count);
    if (names) pemu_debug_register_messages(names, count, PEMU_DEBUG_CATEGORY_CORE);
  });
}

uint32_t current_thread_id() {
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

// The kernel reports the tracing process on the TracerPid line, 0 when there is none. atoi skips
// the tab after the colon, so "TracerPid:\t1234" gives true. An unreadable status file counts as
// no debugger.
bool debugger_attached() {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return attached;
}

// Matches the whole low byte, so a mask that combines two levels gets the "[N/A]:" label.
const char *level_label(uint32_t mask) {
  switch (mask & kLevelBits) {
    case PEMU_DEBUG_STATUS: return "STATUS:";
    case PEMU_DEBUG_INFO: return "INFO:";
    case PEMU_DEBUG_WARN: return "WARN:";
    case PEMU_DEBUG_ERR: return "ERR:";
    case PEMU_DEBUG_SEVERE: return "SEVERE:";
    case PEMU_DEBUG_FATAL: return "FATAL:";
    default: return "[N/A]:";
  }
}

// Text after the last path separator; both "/" and "\\" separate.
const char *base_name(const char *path) {
  if (!path) return "";
  const char *base = path;
  for (const char *p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// Narrower than kLevelBits by 0x40 and 0x80. A mask whose only level bit is 0x40 therefore passes
// a filter without severities but fails as soon as the filter names one.
constexpr uint32_t kSeverityBits = 0x3Fu;

// A line needs a shared category and a level. A filter that names no
// severity (only destinations) lets every level through; one that names
// severities lets only those through.
bool passes(uint32_t filter, uint32_t mask) {
  if ((filter & mask & PEMU_DEBUG_CATEGORY_ALL) == 0) return false;
  if ((mask & kLevelBits) == 0) return false;
  uint32_t wanted = filter & kSeverityBits;
  return wanted == 0 || (wanted & mask) != 0;
}

uint32_t elapsed_ms() {
  std::call_once(g_first_line_once, [] { g_first_line_ms = zemta::monotonic_ms(); });
  return static_cast<uint32_t>(zemta::monotonic_ms() - g_first_line_ms.load());
}

// Filter and name of the calling thread: its task slot, else the global mask.
uint32_t filter_for_caller(char *name, size_t size) {
  uint32_t thread_id = current_thread_id();
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const pemu_debug_task_slot &slot : log.slots) {
    // A slot needs a name as well as a matching thread id. The DEFAULT slot made by
    // pemu_debug_init has thread id 0, which no calling thread has. When a thread holds two slots,
    // the lower index wins.
    if (slot.name && slot.thread_id == thread_id) {
      // Copied while the lock is held, because the slot may be cleared or renamed once it is
      // released.
      std::snprintf(name, size, "%s", slot.name);
      return slot.mask;
    }
  }
  std::snprintf(name, size, "%p", reinterpret_cast<void *>(static_cast<uintptr_t>(thread_id)));
  return g_global_mask.load();
}

// write may accept only part of the data, so the loop goes on from where it stopped. An error or a
// zero return drops the rest of the line.
void write_all(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written <= 0) return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// Opens (and empties) debug.log the first time a line goes to the file.
// Append mode makes every single write land whole at the end.
void write_to_file(const char *line, size_t length) {
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.file < 0) {
    // Without a directory the line is dropped. The file stays at -1, here and after a failed open,
    // so the next line tries again.
    if (log.data_directory.empty()) return;
    std::string path = log.data_directory + "/debug.log";
    log.file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log.file < 0) return;
  }
  write_all(log.file, line, length);
}

void write_to_console(const char *line, size_t length) {
  FILE *stream = state().under_debugger ? stderr : stdout;
  std::fwrite(line, 1, length, stream);
  // Flushed per line so that nothing waits in the stdio buffer if the process dies.
  std::fflush(stream);
}

// Takes the mutex itself, and std::mutex is not recursive, so the caller must not hold it.
void set_slot_masks(uint32_t mask) {
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  for (pemu_debug_task_slot &slot : log.slots) slot.mask = mask;
}

}  // namespace

extern "C" {

PEMU_API int pemu_debug_init(void) {
  register_core_message_names();
  LogState &log = state();
  log.under_debugger = debugger_attached();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Replaces the whole slot, so a task registered under id 0 before this call loses its entry.
  log.slots[0] = pemu_debug_task_slot{0, "DEFAULT", g_global_mask.load()};
  return 0;
}

PEMU_API int pemu_debug_set_data_directory(const char *directory) {
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.data_directory = directory ? directory : "";
  // Closing only resets the state; the next line for the file opens debug.log in the new
  // directory. That open truncates, so setting the same directory again also empties the log.
  if (log.file >= 0) {
    ::close(log.file);
    log.file = -1;
  }
  return 0;
}

PEMU_API int pemu_debug_set_level(uint32_t mask) {
  g_global_mask = mask;
  // Overwrites the levels set for single tasks, and those of empty slots too.
  set_slot_masks(mask);
  return 0;
}

PEMU_API int pemu_debug_set_level_for_task(uint32_t task_id, uint32_t mask) {
  if (task_id >= PEMU_DEBUG_TASK_SLOTS) return 0;
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Works before the task registers, since registration keeps a mask that is not 0. An id out of
  // range is ignored and still returns 0.
  log.slots[task_id].mask = mask;
  if (task_id == 0) g_global_mask = mask;
  return 0;
}

PEMU_API int pemu_debug_register_task(uint32_t task_id, const char *name) {
  if (task_id >= PEMU_DEBUG_TASK_SLOTS) return 0;
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  pemu_debug_task_slot &slot = log.slots[task_id];
  // Records the calling thread, so each task must register from its own thread.
  slot.thread_id = current_thread_id();
  // Only the pointer is kept; the string must stay valid for as long as the slot holds it.
  slot.name = name;
  // 0 stands for "no level set": a task given mask 0 before it registers takes the global mask
  // here.
  if (slot.mask == 0) slot.mask = g_global_mask.load();
  return 0;
}

PEMU_API int pemu_debug_unregister_task(uint32_t task_id) {
  if (task_id >= PEMU_DEBUG_TASK_SLOTS) return 0;
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Later lines of that thread fall back to the global mask and show its thread id. Clearing slot
  // 0 leaves the global mask as it is.
  log.slots[task_id] = pemu_debug_task_slot{};
  return 0;
}

PEMU_API int pemu_debug_get_task_names(pemu_debug_task_slot **slots) {
  if (!slots) return 1;
  *slots = state().slots;
  return 0;
}

PEMU_API int pemu_debug_log(uint32_t mask, const char *source_path, int line, const char *format, ...) {
  char name[64];
  uint32_t filter = filter_for_caller(name, sizeof name);
  if (!passes(filter, mask)) return 0;

  char text[kLineBuffer];
  int used = std::snprintf(text, sizeof text, "%ums %s %s:%d %s ", elapsed_ms(), name,
                           base_name(source_path), line, level_label(mask));
  // snprintf returns the length it wanted, not what it stored. A prefix of 600 characters gives
  // 600, so the message is skipped and the cut prefix alone is logged.
  size_t length = used < 0 ? 0 : static_cast<size_t>(used);
  if (length < sizeof text && format) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + length, sizeof text - length, format, arguments);
    va_end(arguments);
  }
  length = std::strlen(text);
  if (length > kMaxLineText) length = kMaxLineText;
  text[length++] = '\n';

  // Destinations come from the filter; destination bits in the caller's mask have no effect here.
  if (filter & PEMU_DEBUG_STDOUT) write_to_console(text, length);
  if (filter & PEMU_DEBUG_FILE) write_to_file(text, length);
  return 0;
}

PEMU_API int pemu_debug_hexdump(const void *, uint32_t) {
  return 0;
}

PEMU_API int pemu_debug_queue_name(uint32_t queue_id, char *name, size_t size) {
  if (!name || size == 0) return 1;
  LogState &log = state();
  std::lock_guard<std::mutex> lock(log.mutex);
  // The queue id is used as a task slot index: queue 3 gets the name of slot 3, and an unnamed or
  // out-of-range queue its decimal number.
  if (queue_id < PEMU_DEBUG_TASK_SLOTS && log.slots[queue_id].name) {
    std::snprintf(name, size, "%s", log.slots[queue_id].name);
  } else {
    std::snprintf(name, size, "%u", queue_id);
  }
  return 0;
}

}  // extern "C"
