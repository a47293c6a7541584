// Shared pieces of the FLUTE tests: scratch directories, the reply queue
// the tests receive on, and events copied out of their messages.
#ifndef ZEMTA_TESTS_FLUTE_TEST_SUPPORT_H
#define ZEMTA_TESTS_FLUTE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zemta/pemu_flute.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"

namespace flute_test {

using Bytes = std::string;

// What a test keeps of one message from FLUTER; memory data is copied and
// the task's block freed, as a requester would.
struct Received {
  uint32_t message_id = 0;
  uint32_t number = 0;  // request or event number
  uint32_t status = 0;
  pemu_flute_session *session = nullptr;
  uint32_t user_value = 0;
  // Shallow copy of an object event. Its data pointer is set to null once the bytes have moved
  // into data below, so a kept Received never refers to the freed block.
  pemu_flute_object_message object{};
  // Tells an object event that carried a zero-length block from one that carried no block; data is
  // empty in both cases.
  bool has_data = false;
  Bytes data;
};

// Takes ownership of the message: the fields the tests compare are copied out, then the message is
// freed, so the caller must not touch the pointer afterwards. Messages of other kinds keep a null
// session and a user value of 0.
inline Received take(pemu_message *message) {
  Received out;
  out.message_id = message->message_id;
  out.status = message->response_status;
  out.number = message->message_id == PEMU_MSG_GENERIC_EVENT ? message->event_number : message->request_number;
  if (out.message_id == PEMU_MSG_GENERIC_EVENT && out.number == PEMU_FLUTE_EVENT_OBJECT) {
    // The message is the head of a larger structure chosen by id and number, so the cast is made
    // only after both have been checked.
    auto *object = reinterpret_cast<pemu_flute_object_message *>(message);
    out.object = *object;
    out.session = object->session;
    out.user_value = object->user_value;
    if (object->data) {
      out.has_data = true;
      // The length comes from the event, not from a terminator, so object bytes containing zeros
      // are kept whole.
      out.data.assign(reinterpret_cast<const char *>(object->data), object->data_length);
      pemu_mem_free(object->data);
      out.object.data = nullptr;
    }
  } else if (out.message_id == PEMU_MSG_GENERIC_EVENT && out.number == PEMU_FLUTE_EVENT_SESSION_FINISHED) {
    auto *finished = reinterpret_cast<pemu_flute_session_finished_event *>(message);
    out.session = finished->session;
    out.user_value = finished->user_value;
  } else if (out.number == PEMU_FLUTE_REQUEST_SESSION_START) {
    auto *answer = reinterpret_cast<pemu_flute_session_start_response *>(message);
    out.session = answer->session;
    out.user_value = answer->user_value;
  } else if (out.number == PEMU_FLUTE_REQUEST_SESSION_STOP && message->node.size >= sizeof(pemu_flute_session_stop_response)) {
    // The size check in the condition keeps a stop answer shorter than this structure from being
    // read past its end; such an answer yields only id, number and status.
    auto *answer = reinterpret_cast<pemu_flute_session_stop_response *>(message);
    out.session = answer->session;
    out.user_value = answer->user_value;
  }
  // Freed last, because object, finished and answer above are views of this same block.
  pemu_mem_free(message);
  return out;
}

// Waits up to timeout_ms for one message. On a failed receive or a null message it returns false
// and leaves *out as it was.
inline bool receive(uint32_t queue, Received *out, uint32_t timeout_ms) {
  pemu_message *message = nullptr;
  if (pemu_msg_queue_recv(queue, &message, timeout_ms) != 0 || !message) return false;
  *out = take(message);
  return true;
}

// Uses a timeout of 0, so it stops at the first receive that finds nothing; messages arriving
// later stay queued. Going through receive() also frees the data blocks of the discarded messages.
inline void drain(uint32_t queue) {
  Received ignored;
  while (receive(queue, &ignored, 0)) {
  }
}

inline bool is_object_event(const Received &r) {
  return r.message_id == PEMU_MSG_GENERIC_EVENT && r.number == PEMU_FLUTE_EVENT_OBJECT;
}

inline bool is_finished(const Received &r) {
  return r.message_id == PEMU_MSG_GENERIC_EVENT && r.number == PEMU_FLUTE_EVENT_SESSION_FINISHED;
}

inline Bytes random_bytes(size_t size, unsigned seed) {
  // The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and
  // a failure can be repeated.
  std::mt19937 random(seed);
  Bytes out(size, '\0');
  for (char &c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// A file that cannot be opened reads as empty, so pair this with exists() when the difference
// matters.
inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// gzip of the bytes, made by the system's gzip.
inline Bytes gzip(const Bytes &data, const std::string &scratch) {
  // The name is fixed, so two calls sharing one scratch directory must not overlap.
  std::string plain = scratch + "/gzip-input";
  {
    // The inner scope closes the stream, which flushes it, before gzip opens the file.
    std::ofstream out(plain, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  Bytes packed;
  // -n leaves the name and time out of the header, so the packed bytes depend on the data and not
  // on when the test ran.
  FILE *pipe = popen(("gzip -c -n '" + plain + "'").c_str(), "r");
  if (!pipe) return packed;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) packed.append(buffer, n);
  pclose(pipe);
  std::filesystem::remove(plain);
  return packed;
}

// Creates a new directory for each call and returns its path, or an empty string if mkdtemp fails.
// An empty ZEMTA_TEST_TMP counts as unset.
inline std::string make_scratch(const char *stem) {
  namespace fs = std::filesystem;
  const char *base = std::getenv("ZEMTA_TEST_TMP");
  fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(parent);
  // mkdtemp overwrites the six X characters in place, so it needs this writable string, which then
  // holds the final path.
  std::string pattern = (parent / (std::string(stem) + "-XXXXXX")).string();
  if (!::mkdtemp(&pattern[0])) return "";
  return pattern;
}

// Builds a start request with fixed values for what the tests seldom vary. The user value 77 is
// there to be recognised when it comes back in Received::user_value.
inline pemu_flute_session_start_request start_request(uint32_t reply_queue, uint32_t flags, const char *group,
                                                      const char *port, uint32_t tsi) {
  pemu_flute_session_start_request request{};
  request.header.message_id = PEMU_MSG_GENERIC_REQUEST;
  request.header.request_number = PEMU_FLUTE_REQUEST_SESSION_START;
  request.header.sender_task = reply_queue;
  request.reply_queue = reply_queue;
  request.tsi = tsi;
  // snprintf cuts a port that is too long and still terminates it, so the array never overflows;
  // the address below is treated the same way.
  std::snprintf(request.port, sizeof request.port, "%s", port);
  request.flags = flags;
  request.connection.session_number = 1;
  std::snprintf(request.connection.address, sizeof request.connection.address, "%s", group);
  request.idle_timeout_ms = 10000;
  request.user_value = 77;
  return request;
}

// A recorded capture: 2-byte length before each datagram.
inline Bytes capture(const std::vector<Bytes> &datagrams) {
  Bytes out;
  for (const Bytes &d : datagrams) {
    // High byte first: a datagram of 300 bytes (0x012C) is preceded by 01 2C. Two bytes hold at
    // most 65535, so longer datagrams cannot be represented.
    out.push_back(static_cast<char>(d.size() >> 8));
    out.push_back(static_cast<char>(d.size() & 0xFF));
    out += d;
  }
  return out;
}

}  // namespace flute_test

#endif
