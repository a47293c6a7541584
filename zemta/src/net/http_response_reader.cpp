// HTTP response reader: collects the header, parses it in place and frames
// the body by Content-Length, chunked coding or the server's close. Bytes
// beyond the end of the response are never stored, so a server that sends
// more than it announced cannot overrun a buffer.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "zemta/pemu_http.h"
#include "zemta/pemu_runtime.h"

namespace zemta {

namespace {

// Parses an HTTP response that arrives in pieces of any size. pemu_http_reader_feed collects bytes
// until the blank line, and try_parse_header then cuts the header in place and chooses the
// framing. Body bytes go through feed_body and deliver to memory or to a sink. The reader holds
// all progress between calls, and its phase goes from header to body to done, or to failed, after
// which it takes no more data. The caller reports the server's close with pemu_http_reader_end.
// Header names and values are pointers into the header buffer, so they live only as long as it
// does.
constexpr char kBlankLine[] = "\r\n\r\n";
constexpr uint32_t kBlankLineSize = 4;
constexpr uint32_t kInitialBodyCapacity = 65536;
constexpr uint32_t kMaxBody = UINT32_MAX - 1;  // room for the terminating zero

// The states go round from size to data to data end and back; a size of zero leads to the trailer
// instead. kChunkSize must remain 0, because a reader starts zero-filled.
enum ChunkState : uint32_t { kChunkSize = 0, kChunkData, kChunkDataEnd, kChunkTrailer };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char *find_bytes(char *haystack, uint32_t size, const char *needle, uint32_t needle_size) {
  return static_cast<char *>(memmem(haystack, size, needle, needle_size));
}

// "HTTP/x.y code[ reason]": the code between the first and second space.
bool parse_status_line(const char *line, uint32_t *status_code) {
  if (std::strncmp(line, "HTTP/", 5) != 0) return false;
  const char *space = std::strchr(line, ' ');
  if (!space) return false;
  const char *digits = space + 1;
  uint32_t code = 0;
  int count = 0;
  // Exactly three digits are accepted: "HTTP/1.1 200" passes even without a reason, while "20" and
  // "2000" are refused. The line is already cut at its CR, so a zero marks its end.
  for (; digits[count] >= '0' && digits[count] <= '9'; ++count) {
    if (count == 3) return false;
    code = code * 10 + static_cast<uint32_t>(digits[count] - '0');
  }
  if (count != 3 || (digits[count] != ' ' && digits[count] != '\0')) return false;
  *status_code = code;
  return true;
}

// Cuts "name: value" in place. Lines without a colon, with an empty name or
// with blanks in the name are not headers and are left out.
bool split_header_line(char *line, char **name, char **value) {
  char *colon = std::strchr(line, ':');
  if (!colon || colon == line) return false;
  // A line such as "Host : x" is dropped because of the blank before the colon. Only the first
  // colon divides the line, so a value may contain more of them.
  for (char *c = line; c < colon; ++c) {
    if (is_blank(*c)) return false;
  }
  *colon = '\0';
  // The value loses the blanks at both ends and keeps those inside: "Server:  a b " gives "a b".
  char *start = colon + 1;
  while (is_blank(*start)) ++start;
  char *end = start + std::strlen(start);
  while (end > start && is_blank(end[-1])) --end;
  *end = '\0';
  *name = line;
  *value = start;
  return true;
}

// Stores the two pointers and no copy of the text, so the buffer that was parsed must outlive the
// list or have its entries moved along with it.
bool append_header(pemu_list_node **headers, char *name, char *value) {
  auto *header = static_cast<pemu_http_header *>(pemu_mem_calloc(sizeof(pemu_http_header)));
  if (!header) return false;
  if (pemu_list_add(headers, header, sizeof(pemu_http_header), nullptr, 0) != 0) {
    pemu_mem_free(header);
    return false;
  }
  header->name = name;
  header->value = value;
  return true;
}

// Decimal digits only, within 32 bits.
bool parse_length(const char *text, uint32_t *length) {
  if (!*text) return false;
  uint64_t value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Checking after each digit keeps the value far from overflowing 64 bits however long the text
    // is. "4294967294" is the largest accepted length; "+5" and "5, 5" fail on their first
    // character that is no digit.
    if (value > kMaxBody) return false;
  }
  *length = static_cast<uint32_t>(value);
  return true;
}

// The last coding of a Transfer-Encoding value decides whether it is chunked.
bool last_coding_is_chunked(const char *value) {
  // "gzip, chunked" leaves "chunked" and is true, "chunked, gzip" is false. In the second case
  // choose_framing reads until the server closes.
  const char *last = std::strrchr(value, ',');
  last = last ? last + 1 : value;
  while (is_blank(*last)) ++last;
  size_t size = std::strlen(last);
  while (size > 0 && is_blank(last[size - 1])) --size;
  return size == 7 && strncasecmp(last, "chunked", 7) == 0;
}

bool has_no_body(uint32_t status_code) {
  return (status_code >= 100 && status_code < 200) || status_code == 204 || status_code == 304;
}

// Chooses how the body ends; false for conflicting or invalid lengths.
bool choose_framing(pemu_http_reader *reader) {
  // These answers have no body whatever their headers say. A 304 may state the length of the
  // document it stands for, and waiting for those bytes would hang.
  if (has_no_body(reader->status_code)) {
    reader->framing = PEMU_HTTP_FRAMING_NONE;
    return true;
  }
  bool chunked = false, encoded = false, has_length = false;
  uint32_t length = 0;
  for (pemu_list_node *node = reader->headers; node; node = node->next) {
    auto *header = reinterpret_cast<pemu_http_header *>(node);
    if (strcasecmp(header->name, "Transfer-Encoding") == 0) {
      encoded = true;
      chunked = last_coding_is_chunked(header->value);
    } else if (strcasecmp(header->name, "Content-Length") == 0) {
      uint32_t value = 0;
      // The same length given twice is accepted, but 10 and then 12 is refused, since the end of
      // the body would be a guess. A bad length fails the response even if a Transfer-Encoding is
      // present.
      if (!parse_length(header->value, &value) || (has_length && value != length)) return false;
      has_length = true;
      length = value;
    }
  }
  // Transfer-Encoding wins over Content-Length, because the length would not describe the encoded
  // bytes on the connection.
  if (encoded) {
    reader->framing = chunked ? PEMU_HTTP_FRAMING_CHUNKED : PEMU_HTTP_FRAMING_CLOSE;
  } else if (has_length) {
    reader->framing = PEMU_HTTP_FRAMING_LENGTH;
    reader->content_length = length;
  } else {
    reader->framing = PEMU_HTTP_FRAMING_CLOSE;
  }
  return true;
}

int fail(pemu_http_reader *reader) {
  reader->phase = PEMU_HTTP_READER_FAILED;
  return 1;
}

// Makes room for needed bytes, the terminating zero included. Doubling keeps the number of
// reallocations small, and the 64-bit sums keep it from wrapping.
bool grow_body(pemu_http_reader *reader, uint32_t needed) {
  if (needed <= reader->body_capacity) return true;
  // With 65536 bytes in use and 100001 needed, this gives 131072. If the server announced 100000
  // bytes, the limit below lowers it to 100001, which is all that body can take.
  uint64_t capacity = std::max<uint64_t>(needed, std::max<uint64_t>(2ull * reader->body_capacity, kInitialBodyCapacity));
  if (reader->framing == PEMU_HTTP_FRAMING_LENGTH)
    capacity = std::min<uint64_t>(capacity, static_cast<uint64_t>(reader->content_length) + 1);
  capacity = std::min<uint64_t>(capacity, static_cast<uint64_t>(kMaxBody) + 1);
  if (capacity < needed) return false;
  void *body = pemu_mem_realloc(reader->body, static_cast<size_t>(capacity));
  if (!body) return false;
  reader->body = static_cast<uint8_t *>(body);
  reader->body_capacity = static_cast<uint32_t>(capacity);
  return true;
}

// Hands body bytes to memory or to the sink.
bool deliver(pemu_http_reader *reader, const uint8_t *data, uint32_t count) {
  // Neither memory nor sink sees an empty piece, so an empty body leaves reader->body null and its
  // sink uncalled. Users of the reader have to allow for that.
  if (count == 0) return true;
  // The limit leaves one value free in 32 bits, so body_length + count + 1 below cannot wrap to a
  // small number.
  if (static_cast<uint64_t>(reader->body_length) + count > kMaxBody) return false;
  if (reader->keep_body) {
    if (!grow_body(reader, reader->body_length + count + 1)) return false;
    std::memcpy(reader->body + reader->body_length, data, count);
    // The zero is written after every piece and not counted in body_length, so a kept body can be
    // read as text at any moment.
    reader->body[reader->body_length + count] = 0;
  } else if (reader->sink && reader->sink(reader->sink_context, data, count) != 0) {
    return false;
  }
  reader->body_length += count;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "1a3[;extension]" with an optional CR already in the line.
bool parse_chunk_size(const char *line, uint32_t used, uint32_t *size) {
  uint64_t value = 0;
  uint32_t i = 0;
  for (; i < used && hex_digit(line[i]) >= 0; ++i) {
    // "1a3" is 1 * 256 + 10 * 16 + 3 = 419. The check in each round stops a long row of digits
    // before the value can overflow.
    value = value * 16 + static_cast<uint64_t>(hex_digit(line[i]));
    if (value > kMaxBody) return false;
  }
  if (i == 0) return false;
  while (i < used && is_blank(line[i])) ++i;
  // After the digits and any blanks, only the end, a semicolon or a final CR may follow. What
  // comes after the semicolon is ignored; "1a3x" is refused.
  if (i < used && line[i] != ';' && !(line[i] == '\r' && i + 1 == used)) return false;
  *size = static_cast<uint32_t>(value);
  return true;
}

// Feeds chunked body bytes; returns false on a malformed chunk.
bool feed_chunked(pemu_http_reader *reader, const uint8_t *data, uint32_t length) {
  uint32_t at = 0;
  // Each round takes at least one byte, and a chunk may be split anywhere between two calls since
  // the position is kept in the reader. Bytes after the final empty line are left unread.
  while (at < length && reader->phase == PEMU_HTTP_READER_BODY) {
    switch (reader->chunk_state) {
      case kChunkSize: {
        char c = static_cast<char>(data[at++]);
        if (c != '\n') {
          // A size line, with its extension, must fit in chunk_line. A longer one fails the
          // response rather than being cut, which could change the size.
          if (reader->chunk_line_used >= sizeof(reader->chunk_line)) return false;
          reader->chunk_line[reader->chunk_line_used++] = c;
          break;
        }
        uint32_t size = 0;
        if (!parse_chunk_size(reader->chunk_line, reader->chunk_line_used, &size)) return false;
        // Emptied for the next size line and also for the trailer, which uses the same counter as
        // a mark for a line with content.
        reader->chunk_line_used = 0;
        reader->chunk_remaining = size;
        reader->chunk_state = size == 0 ? kChunkTrailer : kChunkData;
        break;
      }
      case kChunkData: {
        uint32_t take = std::min(reader->chunk_remaining, length - at);
        if (!deliver(reader, data + at, take)) return false;
        at += take;
        reader->chunk_remaining -= take;
        if (reader->chunk_remaining == 0) reader->chunk_state = kChunkDataEnd;
        break;
      }
      case kChunkDataEnd: {
        char c = static_cast<char>(data[at++]);
        if (c == '\n') {
          reader->chunk_state = kChunkSize;
        } else if (c != '\r') {
          return false;
        }
        break;
      }
      case kChunkTrailer: {
        // Trailer lines are skipped; an empty line ends the response.
        char c = static_cast<char>(data[at++]);
        if (c == '\n') {
          // In the trailer chunk_line_used is only 0 or 1. After "0\r\n" it is 0, so the next
          // "\r\n" is an empty line and ends the response; "X: y\r\n" sets it to 1 and then clears
          // it.
          if (reader->chunk_line_used == 0) reader->phase = PEMU_HTTP_READER_DONE;
          reader->chunk_line_used = 0;
        } else if (c != '\r') {
          reader->chunk_line_used = 1;
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

int feed_body(pemu_http_reader *reader, const uint8_t *data, uint32_t length) {
  switch (reader->framing) {
    case PEMU_HTTP_FRAMING_LENGTH: {
      // With 100 bytes announced, 90 stored and 25 arriving, only 10 are taken. body_length thus
      // never passes content_length, and the subtraction cannot wrap.
      uint32_t take = std::min(length, reader->content_length - reader->body_length);
      if (!deliver(reader, data, take)) return fail(reader);
      if (reader->body_length == reader->content_length) reader->phase = PEMU_HTTP_READER_DONE;
      return 0;
    }
    case PEMU_HTTP_FRAMING_CLOSE:
      // This framing does not finish by itself: the phase stays at body until pemu_http_reader_end
      // reports the close.
      return deliver(reader, data, length) ? 0 : fail(reader);
    case PEMU_HTTP_FRAMING_CHUNKED:
      return feed_chunked(reader, data, length) ? 0 : fail(reader);
    default:
      reader->phase = PEMU_HTTP_READER_DONE;
      return 0;
  }
}

// Parsed header lines point into the buffer; these keep them on their bytes
// when the buffer moves (header-only readers append after the parse).
std::vector<std::pair<size_t, size_t>> header_offsets(const pemu_http_reader *reader) {
  std::vector<std::pair<size_t, size_t>> offsets;
  for (pemu_list_node *node = reader->headers; node; node = node->next) {
    auto *header = reinterpret_cast<pemu_http_header *>(node);
    offsets.emplace_back(header->name - reader->header, header->value - reader->header);
  }
  return offsets;
}

void restore_header_offsets(pemu_http_reader *reader, const std::vector<std::pair<size_t, size_t>> &offsets) {
  size_t i = 0;
  for (pemu_list_node *node = reader->headers; node; node = node->next, ++i) {
    auto *header = reinterpret_cast<pemu_http_header *>(node);
    header->name = reader->header + offsets[i].first;
    header->value = reader->header + offsets[i].second;
  }
}

bool append_to_header(pemu_http_reader *reader, const uint8_t *data, uint32_t count) {
  // The extra byte is for the terminating zero, which the text search in the header parser depends
  // on.
  uint32_t needed = reader->header_used + count + 1;
  if (needed > reader->header_capacity) {
    uint32_t capacity = reader->header_capacity;
    while (capacity < needed) capacity += PEMU_HTTP_HEADER_STEP;
    // The offsets are taken before the realloc, while the old block is still there; afterwards the
    // stored pointers could not be converted.
    std::vector<std::pair<size_t, size_t>> offsets = header_offsets(reader);
    void *grown = pemu_mem_realloc(reader->header, capacity);
    if (!grown) return false;
    reader->header = static_cast<char *>(grown);
    reader->header_capacity = capacity;
    restore_header_offsets(reader, offsets);
  }
  std::memcpy(reader->header + reader->header_used, data, count);
  reader->header_used += count;
  reader->header[reader->header_used] = '\0';
  return true;
}

// An interim response (1xx other than 101) is followed by the real one:
// forget it and keep collecting from the bytes that came after it.
void drop_interim_header(pemu_http_reader *reader) {
  // The entries point into text that is about to be overwritten, so they go first. "HTTP/1.1 100
  // Continue" with its blank line is 25 bytes: with header_used 60, the other 35 move to the
  // front. The ranges may overlap, hence memmove.
  pemu_list_clear(&reader->headers);
  uint32_t rest = reader->header_used - reader->header_length;
  std::memmove(reader->header, reader->header + reader->header_length, rest);
  reader->header_used = rest;
  reader->header[rest] = '\0';
  reader->header_length = 0;
  reader->status_code = 0;
}

enum class HeaderStep { kNeedMore, kParsed, kInterim, kFailed };

// Looks for the blank line in the buffer and parses the header before it.
HeaderStep try_parse_header(pemu_http_reader *reader, uint32_t search_from) {
  char *end = find_bytes(reader->header + search_from, reader->header_used - search_from, kBlankLine,
                         kBlankLineSize);
  // The limit is tested twice: here for a header that goes on without a blank line, and below for
  // one whose blank line comes too late.
  if (!end) return reader->header_used > PEMU_HTTP_HEADER_LIMIT ? HeaderStep::kFailed : HeaderStep::kNeedMore;
  reader->header_length = static_cast<uint32_t>(end - reader->header) + kBlankLineSize;
  if (reader->header_length > PEMU_HTTP_HEADER_LIMIT) return HeaderStep::kFailed;
  // A zero byte would end the texts early: such a header is not HTTP.
  if (std::memchr(reader->header, '\0', reader->header_length)) return HeaderStep::kFailed;
  char *text = reader->header;
  // The parser moves the pointer it is given past the header, so it gets a copy and reader->header
  // still points at the start of the block. It also writes zeros into the text, which is why the
  // zero-byte test comes before it.
  if (pemu_http_response_header_parse(&text, &reader->status_code, &reader->headers) != 0) return HeaderStep::kFailed;
  if (reader->status_code >= 100 && reader->status_code < 200 && reader->status_code != 101)
    return HeaderStep::kInterim;
  return choose_framing(reader) ? HeaderStep::kParsed : HeaderStep::kFailed;
}

// Starts the body with the bytes that came with the header.
int begin_body(pemu_http_reader *reader) {
  // The reader stops before any body byte is delivered. Bytes already behind the header stay in
  // the header buffer from header_length on, where the caller can take them over.
  if (reader->header_only) {
    reader->phase = PEMU_HTTP_READER_DONE;
    return 0;
  }
  // The phase is set before feed_body, since feed_chunked only runs while it is body.
  reader->phase = PEMU_HTTP_READER_BODY;
  if (reader->framing == PEMU_HTTP_FRAMING_NONE ||
      (reader->framing == PEMU_HTTP_FRAMING_LENGTH && reader->content_length == 0)) {
    reader->phase = PEMU_HTTP_READER_DONE;
    return 0;
  }
  return feed_body(reader, reinterpret_cast<const uint8_t *>(reader->header) + reader->header_length,
                   reader->header_used - reader->header_length);
}

// Takes header bytes a step at a time, so that the header buffer holds at
// most one step beyond the blank line; returns the bytes consumed.
int feed_header(pemu_http_reader *reader, const uint8_t *data, uint32_t length, uint32_t *consumed) {
  *consumed = 0;
  while (*consumed < length && reader->phase == PEMU_HTTP_READER_HEADER) {
    uint32_t step = std::min(length - *consumed, PEMU_HTTP_HEADER_STEP);
    // Looks back three bytes, so a blank line split between two pieces is found: with 40 bytes
    // ending in "\r\n\r", the search starts at 37. This has to be worked out before the append
    // changes header_used.
    uint32_t search_from = reader->header_used > kBlankLineSize - 1 ? reader->header_used - (kBlankLineSize - 1) : 0;
    if (!append_to_header(reader, data + *consumed, step)) return fail(reader);
    *consumed += step;
    // One step can hold several interim answers and the real header behind them. After each drop
    // the remaining bytes are at the front, so the search begins again at 0.
    for (;;) {
      HeaderStep result = try_parse_header(reader, search_from);
      if (result == HeaderStep::kNeedMore) break;
      if (result == HeaderStep::kFailed) return fail(reader);
      if (result == HeaderStep::kInterim) {
        drop_interim_header(reader);
        search_from = 0;
        continue;
      }
      return begin_body(reader);
    }
  }
  return 0;
}

}  // namespace

}  // namespace zemta

extern "C" {

// Parses a zero-terminated text in place, and the entries it adds point into it. The text pointer
// and the status code are set only on success. If memory runs out the whole list is cleared,
// including entries that were in it before the call.
PEMU_API int pemu_http_response_header_parse(char **text, uint32_t *status_code, pemu_list_node **headers) {
  if (!text || !*text || !status_code || !headers) return 1;
  char *start = *text;
  char *end = std::strstr(start, zemta::kBlankLine);
  if (!end) return 1;
  end[2] = '\0';  // the header section now ends with the last line's "\r\n"
  // This always finds something: the blank line starts with a line end, and that serves the status
  // line when there are no headers.
  char *line_end = std::strstr(start, "\r\n");
  *line_end = '\0';
  uint32_t code = 0;
  if (!zemta::parse_status_line(start, &code)) {
    *line_end = '\r';
    // Both cut bytes are put back, so a text with a bad status line is returned unchanged.
    end[2] = '\r';
    return 1;
  }
  char *line = line_end + 2;
  while (*line) {
    line_end = std::strstr(line, "\r\n");
    *line_end = '\0';
    char *name = nullptr, *value = nullptr;
    // A line that starts with a blank continues the one before it in old HTTP. It is skipped, and
    // the earlier value is not extended.
    if (!zemta::is_blank(*line) && zemta::split_header_line(line, &name, &value) &&
        !zemta::append_header(headers, name, value)) {
      pemu_list_clear(headers);
      return 1;
    }
    line = line_end + 2;
  }
  *status_code = code;
  *text = end + zemta::kBlankLineSize;
  return 0;
}

// Compares names without regard to case and returns the first match in list order. The value
// points into the parsed text and must not be used after that has been freed.
PEMU_API const char *pemu_http_header_find(pemu_list_node *headers, const char *name) {
  if (!name) return nullptr;
  for (pemu_list_node *node = headers; node; node = node->next) {
    auto *header = reinterpret_cast<pemu_http_header *>(node);
    if (strcasecmp(header->name, name) == 0) return header->value;
  }
  return nullptr;
}

// Overwrites the reader without freeing anything, so one that has been used must go through
// pemu_http_reader_free first. With keep_body set the sink is not called.
PEMU_API int pemu_http_reader_init(pemu_http_reader *reader, uint32_t keep_body, pemu_http_body_sink sink,
                                   void *sink_context) {
  if (!reader) return PEMU_ERR_ARGUMENT;
  std::memset(reader, 0, sizeof(*reader));
  reader->keep_body = keep_body ? 1 : 0;
  reader->sink = sink;
  reader->sink_context = sink_context;
  return 0;
}

PEMU_API int pemu_http_reader_feed(pemu_http_reader *reader, const void *data, uint32_t length) {
  if (!reader || (!data && length > 0)) return 1;
  if (reader->phase == PEMU_HTTP_READER_FAILED) return 1;
  const auto *bytes = static_cast<const uint8_t *>(data);
  uint32_t consumed = 0;
  if (reader->phase == PEMU_HTTP_READER_HEADER) {
    if (zemta::feed_header(reader, bytes, length, &consumed) != 0) return 1;
    // Header-only: everything after the header stays with it for the caller.
    if (reader->header_only && reader->phase == PEMU_HTTP_READER_DONE && consumed < length &&
        !zemta::append_to_header(reader, bytes + consumed, length - consumed))
      return zemta::fail(reader);
  }
  // A reader that is done accepts further data without an error and ignores it. When the call
  // began in the body phase, consumed is still 0 and all of the data is passed on.
  if (reader->phase != PEMU_HTTP_READER_BODY || consumed == length) return 0;
  return zemta::feed_body(reader, bytes + consumed, length - consumed);
}

// A close completes only a body framed by it. Within the header, a chunked body or one shorter
// than its announced length it means that the response was cut off.
PEMU_API int pemu_http_reader_end(pemu_http_reader *reader) {
  if (!reader) return 1;
  if (reader->phase == PEMU_HTTP_READER_DONE) return 0;
  if (reader->phase == PEMU_HTTP_READER_BODY && reader->framing == PEMU_HTTP_FRAMING_CLOSE) {
    reader->phase = PEMU_HTTP_READER_DONE;
    return 0;
  }
  reader->phase = PEMU_HTTP_READER_FAILED;
  return 1;
}

// To keep the header, list or body, a caller moves the pointers out and sets them to null in the
// reader before this call. The status code and the lengths are left as they were.
PEMU_API void pemu_http_reader_free(pemu_http_reader *reader) {
  if (!reader) return;
  pemu_list_clear(&reader->headers);
  pemu_mem_free(reader->header);
  pemu_mem_free(reader->body);
  reader->header = nullptr;
  reader->body = nullptr;
  reader->header_used = reader->header_capacity = 0;
  reader->body_capacity = 0;
}

}  // extern "C"
