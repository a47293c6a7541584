// A FLUTE session: its socket, its FDT object and described objects, and
// the packet path from one datagram to stored symbols, completed objects
// and parsed FDT-Instances. Runs on one thread (the FLUTER task's, or the
// caller's for a replay).
#ifndef ZEMTA_SRC_FLUTE_FLUTE_SESSION_H
#define ZEMTA_SRC_FLUTE_FLUTE_SESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "flute/flute_object.h"
#include "zemta/pemu_flute.h"
#include "zemta/pemu_socket.h"

namespace zemta {
namespace flute {

// Session states.
enum : uint32_t {
  kSessionCreated = 0,
  kSessionWaiting = 2,
  kSessionPacketReady = 3,
  kSessionLctHeader = 4,
  kSessionPayload = 5,
  kSessionObjectDone = 6,
  kSessionFdt = 7,
  kSessionFinished = 8,
  kSessionClosing = 10,
  kSessionFailed = 11
};

}  // namespace flute
}  // namespace zemta

struct pemu_flute_session {
  pemu_flute_session_start_request *request = nullptr;  // kept for the session's life
  pemu_flute_connection connection{};
  char port[8] = {};
  uint32_t state = zemta::flute::kSessionCreated;
  pemu_socket socket{};
  zemta::flute::Object *current = nullptr;
  uint32_t reply_queue = 0;
  uint32_t flags = 0;
  uint32_t tsi = 0;
  bool tsi_known = false;  // false: the first packet's TSI is taken
  uint32_t idle_timeout_ms = 0;
  uint32_t last_fdt_instance = 0xFFFFFFFFu;
  uint32_t early_reception = 0;
  zemta::flute::Object fdt;  // TOI 0
  std::vector<std::unique_ptr<zemta::flute::Object>> objects;  // in order of description
  std::unordered_map<uint32_t, zemta::flute::Object *> by_toi;
  std::string directory;  // empty without file storage
  std::vector<uint8_t> receive_buffer;
  uint64_t memory_in_use = 0;  // buffers of memory receptions
  uint32_t fdt_count = 0;
  uint32_t object_count = 0;  // objects the session waits for
  uint32_t completed = 0;
  uint32_t idle_counter = 0;
  uint32_t packets = 0;   // datagrams handled
  uint32_t rejected = 0;  // malformed or of another session
  uint32_t user_value = 0;
  uint32_t id = 0;  // user value of its socket set member
};

namespace zemta {
namespace flute {

// Makes a session from the request (which the session takes over and frees
// with pemu_mem_free): socket record initialised, not opened; session
// directory created for file storage. Null when any step fails (the
// request then stays the caller's).
pemu_flute_session *session_create(pemu_flute_session_start_request *request, const std::string &data_directory);
// Frees the session, its objects (partial files removed) and its request.
void session_destroy(pemu_flute_session *session);

// Runs the packet states on one received datagram; ends in state 2 or 8.
void session_handle_datagram(pemu_flute_session *session, const uint8_t *packet, size_t length);
// Object download request (toi, storage and descriptions of the request).
void session_download(pemu_flute_session *session, const pemu_flute_object_message &request);
// Reports every object (flag REPORT_AT_END) and empties the object list.
void session_final_report(pemu_flute_session *session);
void session_post_finished(pemu_flute_session *session);

}  // namespace flute
}  // namespace zemta

#endif
