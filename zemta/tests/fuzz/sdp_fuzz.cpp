// Session descriptions come from the network: every getter must stay
// inside the current line and the caller's buffers.
#include <cstddef>
#include <cstdint>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_sdp.h"

namespace {

// Calls each getter on the current line whatever its type, so the getters also meet lines they
// were not made for. Results are ignored, since only the memory accesses matter here.
void read_line(pemu_sdp_document *doc) {
  char buffer[32];
  pemu_sdp_get_descriptor_value(doc, buffer, sizeof buffer);
  pemu_sdp_attribute_is(doc, "flute-tsi");
  pemu_sdp_attribute_get_value(doc, buffer, sizeof buffer);
  uint32_t a = 0, b = 0;
  pemu_sdp_attribute_get_rtpmap_info(doc, &a, buffer, sizeof buffer, &b);
  pemu_sdp_connection_get_dst_addr(doc, buffer, sizeof buffer);
  // Six bytes hold the longest port, "65535", and its terminator.
  pemu_sdp_media_get_port(doc, buffer, 6);
  char *id = nullptr;
  // The id is allocated for the caller on success only; the repeat offsets below follow the same
  // rule.
  if (pemu_sdp_get_session_id(doc, &id) == 0) pemu_mem_free(id);
  pemu_sdp_get_session_version(doc, buffer, sizeof buffer);
  pemu_sdp_get_times(doc, &a, &b);
  uint32_t *offsets = nullptr;
  uint32_t count = 0;
  if (pemu_sdp_get_repeat(doc, &a, &b, &offsets, &count) == 0) pemu_mem_free(offsets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pemu_sdp_document doc{};
  pemu_sdp_load_string(&doc, reinterpret_cast<const char *>(data), size);
  while (pemu_sdp_descriptor_next(&doc) == 0) read_line(&doc);

  char address[PEMU_SDP_ADDRESS_SIZE];
  char port[8];
  // Runs after the line loop has used up the document, so each kind starts from that same position
  // or wherever the previous call left it.
  for (uint32_t kind = 1; kind <= PEMU_SDP_STREAM_CONTROL; ++kind) {
    uint32_t number = 0;
    // The last argument changes meaning with the kind: stream control gets a text, the other kinds
    // a pointer to a number.
    void *value = kind == PEMU_SDP_STREAM_CONTROL ? static_cast<void *>(const_cast<char *>("trackID=1")) : &number;
    pemu_sdp_get_media_info(&doc, kind, address, sizeof address, port, sizeof port, value);
  }
  return 0;
}
