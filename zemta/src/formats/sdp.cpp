// SDP line reader. A description comes from the network, so every field
// is read between positions of the current line, never past its end.
#include "zemta/pemu_sdp.h"

#include <cstring>
#include <string>

#include "zemta/pemu_runtime.h"

namespace {

constexpr uint64_t kNtpToUnixSeconds = 2208988800u;
constexpr size_t kMaxRtpmapField = 127;
constexpr size_t kMaxTimeDigits = 11;
constexpr size_t kMaxStreamNumberBytes = 15;

struct Span {
  const char *begin = nullptr;
  const char *end = nullptr;
  size_t size() const { return static_cast<size_t>(end - begin); }
  bool empty() const { return begin == end; }
  bool equals(const char *text) const {
    return begin && text && std::strlen(text) == size() && std::memcmp(begin, text, size()) == 0;
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p, const char *end) {
  while (p < end && is_blank(*p)) ++p;
  return p;
}

// Separators of the fields of o=, t=, r= and attribute values.
enum class Separators { kBlanks, kBlanksAndSemicolons };

bool is_separator(char c, Separators separators) {
  return is_blank(c) || (separators == Separators::kBlanksAndSemicolons && c == ';');
}

// Walks the fields of [begin, end) one by one.
class FieldReader {
 public:
  FieldReader(const char *begin, const char *end, Separators separators)
      : p_(begin), end_(end), separators_(separators) {}
  bool next(Span *field) {
    while (p_ < end_ && is_separator(*p_, separators_)) ++p_;
    if (p_ == end_) return false;
    const char *start = p_;
    while (p_ < end_ && !is_separator(*p_, separators_)) ++p_;
    *field = {start, p_};
    return true;
  }

