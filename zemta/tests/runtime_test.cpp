/*
 * Checks the runtime layer: time conversions, the clock, counted memory, mutexes, latches,
 * threads, task identity and dynamic libraries. The conversion tests mostly run tables of inputs
 * with known results. Tests that need a second thread hand it a pointer to a local object, let the
 * worker store its result in an atomic there, and read it after the thread has finished or
 * signalled. Output variables often start with an impossible value, which shows whether a call
 * wrote to them. The last test compares what a library file offers with damaged and missing
 * copies.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zemta/pemu_runtime.h"

namespace {

// Input and expected calendar fields of one case. The input hour, minute and second are
// binary-coded decimal, so 0x45 means 45; the day is a Modified Julian Date.
struct UtcCase {
  uint16_t mjd;
  uint8_t hour, minute, second;
  int year, month, day, h, m, s;
};

TEST(TimeConversion, DvbUtcTimeFollowsAnnexC) {
  const UtcCase cases[] = {
      {0xC079, 0x12, 0x45, 0x00, 1993, 10, 13, 12, 45, 0},
      {45218, 0x00, 0x00, 0x00, 1982, 9, 6, 0, 0, 0},
      {60676, 0x23, 0x59, 0x59, 2025, 1, 1, 23, 59, 59},
      {51603, 0x00, 0x00, 0x00, 2000, 2, 29, 0, 0, 0},
  };
  for (const UtcCase &c : cases) {
    pemu_utc_time utc{c.mjd, c.hour, c.minute, c.second};
    uint32_t seconds = 0;
    ASSERT_EQ(0, pemu_utc_time_to_pemu_time(&utc, &seconds));
    struct tm out {};
    // Converting back through the calendar keeps the expected values readable. The struct counts
    // years from 1900 and months from 0, hence the additions below.
    ASSERT_EQ(0, pemu_gmtime_s(&out, seconds));
    EXPECT_EQ(c.year, out.tm_year + 1900) << c.mjd;
    EXPECT_EQ(c.month, out.tm_mon + 1) << c.mjd;
    EXPECT_EQ(c.day, out.tm_mday) << c.mjd;
    EXPECT_EQ(c.h, out.tm_hour);
    EXPECT_EQ(c.m, out.tm_min);
    EXPECT_EQ(c.s, out.tm_sec);
  }
  pemu_utc_time example{0xC079, 0x12, 0x45, 0x00};
  uint32_t seconds = 0;
  pemu_utc_time_to_pemu_time(&example, &seconds);
  // 0xC079 is day 49273, and the Unix epoch is day 40587. The 8686 days between them are 750470400
  // seconds, and 12:45:00 adds 45900.
  EXPECT_EQ(750516300u, seconds);
}

TEST(TimeConversion, BcdStopsAtNibbleAboveNine) {
  // Reading ends at the first digit above nine: 0x1A gives 1, 0xA5 gives 0 because its first digit
  // is already invalid, and 0x09 gives 9.
  pemu_utc_time utc{45218, 0x1A, 0xA5, 0x09};
  uint32_t seconds = 0;
  pemu_utc_time_to_pemu_time(&utc, &seconds);
  struct tm out {};
  pemu_gmtime_s(&out, seconds);
  EXPECT_EQ(1, out.tm_hour);
  EXPECT_EQ(0, out.tm_min);
  EXPECT_EQ(9, out.tm_sec);
}

TEST(TimeConversion, NtpSeconds) {
  // NTP counts from 1900, which is 2208988800 seconds before the Unix epoch. An input of 0 stays
  // 0, but 3600 lies before the epoch and wraps in 32 bits: 3600 - 2208988800 + 4294967296 =
  // 2085982096.
  const struct {
    uint32_t ntp, utc;
  } cases[] = {{0, 0}, {2208988800u, 0}, {3600, 2085982096u}, {3913056000u, 1704067200u}};
  for (auto c : cases) {
    uint32_t out = 1;
    EXPECT_EQ(0, pemu_convert_ntp_time_to_utc_time(c.ntp, &out));
    EXPECT_EQ(c.utc, out) << c.ntp;
  }
  EXPECT_EQ(1, pemu_convert_ntp_time_to_utc_time(5, nullptr));
}

TEST(TimeConversion, EsgTextWithAndWithoutOffset) {
  // An offset is subtracted to reach UTC: 10:29 at +02:00 is 08:29, and at -05:30 it is 15:59.
  // Text without an offset is taken as UTC, and a date alone means midnight.
  const struct {
    const char *text;
    const char *utc;
  } cases[] = {
      {"2013-03-07T10:29:00+02:00", "2013-03-07T08:29:00"},
      {"2013-03-07T10:29:00-05:30", "2013-03-07T15:59:00"},
      {"2013-03-07T10:29:00", "2013-03-07T10:29:00"},
      {"2013-03-07T10:29:00Z", "2013-03-07T10:29:00"},
      {"2013-03-07", "2013-03-07T00:00:00"},
  };
  for (auto c : cases) {
    uint32_t a = 0, b = 0;
    ASSERT_EQ(0, pemu_convert_esg_time_to_utc_time(c.text, &a));
    ASSERT_EQ(0, pemu_convert_esg_time_to_epoch(c.text, &b));
    // Both functions must agree on the same text, so checking the text made from one result covers
    // both.
    EXPECT_EQ(a, b);
    char text[PEMU_DATE_TIME_STR_SIZE];
    ASSERT_EQ(0, pemu_time_to_date_time_str(a, text));
    EXPECT_STREQ(c.utc, text) << c.text;
  }
}

TEST(TimeConversion, EsgTextWithAnImpossibleYearIsRefused) {
  uint32_t seconds = 7;
  EXPECT_EQ(1, pemu_convert_esg_time_to_utc_time("\n00000000000004816168520184233984", &seconds));
  EXPECT_EQ(1, pemu_convert_esg_time_to_utc_time("99999-01-01T00:00:00", &seconds));
  EXPECT_EQ(1, pemu_convert_esg_time_to_epoch("4294967295-01-01", &seconds));
  // The last year with four digits is still accepted, so the refusals above concern the size of
  // the year and not late dates in general.
  EXPECT_EQ(0, pemu_convert_esg_time_to_utc_time("9999-12-31T23:59:59", &seconds));
}

TEST(TimeConversion, CalendarRoundTrip) {
  struct tm calendar {};
  calendar.tm_year = 2024 - 1900;
  // Months count from 0, so this is 29 February, a day that exists only in a leap year.
  calendar.tm_mon = 1;
  calendar.tm_mday = 29;
  calendar.tm_hour = 13;
  int64_t seconds = pemu_mkgmtime(&calendar);
  EXPECT_EQ(1709211600, seconds);
  struct tm back {};
  ASSERT_EQ(0, pemu_gmtime_s(&back, seconds));
  EXPECT_EQ(29, back.tm_mday);
  struct tm local {};
  ASSERT_EQ(0, pemu_localtime_s(&local, seconds));
  // Local time depends on the machine's zone, so no fixed value is expected; going there and back
  // through the same zone must give the same second.
  EXPECT_EQ(seconds, pemu_mktime(&local));
}

TEST(Clock, TickIsMonotonicAndSleepWaits) {
  uint32_t first = 0;
  uint32_t returned = pemu_time_get_tick(&first);
  EXPECT_EQ(first, returned);
  pemu_time_sleep(20);
  uint32_t second = pemu_time_get_tick(nullptr);
  // Unsigned subtraction stays right even if the tick counter wraps between the two readings. The
  // limit is 19 instead of 20 because ticks are whole milliseconds.
  EXPECT_GE(static_cast<uint32_t>(second - first), 19u);
  uint32_t now = 0;
  ASSERT_EQ(0, pemu_time_get_system_time(&now));
  // A clock that counted from system start instead of from the Unix epoch would be far below this
  // value.
  EXPECT_GT(now, 1700000000u);
}

TEST(Memory, CallocIsZeroedAndReallocKeepsContents) {
  uint64_t blocks_before = 0, bytes_before = 0;
  // The counters cover the whole process, so the checks compare with this baseline and not with
  // zero.
  pemu_mem_usage(&blocks_before, &bytes_before);
  auto *block = static_cast<unsigned char *>(pemu_mem_calloc(64));
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, block[i]);
  std::memset(block, 0xAB, 64);
  block = static_cast<unsigned char *>(pemu_mem_realloc(block, 128));
  ASSERT_NE(nullptr, block);
  // Byte 63 is the last of the old block and must survive the move; byte 64 is the first new one
  // and must be zero, so growing a block also clears the added part.
  EXPECT_EQ(0xAB, block[63]);
  EXPECT_EQ(0, block[64]);
  uint64_t blocks = 0, bytes = 0;
  pemu_mem_usage(&blocks, &bytes);
  // The resized block replaces the old one in the count: one block more than before, with 128
  // bytes and not 64 + 128.
  EXPECT_EQ(blocks_before + 1, blocks);
  EXPECT_EQ(bytes_before + 128, bytes);
  EXPECT_EQ(0, pemu_mem_free(block));
  EXPECT_EQ(0, pemu_mem_free(nullptr));
  pemu_mem_usage(&blocks, &bytes);
  EXPECT_EQ(blocks_before, blocks);
}

struct ThreadResult {
  pemu_mutex *mutex;
  // Starts at -1, which is neither of the results the tests expect, so a worker that never ran is
  // noticed.
  std::atomic<int> result{-1};
};

uint32_t try_unlock(void *argument) {
  auto *r = static_cast<ThreadResult *>(argument);
  r->result = pemu_mutex_unlock(r->mutex);
  return 0;
}

uint32_t try_lock(void *argument) {
  auto *r = static_cast<ThreadResult *>(argument);
  r->result = pemu_mutex_trylock(r->mutex);
  return 0;
}

TEST(Mutex, RecursiveAndOwnedByOneThread) {
  pemu_mutex mutex;
  ASSERT_EQ(0, pemu_mutex_init(&mutex));
  EXPECT_EQ(0, pemu_mutex_lock(&mutex));
  EXPECT_EQ(0, pemu_mutex_lock(&mutex));
  // The third lock by the same thread, so three unlocks are needed before the mutex is free.
  EXPECT_EQ(0, pemu_mutex_trylock(&mutex));

  ThreadResult other{&mutex};
  pemu_thread thread = pemu_thread_create(try_unlock, &other);
  ASSERT_NE(nullptr, thread);
  pemu_thread_join(&thread);
  // An unlock by a thread that does not own the mutex is refused and must not lower the lock
  // count, which the three successful unlocks below confirm.
  EXPECT_EQ(1, other.result);

  other.result = -1;
  thread = pemu_thread_create(try_lock, &other);
  pemu_thread_join(&thread);
  EXPECT_EQ(1, other.result);

  EXPECT_EQ(0, pemu_mutex_unlock(&mutex));
  EXPECT_EQ(0, pemu_mutex_unlock(&mutex));
  EXPECT_EQ(0, pemu_mutex_unlock(&mutex));
  // The count is back at zero, so one more unlock is an error even for the former owner.
  EXPECT_EQ(1, pemu_mutex_unlock(&mutex));
  EXPECT_EQ(0, pemu_mutex_destroy(&mutex));
  EXPECT_EQ(nullptr, mutex);
  // Destroying sets the handle to null, and a null handle is refused.
  EXPECT_EQ(1, pemu_mutex_lock(&mutex));
}

TEST(Latch, SetBeforeWaitPassesAndIsClearedAfterwards) {
  pemu_cond latch;
  ASSERT_EQ(0, pemu_cond_init(&latch));
  EXPECT_EQ(0, pemu_cond_signal(&latch));
  // Unlike a plain condition variable, the latch remembers a signal given before the wait. This
  // wait uses it up, so the next one times out.
  EXPECT_EQ(0, pemu_cond_wait(&latch, 1000));
  EXPECT_EQ(PEMU_ERR_TIMEOUT, pemu_cond_wait(&latch, 50));
  EXPECT_EQ(0, pemu_cond_destroy(&latch));
  EXPECT_EQ(1, pemu_cond_wait(&latch, 10));
}

uint32_t signal_later(void *argument) {
  pemu_time_sleep(100);
  pemu_cond_signal(static_cast<pemu_cond *>(argument));
  return 0;
}

TEST(Latch, ZeroTimeoutWaitsUntilSignalled) {
  pemu_cond latch;
  pemu_cond_init(&latch);
  uint32_t start = pemu_time_get_tick(nullptr);
  pemu_thread thread = pemu_thread_create(signal_later, &latch);
  // A timeout of 0 means no limit. If it meant not waiting at all, the call would return long
  // before the worker's signal at about 100 ms; the 90 ms bound leaves room for rounding.
  EXPECT_EQ(0, pemu_cond_wait(&latch, 0));
  EXPECT_GE(pemu_time_get_tick(nullptr) - start, 90u);
  pemu_thread_join(&thread);
  pemu_cond_destroy(&latch);
}

uint32_t run_until_stopped(void *argument) {
  auto *rounds = static_cast<std::atomic<int> *>(argument);
  // The thread ends only because it asks for the stop request itself, in each round about a
  // millisecond apart.
  while (!pemu_thread_stop_requested()) {
    ++*rounds;
    pemu_time_sleep(1);
  }
  return 0;
}

TEST(Thread, NullHandlesAndCooperativeDestroy) {
  pemu_thread none = nullptr;
  EXPECT_EQ(0, pemu_thread_join(&none));
  EXPECT_EQ(0, pemu_thread_destroy(&none));
  EXPECT_EQ(0, pemu_thread_stop_requested());

  std::atomic<int> rounds{0};
  pemu_thread thread = pemu_thread_create_lowprio(run_until_stopped, &rounds);
  ASSERT_NE(nullptr, thread);
  while (rounds < 3) pemu_time_sleep(1);
  // Asks the thread to stop and waits for it. The counter it uses lives on this stack, so the
  // thread must have ended before the test returns.
  EXPECT_EQ(0, pemu_thread_destroy(&thread));
  EXPECT_EQ(nullptr, thread);
  EXPECT_EQ(nullptr, pemu_thread_create(nullptr, nullptr));
}

// A thread that lets go of its own handle, as an owner deleted on it does.
struct SelfDetaching {
  pemu_thread handle = nullptr;
  // Holds the worker back until the creator has stored the handle. The thread may run before
  // pemu_thread_create() returns, and would then find a null handle.
  std::atomic<bool> started{false};
  std::atomic<int> join_result{-1};
  std::atomic<bool> done{false};
};

uint32_t detach_self(void *argument) {
  auto *self = static_cast<SelfDetaching *>(argument);
  while (!self->started) pemu_time_sleep(1);
  // Joining itself would wait forever, so the call is refused with 1 and the handle stays usable
  // for the detach that follows.
  self->join_result = pemu_thread_join(&self->handle);
  pemu_thread_detach(&self->handle);
  // Must come last: once it is set, the test reads the other fields and may destroy the object.
  self->done = true;
  return 0;
}

uint32_t end_at_once(void *) { return 0; }

TEST(Thread, DetachOnTheThreadItselfOrFromAnotherReleasesTheHandle) {
  SelfDetaching self;
  self.handle = pemu_thread_create(detach_self, &self);
  ASSERT_NE(nullptr, self.handle);
  self.started = true;
  while (!self.done) pemu_time_sleep(1);
  EXPECT_EQ(1, self.join_result.load()) << "a thread cannot join itself";
  EXPECT_EQ(nullptr, self.handle);

  // This thread may end before or after the detach, so either side can be the one that has to free
  // the record.
  pemu_thread ended = pemu_thread_create(end_at_once, nullptr);
  ASSERT_NE(nullptr, ended);
  // Whether it has ended yet or not, the record goes exactly once.
  EXPECT_EQ(0, pemu_thread_detach(&ended));
  EXPECT_EQ(nullptr, ended);
  pemu_thread none = nullptr;
  EXPECT_EQ(0, pemu_thread_detach(&none));
}

uint32_t read_identity(void *argument) {
  auto *result = static_cast<std::atomic<int> *>(argument);
  // The non-null start value lets the check below prove that a failed lookup clears the pointer.
  pemu_task_info *info = reinterpret_cast<pemu_task_info *>(1);
  int status = pemu_task_current_info(&info);
  *result = (status == 1 && info == nullptr) ? 1 : 0;
  return 0;
}

TEST(TaskIdentity, ClientThreadAndPlainThread) {
  // Gives the calling thread the client identity. Threads created later do not inherit it, as the
  // plain thread below shows.
  ASSERT_EQ(0, pemu_task_init());
  pemu_task_info *info = nullptr;
  ASSERT_EQ(0, pemu_task_current_info(&info));
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(13u, info->id);
  EXPECT_STREQ("CLIENT", info->name);
  EXPECT_EQ(nullptr, info->task);

  std::atomic<int> plain_thread_ok{0};
  pemu_thread thread = pemu_thread_create(read_identity, &plain_thread_ok);
  pemu_thread_join(&thread);
  EXPECT_EQ(1, plain_thread_ok);

  pemu_task_deinit();
  // After the deinit even this thread has no identity, and the pointer from the earlier lookup is
  // cleared.
  EXPECT_EQ(1, pemu_task_current_info(&info));
  EXPECT_EQ(nullptr, info);
}

TEST(DynamicLibrary, OpenFindAndFailures) {
  pemu_dl_handle handle = nullptr;
  EXPECT_EQ(1, pemu_dl_open(nullptr, &handle));
  EXPECT_EQ(1, pemu_dl_open("/nonexistent/libnothing.so", &handle));
  ASSERT_EQ(0, pemu_dl_open("libzemta.so", &handle));
  void *function = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(1, pemu_dl_sym(nullptr, "pemu_mem_calloc", &function));
  // A null handle leaves the output as it was.
  EXPECT_EQ(reinterpret_cast<void *>(0x1), function);
  EXPECT_EQ(1, pemu_dl_sym(handle, "no_such_symbol", &function));
  EXPECT_EQ(0, pemu_dl_sym(handle, "pemu_mem_calloc", &function));
  // Opening a library that is already loaded gives the same instance, so the looked-up address
  // equals the one this program was linked to.
  EXPECT_EQ(reinterpret_cast<void *>(&pemu_mem_calloc), function);
  EXPECT_EQ(0, pemu_dl_close(handle));
}

// A file that cannot be opened gives an empty vector, which the size check in the test below then
// catches.
std::vector<uint8_t> fileBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What a library offers is read from its file: defined symbols only (not
// the ones it takes from others), whole names only; a file that is not a
// readable ELF library cannot tell.
TEST(DynamicLibrary, WhatALibraryOffersIsReadFromItsFile) {
  Dl_info own{};
  // Asks the loader which file holds this function, so the test reads the very library it runs
  // with and needs no fixed path.
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&pemu_mem_calloc), &own));
  const std::string library = own.dli_fname;
  // The process id keeps test runs side by side from overwriting each other's files.
  const std::string scratch = ::testing::TempDir() + "dl_offers_" + std::to_string(getpid());
  const std::vector<uint8_t> image = fileBytes(library);
  // Makes sure that the copy cut to 4096 bytes really lacks a part of the library.
  ASSERT_GT(image.size(), 4096u);
  const std::string text = scratch + ".txt", truncated = scratch + ".cut", empty = scratch + ".empty";
  std::ofstream(text) << "not a library\n";
  // The cut copy still begins like a proper ELF file, so the reader must notice that what the
  // header points to is missing. The stream is a temporary and closes at the end of the statement,
  // so the file is complete before it is examined.
  std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), 4096);
  std::ofstream(empty).flush();

  struct Case {
    std::string path;
    const char *name;
    // 0 means the name is offered, 1 that it is not, and 2 that the file cannot tell. The
    // shortened and lengthened names catch a comparison by prefix, and dlopen stands for a symbol
    // the library does not define itself.
    int expected;
  } cases[] = {
      {library, "pemu_mem_calloc", 0},
      {library, "pemu_dl_offers", 0},
      {library, "pemu_mem_callo", 1},
      {library, "pemu_mem_calloc_", 1},
      {library, "dlopen", 1},
      {library, "no_such_symbol", 1},
      {text, "pemu_mem_calloc", 2},
      {truncated, "pemu_mem_calloc", 2},
      {empty, "pemu_mem_calloc", 2},
      {scratch + ".missing", "pemu_mem_calloc", 2},
      {::testing::TempDir(), "pemu_mem_calloc", 2},
  };
  for (const Case &each : cases)
    EXPECT_EQ(each.expected, pemu_dl_offers(each.path.c_str(), each.name)) << each.path << " " << each.name;
  EXPECT_EQ(2, pemu_dl_offers(nullptr, "pemu_mem_calloc"));
  EXPECT_EQ(2, pemu_dl_offers(library.c_str(), nullptr));
  EXPECT_EQ(0, pemu_dl_image_offers(image.data(), image.size(), "pemu_dl_open"));
  // One byte less than the 64 bytes of a 64-bit ELF header, so the image must be refused before
  // its fields are used.
  EXPECT_EQ(2, pemu_dl_image_offers(image.data(), 63, "pemu_dl_open"));
  for (const std::string &made : {text, truncated, empty}) std::remove(made.c_str());
}

}  // namespace
