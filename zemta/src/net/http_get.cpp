// Blocking one-shot GET on the caller's thread, through the same response
// reader as the HTTP_CLIENT task.
#include <cstring>

#include "zemta/pemu_http.h"
#include "zemta/pemu_runtime.h"

namespace zemta {

namespace {

constexpr uint32_t kReadSize = 16384;

// Reads until the reader is done; false on failure, silence or a bad reply.
bool read_response(pemu_socket *socket, pemu_http_reader *reader) {
  uint8_t buffer[kReadSize];
  pemu_socket_set_buffer(socket, buffer, sizeof(buffer));
  bool ok = true;
  while (ok && reader->phase != PEMU_HTTP_READER_DONE) {
    if (pemu_socket_waitdata(socket, PEMU_HTTP_GET_READ_WAIT_MS) != 0 || pemu_socket_read(socket) != 0) {
      ok = false;
    } else if (socket->received == 0) {
      ok = pemu_http_reader_end(reader) == 0;
      break;
    } else {
      ok = pemu_http_reader_feed(reader, buffer, socket->received) == 0;
    }
  }
  socket->buffer = nullptr;
  socket->buffer_capacity = 0;
  return ok && reader->phase == PEMU_HTTP_READER_DONE;
}

}  // namespace

}  // namespace zemta

extern "C" {

PEMU_API int pemu_http_get(pemu_socket *socket, const char *request, pemu_http_response *response) {
  if (!response) return 1;
  std::memset(response, 0, sizeof(*response));
  if (!socket || !request) return 1;
  if (pemu_socket_open(socket) != 0) return 1;
  pemu_http_reader reader;
  pemu_http_reader_init(&reader, 1, nullptr, nullptr);
  bool ok = pemu_socket_write(socket, request, static_cast<uint32_t>(std::strlen(request))) == 0 &&
            zemta::read_response(socket, &reader);
  pemu_socket_close(socket);
  if (ok) {
    response->header = reader.header;
    response->headers = reader.headers;
    response->status_code = reader.status_code;
    response->body_length = reader.body_length;
    // An empty body is still a text the caller can read.
    response->body = reader.body ? reader.body : static_cast<uint8_t *>(pemu_mem_calloc(1));
    reader.header = nullptr;
    reader.headers = nullptr;
    reader.body = nullptr;
    if (!response->body) ok = false;
  }
  pemu_http_reader_free(&reader);
  if (!ok) pemu_http_free_response(response);
  return ok ? 0 : 1;
}

PEMU_API int pemu_http_free_response(pemu_http_response *response) {
  if (!response) return PEMU_ERR_ARGUMENT;
  pemu_list_clear(&response->headers);
  pemu_mem_free(response->header);
  pemu_mem_free(response->body);
  std::memset(response, 0, sizeof(*response));
  return 0;
}

}  // extern "C"