 private:
  const char *p_;
  const char *end_;
  Separators separators_;
};

// Field `index` (from 0) of [begin, end); false when there are fewer.
bool nth_field(const char *begin, const char *end, size_t index, Separators separators, Span *field) {
  FieldReader reader(begin, end, separators);
  for (size_t i = 0; reader.next(field); ++i) {
    if (i == index) return true;
  }
  return false;
}

size_t count_fields(const char *begin, const char *end, Separators separators) {
  FieldReader reader(begin, end, separators);
  size_t count = 0;
  for (Span field; reader.next(&field);) ++count;
  return count;
}

// Copies a span cut to size - 1 bytes; false when there is no room at all.
bool copy_cut(Span span, char *buffer, size_t size) {
  if (!buffer || size == 0) return false;
  const size_t n = span.size() < size - 1 ? span.size() : size - 1;
  if (n) std::memcpy(buffer, span.begin, n);
  buffer[n] = '\0';
  return true;
}

// Copies a span whole; false (buffer emptied) when it does not fit.
bool copy_whole(Span span, char *buffer, size_t size) {
  if (!buffer || size == 0) return false;
  if (span.size() >= size) {
    buffer[0] = '\0';
    return false;
  }
  if (span.size()) std::memcpy(buffer, span.begin, span.size());
  buffer[span.size()] = '\0';
  return true;
}

// An unsigned decimal of only digits that fits in 64 bits.
bool parse_decimal(Span span, uint64_t *value) {
  if (span.empty() || span.size() > 19) return false;
  uint64_t result = 0;
  for (const char *p = span.begin; p < span.end; ++p) {
    if (*p < '0' || *p > '9') return false;
    result = result * 10 + static_cast<uint64_t>(*p - '0');
  }
  *value = result;
  return true;
}

bool parse_u32(Span span, uint32_t *value) {
  uint64_t number = 0;
  if (!parse_decimal(span, &number) || number > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

uint32_t line_type_of(char letter) {
  switch (letter) {
    case 'v': return PEMU_SDP_LINE_VERSION;
    case 'o': return PEMU_SDP_LINE_ORIGIN;
    case 's': return PEMU_SDP_LINE_SESSION_NAME;
    case 'i': return PEMU_SDP_LINE_INFORMATION;
    case 'u': return PEMU_SDP_LINE_URI;
    case 'e': return PEMU_SDP_LINE_EMAIL;
    case 'p': return PEMU_SDP_LINE_PHONE;
    case 'c': return PEMU_SDP_LINE_CONNECTION;
    case 'b': return PEMU_SDP_LINE_BANDWIDTH;
    case 'z': return PEMU_SDP_LINE_TIME_ZONE;
    case 'a': return PEMU_SDP_LINE_ATTRIBUTE;
    case 't': return PEMU_SDP_LINE_TIMING;
    case 'r': return PEMU_SDP_LINE_REPEAT;
    case 'm': return PEMU_SDP_LINE_MEDIA;
    default: return PEMU_SDP_LINE_OTHER;
  }
}

bool equals_ignoring_case(Span span, const char *word) {
  if (std::strlen(word) != span.size()) return false;
  for (size_t i = 0; i < span.size(); ++i) {
    char c = span.begin[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

uint32_t media_type_of(Span word) {
  struct Known {
    const char *name;
    uint32_t type;
  };
  static const Known known[] = {{"audio", PEMU_SDP_MEDIA_AUDIO},
                                {"video", PEMU_SDP_MEDIA_VIDEO},
                                {"application", PEMU_SDP_MEDIA_APPLICATION},
                                {"data", PEMU_SDP_MEDIA_DATA},
                                {"control", PEMU_SDP_MEDIA_CONTROL}};
  for (const Known &k : known) {
    if (equals_ignoring_case(word, k.name)) return k.type;
  }
  return PEMU_SDP_MEDIA_OTHER;
}

void clear_line(pemu_sdp_document *doc) {
  doc->line = doc->line_end = nullptr;
  doc->value = doc->field = doc->field_end = nullptr;
  doc->attribute_value = doc->attribute_value_end = nullptr;
  doc->line_type = PEMU_SDP_LINE_OTHER;
}

void split_line(pemu_sdp_document *doc) {
  const char *end = doc->line_end;
  const char *equals = static_cast<const char *>(std::memchr(doc->line, '=', static_cast<size_t>(end - doc->line)));
  if (!equals) return;
  doc->value = skip_blanks(equals + 1, end);
  switch (doc->line_type) {
    case PEMU_SDP_LINE_CONNECTION:
    case PEMU_SDP_LINE_MEDIA: {
      const char *p = doc->value;
      while (p < end && !is_blank(*p)) ++p;
      doc->field = doc->value;
      doc->field_end = p;
      if (doc->line_type == PEMU_SDP_LINE_MEDIA) doc->media_type = media_type_of({doc->field, doc->field_end});
      break;
    }
    case PEMU_SDP_LINE_ATTRIBUTE: {
      const char *colon =
          static_cast<const char *>(std::memchr(doc->value, ':', static_cast<size_t>(end - doc->value)));
      doc->field = doc->value;
      doc->field_end = colon ? colon : end;
      doc->attribute_value = colon ? skip_blanks(colon + 1, end) : end;
      doc->attribute_value_end = end;
      break;
    }
    default:
      break;
  }
}

bool current_line_is(const pemu_sdp_document *doc, uint32_t type) {
  return doc && doc->line && doc->value && doc->line_type == type;
}

Span line_value(const pemu_sdp_document *doc) { return {doc->value, doc->line_end}; }
Span attribute_value(const pemu_sdp_document *doc) { return {doc->attribute_value, doc->attribute_value_end}; }

// The address of a c= line without its "/" suffix.
bool connection_address(const pemu_sdp_document *doc, Span *address) {
  if (!current_line_is(doc, PEMU_SDP_LINE_CONNECTION)) return false;
  if (!nth_field(doc->value, doc->line_end, 2, Separators::kBlanks, address)) return false;
  const char *slash = static_cast<const char *>(std::memchr(address->begin, '/', address->size()));
  if (slash) address->end = slash;
  return !address->empty();
}

bool media_port(const pemu_sdp_document *doc, Span *port) {
  return current_line_is(doc, PEMU_SDP_LINE_MEDIA) && nth_field(doc->value, doc->line_end, 1, Separators::kBlanks, port);
}

// The number that a stream attribute carries, for the kinds 5 to 7.
bool stream_number(const pemu_sdp_document *doc, uint32_t kind, uint32_t *number) {
  const Span value = attribute_value(doc);
  Span field;
  switch (kind) {
    case PEMU_SDP_STREAM_STKM:
      return pemu_sdp_attribute_is(const_cast<pemu_sdp_document *>(doc), "stkmstream") &&
             nth_field(value.begin, value.end, 0, Separators::kBlanksAndSemicolons, &field) &&
             parse_u32(field, number);
    case PEMU_SDP_STREAM_FLUTE:
      return pemu_sdp_attribute_is(const_cast<pemu_sdp_document *>(doc), "flute-tsi") &&
             nth_field(value.begin, value.end, 0, Separators::kBlanksAndSemicolons, &field) &&
             field.size() <= kMaxStreamNumberBytes && parse_u32(field, number);
    case PEMU_SDP_STREAM_STKM_FMTP: {
      if (!pemu_sdp_attribute_is(const_cast<pemu_sdp_document *>(doc), "fmtp")) return false;
      Span format, name;
      if (!nth_field(value.begin, value.end, 0, Separators::kBlanksAndSemicolons, &format) ||
          !nth_field(value.begin, value.end, 1, Separators::kBlanksAndSemicolons, &name) ||
          !name.equals("vnd.oma.bcast.stkm"))
        return false;
      static const char kParameter[] = "streamid";
      const size_t n = sizeof kParameter - 1;
      for (const char *p = name.end; value.end - p >= static_cast<std::ptrdiff_t>(n); ++p) {
        if (std::memcmp(p, kParameter, n) != 0 || (p > value.begin && !is_separator(p[-1], Separators::kBlanksAndSemicolons)))
          continue;
        const char *q = skip_blanks(p + n, value.end);
        if (q == value.end || *q != '=') continue;
        q = skip_blanks(q + 1, value.end);
        Span digits{q, q};
        while (digits.end < value.end && !is_separator(*digits.end, Separators::kBlanksAndSemicolons)) ++digits.end;
        return digits.size() <= kMaxStreamNumberBytes && parse_u32(digits, number);
      }
      return false;
    }
    default:
      return false;
  }
}

// Everything the stream search keeps while it walks the description.
struct StreamSearch {
  uint32_t kind;
  const char *control = nullptr;
  std::string session_address;
  std::string media_address;
  std::string port;
  bool in_media = false;
  bool wanted_media = false;  // media types 1 to 4: this section has the type
  bool session_found = false;
  bool media_found = false;
  uint32_t session_number = 0;
  uint32_t media_number = 0;
};

enum class Step { kGoOn, kFound, kFailed };

bool is_stream_kind(uint32_t kind) { return kind >= PEMU_SDP_STREAM_STKM && kind <= PEMU_SDP_STREAM_CONTROL; }

Step on_connection(pemu_sdp_document *doc, StreamSearch *s) {
  Span address;
  if (!connection_address(doc, &address) || address.size() >= PEMU_SDP_ADDRESS_SIZE) return Step::kFailed;
  (s->in_media ? s->media_address : s->session_address).assign(address.begin, address.size());
  return Step::kGoOn;
}

// A media section of a media-type kind is complete at the next m= line or
// at the end of the text.
bool media_type_section_complete(const StreamSearch &s) {
  return s.wanted_media && !s.port.empty() && (!s.media_address.empty() || !s.session_address.empty());
}

void on_media(pemu_sdp_document *doc, StreamSearch *s) {
  s->in_media = true;
  s->media_address.clear();
  s->port.clear();
  s->media_found = false;
  bool takes_port;
  if (is_stream_kind(s->kind)) {
    takes_port = s->kind == PEMU_SDP_STREAM_CONTROL || doc->media_type == PEMU_SDP_MEDIA_APPLICATION ||
                 doc->media_type == PEMU_SDP_MEDIA_OTHER;
  } else {
    takes_port = doc->media_type == s->kind;
  }
  s->wanted_media = !is_stream_kind(s->kind) && takes_port;
  Span port;
  if (takes_port && media_port(doc, &port)) s->port.assign(port.begin, port.size());
}

Step on_attribute(pemu_sdp_document *doc, StreamSearch *s) {
  if (s->kind == PEMU_SDP_STREAM_CONTROL) {
    if (!pemu_sdp_attribute_is(doc, "control") || !attribute_value(doc).equals(s->control)) return Step::kGoOn;
    return s->media_address.empty() && s->session_address.empty() ? Step::kFailed : Step::kFound;
  }
  uint32_t number = 0;
  if (!is_stream_kind(s->kind) || !stream_number(doc, s->kind, &number)) return Step::kGoOn;
  if (s->in_media) {
    s->media_found = true;
    s->media_number = number;
  } else {
    s->session_found = true;
    s->session_number = number;
  }
  return Step::kGoOn;
}

bool numbered_stream_complete(const StreamSearch &s) {
  return (s.media_found || s.session_found) && !s.media_address.empty() && !s.port.empty();
}

int report_stream(const StreamSearch &s, char *address, size_t address_size, char *port, size_t port_size,
                  void *value) {
  const std::string &chosen = s.media_address.empty() ? s.session_address : s.media_address;
  const size_t room = address_size < PEMU_SDP_ADDRESS_SIZE ? address_size : PEMU_SDP_ADDRESS_SIZE;
  if (!copy_whole({chosen.data(), chosen.data() + chosen.size()}, address, room)) return PEMU_ERR_TOO_BIG;
  if (port) {
    if (!copy_whole({s.port.data(), s.port.data() + s.port.size()}, port, port_size)) {
      address[0] = '\0';
      return PEMU_ERR_TOO_BIG;
    }
  }
  if (value && s.kind >= PEMU_SDP_STREAM_STKM && s.kind <= PEMU_SDP_STREAM_FLUTE)
    *static_cast<uint32_t *>(value) = s.media_found ? s.media_number : s.session_number;
  return PEMU_OK;
}

Step search_line(pemu_sdp_document *doc, StreamSearch *s) {
  switch (doc->line_type) {
    case PEMU_SDP_LINE_CONNECTION:
      if (!doc->value) return Step::kFailed;
      return on_connection(doc, s);
    case PEMU_SDP_LINE_MEDIA:
      if (!doc->value) return Step::kGoOn;
      if (media_type_section_complete(*s)) return Step::kFound;
      on_media(doc, s);
      return Step::kGoOn;
    case PEMU_SDP_LINE_ATTRIBUTE:
      if (!doc->value) return Step::kGoOn;
      return on_attribute(doc, s);
    default:
      return Step::kGoOn;
  }
}

}  // namespace

extern "C" {

PEMU_API int pemu_sdp_load_file(pemu_sdp_document *doc, const char *path) {
  if (!doc) return PEMU_ERR_BAD_ARGS;
  std::memset(doc, 0, sizeof *doc);
  if (!path) return PEMU_ERR_FAIL;
  if (pemu_file_map(&doc->file, path, 0) != PEMU_OK) {
    std::memset(doc, 0, sizeof *doc);
    return PEMU_ERR_MAP;
  }
  doc->mapped = 1;
  doc->text = static_cast<const char *>(doc->file.view);
  doc->text_length = doc->file.mapping_length;
  doc->text_end = doc->text + doc->text_length;
  clear_line(doc);
  return PEMU_OK;
}

PEMU_API int pemu_sdp_load_string(pemu_sdp_document *doc, const char *text, size_t length) {
  if (!doc || (!text && length)) return PEMU_ERR_BAD_ARGS;
  std::memset(doc, 0, sizeof *doc);
  doc->text = text ? text : "";
  doc->text_length = length;
  doc->text_end = doc->text + length;
  clear_line(doc);
  return PEMU_OK;
}

PEMU_API int pemu_sdp_release_document(pemu_sdp_document *doc) {
  if (!doc) return PEMU_ERR_BAD_ARGS;
  int result = PEMU_OK;
  if (doc->mapped && pemu_file_unmap(&doc->file) != PEMU_OK) result = PEMU_ERR_FAIL;
  std::memset(doc, 0, sizeof *doc);
  return result;
}

PEMU_API int pemu_sdp_rewind(pemu_sdp_document *doc) {
  if (!doc) return PEMU_ERR_BAD_ARGS;
  clear_line(doc);
  doc->cursor = nullptr;
  return PEMU_OK;
}

PEMU_API int pemu_sdp_descriptor_next(pemu_sdp_document *doc) {
  if (!doc || !doc->text) return PEMU_ERR_NO_ROW;
  const char *const end = doc->text_end;
  const char *p = doc->text;
  if (doc->line) {
    const char *from = doc->line_end;
    const char *feed = static_cast<const char *>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    if (!feed) return PEMU_ERR_NO_ROW;
    p = feed + 1;
  }
  if (p >= end) return PEMU_ERR_NO_ROW;
  clear_line(doc);
  doc->line = p;
  const char *q = p;
  while (q < end && *q != '\r' && *q != '\n') ++q;
  doc->line_end = q;
  doc->cursor = q;
  doc->line_type = q > p ? line_type_of(*p) : static_cast<uint32_t>(PEMU_SDP_LINE_OTHER);
  split_line(doc);
  return PEMU_OK;
}

PEMU_API int pemu_sdp_get_descriptor_value(pemu_sdp_document *doc, char *buffer, size_t size) {
  if (!doc || !doc->line || !doc->value) return PEMU_ERR_FAIL;
  return copy_cut(line_value(doc), buffer, size) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_sdp_attribute_is(pemu_sdp_document *doc, const char *name) {
  if (!current_line_is(doc, PEMU_SDP_LINE_ATTRIBUTE)) return 0;
  return Span{doc->field, doc->field_end}.equals(name) ? 1 : 0;
}

PEMU_API int pemu_sdp_attribute_get_value(pemu_sdp_document *doc, char *buffer, size_t size) {
  if (!current_line_is(doc, PEMU_SDP_LINE_ATTRIBUTE)) return PEMU_ERR_FAIL;
  return copy_cut(attribute_value(doc), buffer, size) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_sdp_attribute_get_rtpmap_info(pemu_sdp_document *doc, uint32_t *payload_type, char *name,
                                                size_t size, uint32_t *clock_rate) {
  if (!pemu_sdp_attribute_is(doc, "rtpmap")) return PEMU_ERR_FAIL;
  const Span value = attribute_value(doc);
  Span type, encoding;
  if (!nth_field(value.begin, value.end, 0, Separators::kBlanks, &type) ||
      !nth_field(value.begin, value.end, 1, Separators::kBlanks, &encoding))
    return PEMU_ERR_FAIL;
  const char *slash = static_cast<const char *>(std::memchr(encoding.begin, '/', encoding.size()));
  if (!slash) return PEMU_ERR_FAIL;
  const Span encoding_name{encoding.begin, slash};
  Span rate{slash + 1, slash + 1};
  while (rate.end < encoding.end && *rate.end != '/') ++rate.end;
  if (type.size() > kMaxRtpmapField || encoding_name.size() > kMaxRtpmapField || rate.size() > kMaxRtpmapField ||
      encoding_name.empty())
    return PEMU_ERR_FAIL;
  uint32_t type_number = 0, rate_number = 0;
  if (!parse_u32(type, &type_number) || !parse_u32(rate, &rate_number)) return PEMU_ERR_FAIL;
  if (name && !copy_cut(encoding_name, name, size)) return PEMU_ERR_FAIL;
  if (payload_type) *payload_type = type_number;
  if (clock_rate) *clock_rate = rate_number;
  return PEMU_OK;
}

PEMU_API int pemu_sdp_connection_get_dst_addr(pemu_sdp_document *doc, char *buffer, size_t size) {
  Span address;
  if (!connection_address(doc, &address)) return PEMU_ERR_FAIL;
  return copy_cut(address, buffer, size) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_sdp_media_get_port(pemu_sdp_document *doc, char *buffer, size_t size) {
  Span port;
  if (!media_port(doc, &port)) return PEMU_ERR_FAIL;
  return copy_whole(port, buffer, size) ? PEMU_OK : PEMU_ERR_TOO_BIG;
}

PEMU_API int pemu_sdp_get_session_id(pemu_sdp_document *doc, char **id) {
  if (!id || !current_line_is(doc, PEMU_SDP_LINE_ORIGIN)) return PEMU_ERR_FAIL;
  static const size_t kParts[] = {0, 1, 3, 4, 5};  // all but the session version
  Span fields[5];
  size_t total = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (!nth_field(doc->value, doc->line_end, kParts[i], Separators::kBlanksAndSemicolons, &fields[i]))
      return PEMU_ERR_FAIL;
    total += fields[i].size();
  }
  char *text = static_cast<char *>(pemu_mem_calloc(total + 1));
  if (!text) return PEMU_ERR_FAIL;
  char *out = text;
  for (const Span &field : fields) {
    std::memcpy(out, field.begin, field.size());
    out += field.size();
  }
  *id = text;
  return PEMU_OK;
}

PEMU_API int pemu_sdp_get_session_version(pemu_sdp_document *doc, char *buffer, size_t size) {
  Span version;
  if (!current_line_is(doc, PEMU_SDP_LINE_ORIGIN) ||
      !nth_field(doc->value, doc->line_end, 2, Separators::kBlanksAndSemicolons, &version))
    return PEMU_ERR_FAIL;
  return copy_cut(version, buffer, size) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_sdp_get_times(pemu_sdp_document *doc, uint32_t *start, uint32_t *stop) {
  if (!current_line_is(doc, PEMU_SDP_LINE_TIMING)) return PEMU_ERR_FAIL;
  uint32_t converted[2];
  for (size_t i = 0; i < 2; ++i) {
    Span field;
    uint64_t ntp = 0;
    if (!nth_field(doc->value, doc->line_end, i, Separators::kBlanksAndSemicolons, &field) ||
        field.size() > kMaxTimeDigits || !parse_decimal(field, &ntp))
      return PEMU_ERR_FAIL;
    if (ntp == 0) {
      converted[i] = 0;
      continue;
    }
    // Before 1970 or after 2106 cannot be given in 32-bit seconds.
    if (ntp < kNtpToUnixSeconds || ntp - kNtpToUnixSeconds > UINT32_MAX) return PEMU_ERR_FAIL;
    converted[i] = static_cast<uint32_t>(ntp - kNtpToUnixSeconds);
  }
  if (start) *start = converted[0];
  if (stop) *stop = converted[1];
  return PEMU_OK;
}

PEMU_API int pemu_sdp_typed_time(const char *text, size_t length, uint32_t *seconds) {
  if (!text || length == 0 || !seconds) return PEMU_ERR_FAIL;
  Span digits{text, text + length};
  uint64_t unit = 1;
  switch (text[length - 1]) {
    case 'd': unit = 86400; --digits.end; break;
    case 'h': unit = 3600; --digits.end; break;
    case 'm': unit = 60; --digits.end; break;
    default: break;
  }
  uint64_t number = 0;
  if (!parse_decimal(digits, &number) || number > UINT32_MAX || number * unit > UINT32_MAX) return PEMU_ERR_FAIL;
  *seconds = static_cast<uint32_t>(number * unit);
  return PEMU_OK;
}

PEMU_API int pemu_sdp_get_repeat(pemu_sdp_document *doc, uint32_t *interval, uint32_t *duration,
                                 uint32_t **offsets, uint32_t *count) {
  if (!current_line_is(doc, PEMU_SDP_LINE_REPEAT) || !interval || !duration || !offsets || !count)
    return PEMU_ERR_FAIL;
  const size_t fields = count_fields(doc->value, doc->line_end, Separators::kBlanksAndSemicolons);
  if (fields < 3) return PEMU_ERR_FAIL;
  uint32_t *times = static_cast<uint32_t *>(pemu_mem_calloc(fields * sizeof(uint32_t)));
  if (!times) return PEMU_ERR_FAIL;
  FieldReader reader(doc->value, doc->line_end, Separators::kBlanksAndSemicolons);
  Span field;
  for (size_t i = 0; i < fields && reader.next(&field); ++i) {
    if (pemu_sdp_typed_time(field.begin, field.size(), &times[i]) != PEMU_OK) {
      pemu_mem_free(times);
      return PEMU_ERR_FAIL;
    }
  }
  uint32_t *list = static_cast<uint32_t *>(pemu_mem_calloc((fields - 2) * sizeof(uint32_t)));
  if (!list) {
    pemu_mem_free(times);
    return PEMU_ERR_FAIL;
  }
  std::memcpy(list, times + 2, (fields - 2) * sizeof(uint32_t));
  *interval = times[0];
  *duration = times[1];
  *offsets = list;
  *count = static_cast<uint32_t>(fields - 2);
  pemu_mem_free(times);
  return PEMU_OK;
}

PEMU_API int pemu_sdp_get_media_info(pemu_sdp_document *doc, uint32_t kind, char *address,
                                     size_t address_size, char *port, size_t port_size, void *value) {
  if (!doc || !address || address_size == 0 || kind == 0 || kind > PEMU_SDP_STREAM_CONTROL ||
      (kind > PEMU_SDP_MEDIA_DATA && kind < PEMU_SDP_STREAM_STKM))
    return PEMU_ERR_ARGUMENT;
  if (kind == PEMU_SDP_STREAM_CONTROL && !value) return PEMU_ERR_ARGUMENT;
  address[0] = '\0';
  if (port && port_size) port[0] = '\0';
  if (value && kind >= PEMU_SDP_STREAM_STKM && kind <= PEMU_SDP_STREAM_FLUTE) *static_cast<uint32_t *>(value) = 0;

  StreamSearch search;
  search.kind = kind;
  if (kind == PEMU_SDP_STREAM_CONTROL) search.control = static_cast<const char *>(value);
  pemu_sdp_rewind(doc);
  int result = PEMU_ERR_FAIL;
  for (;;) {
    if (pemu_sdp_descriptor_next(doc) != PEMU_OK) {
      if (media_type_section_complete(search)) result = report_stream(search, address, address_size, port, port_size, value);
      break;
    }
    const Step step = search_line(doc, &search);
    if (step == Step::kFailed) break;
    if (step == Step::kFound ||
        (kind >= PEMU_SDP_STREAM_STKM && kind <= PEMU_SDP_STREAM_FLUTE && numbered_stream_complete(search))) {
      result = report_stream(search, address, address_size, port, port_size, value);
      break;
    }
  }
  pemu_sdp_rewind(doc);
  return result;
}

}  // extern "C"
