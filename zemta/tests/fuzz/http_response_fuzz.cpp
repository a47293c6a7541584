// HTTP responses come from any server the client talks to: the reader must
// stay inside its buffers whatever the bytes and however they are split,
// never keep more body than it announced, and read the same body from
// memory as it hands to a sink.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zemta/pemu_http.h"
#include "zemta/pemu_runtime.h"

namespace {

int collect(void *context, const uint8_t *data, uint32_t length) {
  static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), length);
  return 0;
}

struct Outcome {
  int failed = 0;
  uint32_t phase = 0;
  uint32_t status = 0;
  std::string body;
};

// Feeds the bytes in pieces of the given size, then reports the close.
Outcome read(const uint8_t *data, size_t size, size_t piece, bool keep_body, bool header_only) {
  std::string sunk;
  pemu_http_reader reader;
  pemu_http_reader_init(&reader, keep_body ? 1 : 0, keep_body ? nullptr : collect, &sunk);
  reader.header_only = header_only ? 1 : 0;
  Outcome outcome;
  for (size_t at = 0; at < size && !outcome.failed; at += piece) {
    uint32_t count = static_cast<uint32_t>(size - at < piece ? size - at : piece);
    outcome.failed = pemu_http_reader_feed(&reader, data + at, count);
  }
  if (!outcome.failed) outcome.failed = pemu_http_reader_end(&reader);
  if (reader.framing == PEMU_HTTP_FRAMING_LENGTH && reader.body_length > reader.content_length) abort();
  if (keep_body && reader.body_length > 0 && (!reader.body || reader.body[reader.body_length] != 0)) abort();
  if (reader.header && reader.header[reader.header_used] != 0) abort();
  for (pemu_list_node *node = reader.headers; node; node = node->next) {
    auto *header = reinterpret_cast<pemu_http_header *>(node);
    if (header->name < reader.header || header->name >= reader.header + reader.header_length) abort();
    (void)std::strlen(header->name);
    (void)std::strlen(header->value);
  }
  outcome.phase = reader.phase;
  outcome.status = reader.status_code;
  if (keep_body && reader.body) outcome.body.assign(reinterpret_cast<char *>(reader.body), reader.body_length);
  if (!keep_body) outcome.body = sunk;
  pemu_http_reader_free(&reader);
  return outcome;
}

void parse_text(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  char *at = text;
  uint32_t status = 0;
  pemu_list_node *headers = nullptr;
  if (pemu_http_response_header_parse(&at, &status, &headers) == 0) {
    if (at < text || at > text + size) abort();
    for (pemu_list_node *node = headers; node; node = node->next) {
      auto *header = reinterpret_cast<pemu_http_header *>(node);
      (void)std::strlen(header->name);
      (void)std::strlen(header->value);
    }
  } else if (headers) {
    abort();
  }
  pemu_list_clear(&headers);
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // Byte 0 picks the piece size; the rest is what the server sent.
  size_t piece = 1 + (data[0] % 64) * (data[0] >= 128 ? 97 : 1);
  const uint8_t *bytes = data + 1;
  size -= 1;
  Outcome whole = read(bytes, size, size ? size : 1, true, false);
  Outcome pieces = read(bytes, size, piece, true, false);
  Outcome sunk = read(bytes, size, piece, false, false);
  if (whole.failed != pieces.failed || whole.failed != sunk.failed) abort();
  if (!whole.failed && (whole.body != pieces.body || whole.body != sunk.body || whole.status != pieces.status)) abort();
  read(bytes, size, piece, true, true);
  parse_text(bytes, size);
  return 0;
}
