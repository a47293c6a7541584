// XML pull reader. Every scan is bounded by the end of the text: the text
// may be a mapped file or a caller's buffer without a terminator.
#include "zemta/pemu_xml.h"

#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char *skip_blanks(const char *p, const char *end) {
  while (p < end && is_blank(*p)) ++p;
  return p;
}

const char *find_byte(const char *p, const char *end, char c) {
  if (p >= end) return nullptr;
  return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// First occurrence of the literal `what` in [p, end); null when absent.
const char *find_text(const char *p, const char *end, const char *what) {
  const size_t n = std::strlen(what);
  while (p && end - p >= static_cast<std::ptrdiff_t>(n)) {
    p = find_byte(p, end - n + 1, what[0]);
    if (!p) return nullptr;
    if (std::memcmp(p, what, n) == 0) return p;
    ++p;
  }
  return nullptr;
}

bool starts_with(const char *p, const char *end, const char *what) {
  const size_t n = std::strlen(what);
  return end - p >= static_cast<std::ptrdiff_t>(n) && std::memcmp(p, what, n) == 0;
}

bool span_equals(const char *begin, const char *end, const char *text) {
  if (!begin || !text) return false;
  const size_t n = static_cast<size_t>(end - begin);
  return std::strlen(text) == n && std::memcmp(begin, text, n) == 0;
}

bool is_name_end(char c) { return is_blank(c) || c == '/' || c == '>'; }

// From inside a start tag, skips to just past its ">", stepping over quoted
// values so that a ">" or "/>" inside a value does not end the tag. Null
// when the text ends first.
const char *skip_start_tag_rest(const char *p, const char *end, bool *empty) {
  char previous = 0;
  while (p < end) {
    const char c = *p;
    if (c == '"' || c == '\'') {
      p = find_byte(p + 1, end, c);
      if (!p) return nullptr;
      previous = c;
    } else if (c == '>') {
      *empty = previous == '/';
      return p + 1;
    } else {
      previous = c;
    }
    ++p;
  }
  return nullptr;
}

// Skips "<!...>" markup that is neither a comment nor CDATA (such as a
// document type declaration with an internal subset); p is on the "<".
const char *skip_declaration(const char *p, const char *end) {
  int brackets = 0;
  for (p += 2; p < end; ++p) {
    const char c = *p;
    if (c == '"' || c == '\'') {
      p = find_byte(p + 1, end, c);
      if (!p) return nullptr;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return p + 1;
    }
  }
  return nullptr;
}

// Skips markup that begins with "<?" or "<!" at p; null when it runs past
// the end of the text.
const char *skip_special_markup(const char *p, const char *end) {
  if (p[1] == '?') {
    const char *q = find_text(p + 2, end, "?>");
    return q ? q + 2 : nullptr;
  }
  if (starts_with(p, end, "<!--")) {
    const char *q = find_text(p + 4, end, "-->");
    return q ? q + 3 : nullptr;
  }
  if (starts_with(p, end, "<![CDATA[")) {
    const char *q = find_text(p + 9, end, "]]>");
    return q ? q + 3 : nullptr;
  }
  return skip_declaration(p, end);
}

const char *element_name_end_from(const char *p, const char *end) {
  while (p < end && !is_name_end(*p)) ++p;
  return p;
}

void clear_attribute(pemu_xml_document *doc) {
  doc->attribute_name = doc->attribute_name_end = nullptr;
  doc->attribute_value = doc->attribute_value_end = nullptr;
}

void clear_value(pemu_xml_document *doc) {
  doc->value = doc->value_end = nullptr;
  doc->cdata = doc->cdata_end = nullptr;
  doc->value_known = 0;
}

void clear_positions(pemu_xml_document *doc) {
  doc->search = doc->cursor = nullptr;
  doc->element_name = doc->element_name_end = nullptr;
  doc->element_tag = nullptr;
  doc->in_start_tag = 0;
  doc->depth = 0;
  clear_attribute(doc);
  clear_value(doc);
}

int next_element(pemu_xml_document *doc) {
  if (!doc->text) return PEMU_ERR_FAIL;
  const char *const end = doc->text_end;
  const char *p = doc->cursor ? doc->cursor : doc->text;
  int32_t depth = doc->depth;
  if (doc->in_start_tag) {
    bool empty = false;
    p = skip_start_tag_rest(p, end, &empty);
    if (!p) return PEMU_ERR_FAIL;
    if (empty) --depth;
  }
  for (;;) {
    p = find_byte(p, end, '<');
    if (!p || end - p < 2) return PEMU_ERR_FAIL;
    const char c = p[1];
    if (c == '/') {
      --depth;
      p = find_byte(p + 2, end, '>');
      if (!p) return PEMU_ERR_FAIL;
      ++p;
    } else if (c == '?' || c == '!') {
      p = skip_special_markup(p, end);
      if (!p) return PEMU_ERR_FAIL;
    } else {
      break;
    }
  }
  doc->search = doc->cursor ? doc->cursor : doc->text;
  doc->element_tag = p;
  doc->element_name = skip_blanks(p + 1, end);
  doc->element_name_end = element_name_end_from(doc->element_name, end);
  doc->cursor = doc->element_name_end;
  doc->in_start_tag = 1;
  doc->depth = depth + 1;
  clear_attribute(doc);
  clear_value(doc);
  return PEMU_OK;
}

const char *local_name(const char *begin, const char *end) {
  const char *colon = find_byte(begin, end, ':');
  return colon ? colon + 1 : begin;
}

int copy_span(const char *begin, const char *end, char *buffer, size_t size) {
  if (!buffer || size == 0) return PEMU_ERR_TOO_BIG;
  const size_t n = static_cast<size_t>(end - begin);
  if (n >= size) {
    buffer[0] = '\0';
    return PEMU_ERR_TOO_BIG;
  }
  if (n) std::memcpy(buffer, begin, n);
  buffer[n] = '\0';
  return PEMU_OK;
}

int next_attribute(pemu_xml_document *doc) {
  if (!doc->in_start_tag || !doc->cursor) return PEMU_ERR_FAIL;
  const char *const end = doc->text_end;
  const char *p = skip_blanks(doc->cursor, end);
  if (p == end || *p == '/' || *p == '>') return PEMU_ERR_FAIL;
  const char *name = p;
  while (p < end && !is_name_end(*p) && *p != '=') ++p;
  const char *name_end = p;
  if (name_end == name) return PEMU_ERR_FAIL;
  p = skip_blanks(p, end);
  if (p == end || *p != '=') return PEMU_ERR_FAIL;
  p = skip_blanks(p + 1, end);
  if (p == end || (*p != '"' && *p != '\'')) return PEMU_ERR_FAIL;
  const char *value = p + 1;
  const char *value_end = find_byte(value, end, *p);
  if (!value_end) return PEMU_ERR_FAIL;
  doc->attribute_name = name;
  doc->attribute_name_end = name_end;
  doc->attribute_value = value;
  doc->attribute_value_end = value_end;
  doc->cursor = value_end + 1;
  return PEMU_OK;
}

// Finds the element's value on first request: the text up to an end tag
// that directly follows, or a CDATA section that comes first.
void find_value(pemu_xml_document *doc) {
  if (doc->value_known || !doc->in_start_tag) return;
  doc->value_known = 1;
  const char *const end = doc->text_end;
  bool empty = false;
  const char *content = skip_start_tag_rest(doc->element_name_end, end, &empty);
  if (!content || empty) return;
  const char *markup = find_byte(content, end, '<');
  if (!markup || end - markup < 2) return;
  if (starts_with(markup, end, "<![CDATA[")) {
    const char *cdata_end = find_text(markup + 9, end, "]]>");
    if (cdata_end) {
      doc->cdata = markup + 9;
      doc->cdata_end = cdata_end;
    }
  } else if (markup[1] == '/') {
    doc->value = content;
    doc->value_end = markup;
  }
}

size_t utf8_encode(uint32_t code, char *out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "&#...;" at p; the number of raw bytes it takes, or 0 when it is
// not a valid character reference. A reference is never shorter than its
// UTF-8 form, so decoding cannot outgrow the raw length.
size_t character_reference(const char *p, const char *end, uint32_t *code) {
  const char *q = p + 2;
  const bool hex = q < end && (*q == 'x' || *q == 'X');
  if (hex) ++q;
  const int base = hex ? 16 : 10;
  uint32_t value = 0;
  const char *digits = q;
  for (; q < end; ++q) {
    const int d = hex ? hex_digit(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
    if (d < 0) break;
    value = value * base + static_cast<uint32_t>(d);
    if (value > 0x10FFFF) return 0;
  }
  if (q == digits || q == end || *q != ';') return 0;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return static_cast<size_t>(q + 1 - p);
}

struct Entity {
  const char *name;
  size_t length;
  char replacement;
};

const Entity kEntities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'},
                            {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};

// Decodes [p, end) into out, which has room for end - p + 1 bytes.
void decode_into(const char *p, const char *end, char *out) {
  while (p < end) {
    const char *amp = find_byte(p, end, '&');
    const char *stop = amp ? amp : end;
    std::memcpy(out, p, static_cast<size_t>(stop - p));
    out += stop - p;
    p = stop;
    if (!amp) break;
    size_t taken = 0;
    for (const Entity &e : kEntities) {
      if (starts_with(p, end, e.name)) {
        *out++ = e.replacement;
        taken = e.length;
        break;
      }
    }
    uint32_t code = 0;
    if (!taken && end - p > 2 && p[1] == '#' && (taken = character_reference(p, end, &code)) != 0) {
      out += utf8_encode(code, out);
    }
    if (!taken) {
      *out++ = '&';
      taken = 1;
    }
    p += taken;
  }
  *out = '\0';
}

int copy_attribute_values(pemu_xml_document *doc, const char *const *names,
                          char (*values)[PEMU_XML_ATTRIBUTE_VALUE_SIZE], uint32_t first, uint32_t last) {
  while (next_attribute(doc) == PEMU_OK) {
    for (uint32_t i = first; i <= last; ++i) {
      if (!names[i] || !span_equals(doc->attribute_name, doc->attribute_name_end, names[i])) continue;
      copy_span(doc->attribute_value, doc->attribute_value_end, values[i], PEMU_XML_ATTRIBUTE_VALUE_SIZE);
    }
  }
  return PEMU_OK;
}

}  // namespace

extern "C" {

PEMU_API int pemu_xml_load_file(pemu_xml_document *doc, const char *path) {
  if (!doc || !path) return PEMU_ERR_MAP;
  std::memset(doc, 0, sizeof *doc);
  if (std::strlen(path) > PEMU_FILE_PATH_MAX) return PEMU_ERR_MAP;
  if (pemu_file_map(&doc->file, path, 0) != PEMU_OK) {
    std::memset(doc, 0, sizeof *doc);
    return PEMU_ERR_MAP;
  }
  doc->mapped = 1;
  std::strcpy(doc->path, path);
  doc->text = static_cast<const char *>(doc->file.view);
  doc->text_length = doc->file.mapping_length;
  doc->text_end = doc->text + doc->text_length;
  return PEMU_OK;
}

PEMU_API int pemu_xml_unload_file(pemu_xml_document *doc) {
  if (!doc) return PEMU_ERR_ARGUMENT;
  int result = PEMU_OK;
  if (doc->mapped && pemu_file_unmap(&doc->file) != PEMU_OK) result = PEMU_ERR_MAP;
  std::memset(doc, 0, sizeof *doc);
  return result;
}

PEMU_API int pemu_xml_load_string(pemu_xml_document *doc, const char *text, size_t length) {
  if (!doc || (!text && length)) return PEMU_ERR_ARGUMENT;
  std::memset(doc, 0, sizeof *doc);
  doc->text = text ? text : "";
  doc->text_length = length;
  doc->text_end = doc->text + length;
  return PEMU_OK;
}

PEMU_API int pemu_xml_rewind(pemu_xml_document *doc) {
  if (!doc) return PEMU_ERR_ARGUMENT;
  clear_positions(doc);
  return PEMU_OK;
}

PEMU_API int pemu_xml_element_next(pemu_xml_document *doc) {
  if (!doc) return PEMU_ERR_FAIL;
  return next_element(doc);
}

PEMU_API int pemu_xml_element_find_next(pemu_xml_document *doc, const char *name) {
  if (!doc || !name) return PEMU_ERR_FAIL;
  const pemu_xml_document saved = *doc;
  while (next_element(doc) == PEMU_OK) {
    if (pemu_xml_element_is(doc, name)) return PEMU_OK;
  }
  *doc = saved;
  return PEMU_ERR_FAIL;
}

PEMU_API int pemu_xml_element_step_over(pemu_xml_document *doc) {
  if (!doc || !doc->element_tag) return PEMU_ERR_FAIL;
  const pemu_xml_document saved = *doc;
  const int32_t depth = doc->depth;
  while (next_element(doc) == PEMU_OK) {
    if (doc->depth <= depth) return PEMU_OK;
  }
  *doc = saved;
  return PEMU_ERR_FAIL;
}

PEMU_API int pemu_xml_element_peek(pemu_xml_document *doc, int32_t *depth) {
  if (!doc) return PEMU_ERR_FAIL;
  pemu_xml_document copy = *doc;
  if (next_element(&copy) != PEMU_OK) return PEMU_ERR_FAIL;
  if (depth) *depth = copy.depth;
  return PEMU_OK;
}

PEMU_API int pemu_xml_element_outside(pemu_xml_document *doc, const char **start, const char **end_out) {
  if (start) *start = nullptr;
  if (end_out) *end_out = nullptr;
  if (!doc || !doc->element_tag) return PEMU_ERR_FAIL;
  const char *const end = doc->text_end;
  bool empty = false;
  const char *p = skip_start_tag_rest(doc->element_name_end, end, &empty);
  if (!p) return PEMU_ERR_NO_ROW;
  int32_t level = empty ? 0 : 1;
  while (level > 0) {
    p = find_byte(p, end, '<');
    if (!p || end - p < 2) return PEMU_ERR_NO_ROW;
    if (p[1] == '/') {
      const char *q = skip_blanks(element_name_end_from(skip_blanks(p + 2, end), end), end);
      if (q == end) return PEMU_ERR_NO_ROW;
      if (*q != '>') return PEMU_ERR_FAIL;
      p = q + 1;
      --level;
    } else if (p[1] == '?' || p[1] == '!') {
      p = skip_special_markup(p, end);
      if (!p) return PEMU_ERR_NO_ROW;
    } else {
      bool child_empty = false;
      p = skip_start_tag_rest(element_name_end_from(p + 1, end), end, &child_empty);
      if (!p) return PEMU_ERR_NO_ROW;
      if (!child_empty) ++level;
    }
  }
  if (start) *start = doc->element_tag;
  if (end_out) *end_out = p;
  return PEMU_OK;
}

PEMU_API int pemu_xml_element_is(pemu_xml_document *doc, const char *name) {
  if (!doc || !doc->element_name || !name) return 0;
  return span_equals(local_name(doc->element_name, doc->element_name_end), doc->element_name_end, name) ? 1
                                                                                                        : 0;
}

PEMU_API int pemu_xml_element_get_name(pemu_xml_document *doc, char *buffer, size_t size) {
  if (!doc || !doc->element_name) {
    if (buffer && size) buffer[0] = '\0';
    return PEMU_ERR_FAIL;
  }
  return copy_span(doc->element_name, doc->element_name_end, buffer, size);
}

PEMU_API int pemu_xml_element_attribute_next(pemu_xml_document *doc) {
  if (!doc) return PEMU_ERR_FAIL;
  return next_attribute(doc);
}

PEMU_API int pemu_xml_element_attribute_find(pemu_xml_document *doc, const char *name) {
  if (!doc || !name || !doc->in_start_tag) return PEMU_ERR_FAIL;
  doc->cursor = doc->element_name_end;
  int result = PEMU_ERR_FAIL;
  while (next_attribute(doc) == PEMU_OK) {
    if (span_equals(doc->attribute_name, doc->attribute_name_end, name)) {
      result = PEMU_OK;
      break;
    }
  }
  if (result != PEMU_OK) clear_attribute(doc);
  doc->cursor = doc->element_name_end;
  return result;
}

PEMU_API int pemu_xml_element_attribute_is(pemu_xml_document *doc, const char *name) {
  if (!doc) return 0;
  return span_equals(doc->attribute_name, doc->attribute_name_end, name) ? 1 : 0;
}

PEMU_API int pemu_xml_element_get_attribute_name(pemu_xml_document *doc, char *buffer, size_t size) {
  if (!doc || !doc->attribute_name) {
    if (buffer && size) buffer[0] = '\0';
    return PEMU_ERR_FAIL;
  }
  return copy_span(doc->attribute_name, doc->attribute_name_end, buffer, size);
}

PEMU_API int pemu_xml_element_get_attribute_value(pemu_xml_document *doc, char *buffer, size_t size) {
  if (!doc || !doc->attribute_value) {
    if (buffer && size) buffer[0] = '\0';
    return PEMU_ERR_FAIL;
  }
  return copy_span(doc->attribute_value, doc->attribute_value_end, buffer, size);
}

PEMU_API int pemu_xml_element_get_attribute_value_uint32(pemu_xml_document *doc, uint32_t *value) {
  if (!doc || !doc->attribute_value || !value) return PEMU_ERR_FAIL;
  const char *p = doc->attribute_value;
  const char *end = doc->attribute_value_end;
  if (end - p >= 11) return PEMU_ERR_FAIL;
  p = skip_blanks(p, end);
  uint64_t number = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) number = number * 10 + static_cast<uint64_t>(*p - '0');
  if (number > UINT32_MAX) return PEMU_ERR_FAIL;
  *value = static_cast<uint32_t>(number);
  return PEMU_OK;
}

PEMU_API int pemu_xml_element_attribute_value_is_true(pemu_xml_document *doc) {
  if (!doc || !doc->attribute_value) return 0;
  const char *p = doc->attribute_value;
  const char *end = doc->attribute_value_end;
  if (end - p >= 6) return 0;
  return (starts_with(p, end, "1") || starts_with(p, end, "true") || starts_with(p, end, "TRUE") ||
          starts_with(p, end, "True"))
             ? 1
             : 0;
}

PEMU_API int pemu_xml_element_attribute_value_is(pemu_xml_document *doc, const char *text) {
  if (!doc || !doc->attribute_value) return 0;
  return span_equals(doc->attribute_value, doc->attribute_value_end, text) ? 1 : 0;
}

PEMU_API int pemu_xml_element_get_value_length(pemu_xml_document *doc, size_t *length) {
  if (length) *length = 0;
  if (!doc || !length) return PEMU_ERR_FAIL;
  find_value(doc);
  if (doc->cdata) {
    *length = static_cast<size_t>(doc->cdata_end - doc->cdata);
  } else if (doc->value) {
    *length = static_cast<size_t>(doc->value_end - doc->value);
  } else {
    return PEMU_ERR_FAIL;
  }
  return PEMU_OK;
}

PEMU_API int pemu_xml_element_get_value(pemu_xml_document *doc, char *buffer, size_t size) {
  if (!buffer || size == 0) return PEMU_ERR_TOO_BIG;
  buffer[0] = '\0';
  if (!doc) return PEMU_ERR_FAIL;
  find_value(doc);
  if (doc->cdata) return copy_span(doc->cdata, doc->cdata_end, buffer, size);
  if (!doc->value) return PEMU_ERR_FAIL;
  return pemu_xml_decode_entities(doc->value, static_cast<size_t>(doc->value_end - doc->value), buffer, size);
}

PEMU_API int pemu_xml_element_get_attributes(pemu_xml_document *doc, const char *const *names,
                                             char (*values)[PEMU_XML_ATTRIBUTE_VALUE_SIZE],
                                             uint32_t count) {
  if (!doc || (count && (!names || !values))) return PEMU_ERR_ARGUMENT;
  if (count == 0) return PEMU_OK;
  for (uint32_t i = 0; i < count; ++i) values[i][0] = '\0';
  return copy_attribute_values(doc, names, values, 0, count - 1);
}

PEMU_API int pemu_xml_element_collect_attributes(pemu_xml_document *doc, const char *const *names,
                                                 char (*values)[PEMU_XML_ATTRIBUTE_VALUE_SIZE],
                                                 uint32_t first, uint32_t last) {
  if (!doc || !names || !values || first > last) return PEMU_ERR_ARGUMENT;
  return copy_attribute_values(doc, names, values, first, last);
}

PEMU_API int pemu_xml_decode_entities(const char *raw, size_t length, char *buffer, size_t size) {
  if (!buffer || size == 0) return PEMU_ERR_TOO_BIG;
  if (length >= size || (!raw && length)) {
    buffer[0] = '\0';
    return length >= size ? PEMU_ERR_TOO_BIG : PEMU_ERR_ARGUMENT;
  }
  if (!raw) {
    buffer[0] = '\0';
    return PEMU_OK;
  }
  decode_into(raw, raw + length, buffer);
  return PEMU_OK;
}

}  // extern "C"
