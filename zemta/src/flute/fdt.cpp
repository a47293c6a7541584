// FDT-Instance reading. Attribute values are copied only when they fit
// their field; text values have their XML entities decoded.
#include "flute/fdt.h"

#include <cstring>

#include "zemta/pemu_xml.h"

namespace zemta {
namespace flute {
namespace {

// Decodes the current attribute's value into the field when it fits;
// false leaves the field as it was.
template <size_t N>
bool take_text(pemu_xml_document *doc, char (&field)[N]) {
  if (!doc->attribute_value) return false;
  char decoded[N];
  size_t raw = static_cast<size_t>(doc->attribute_value_end - doc->attribute_value);
  if (pemu_xml_decode_entities(doc->attribute_value, raw, decoded, N) != 0) return false;
  std::memcpy(field, decoded, N);
  return true;
}

// Leaves *value as it was when the value is not a 32-bit number.
bool take_number(pemu_xml_document *doc, uint32_t *value) {
  uint32_t number = 0;
  if (pemu_xml_element_get_attribute_value_uint32(doc, &number) != 0) return false;
  *value = number;
  return true;
}

// The field of one of the four FEC-OTI attributes, or null.
uint32_t *oti_field(pemu_xml_document *doc, FecOti *oti) {
  if (pemu_xml_element_attribute_is(doc, "FEC-OTI-FEC-Encoding-ID")) return &oti->encoding_id;
  if (pemu_xml_element_attribute_is(doc, "FEC-OTI-Encoding-Symbol-Length")) return &oti->symbol_length;
  if (pemu_xml_element_attribute_is(doc, "FEC-OTI-Maximum-Source-Block-Length")) return &oti->max_block_length;
  if (pemu_xml_element_attribute_is(doc, "FEC-OTI-Max-Number-of-Encoding-Symbols")) return &oti->max_symbols;
  return nullptr;
}

// An unreadable number reads as 0 on the instance and keeps the instance's
// default on a File.
void take_oti(pemu_xml_document *doc, FecOti *oti, bool zero_when_unreadable) {
  uint32_t *field = oti_field(doc, oti);
  if (field && !take_number(doc, field) && zero_when_unreadable) *field = 0;
}

void read_instance(pemu_xml_document *doc, FdtInstance *instance) {
  while (pemu_xml_element_attribute_next(doc) == 0) {
    if (pemu_xml_element_attribute_is(doc, "Complete")) {
      instance->complete = pemu_xml_element_attribute_value_is_true(doc) == 1;
    } else if (pemu_xml_element_attribute_is(doc, "FullFDT") || pemu_xml_element_attribute_is(doc, "ef:FullFDT")) {
      instance->full_fdt = pemu_xml_element_attribute_value_is_true(doc) == 1;
    } else if (pemu_xml_element_attribute_is(doc, "Content-Encoding")) {
      if (!take_text(doc, instance->content_encoding)) instance->content_encoding[0] = '\0';
    } else if (pemu_xml_element_attribute_is(doc, "Expires")) {
      if (!take_number(doc, &instance->expires)) instance->expires = 0;
    } else if (pemu_xml_element_attribute_is(doc, "Version-ID-Length")) {
      if (!take_number(doc, &instance->version_id_length)) instance->version_id_length = 0;
    } else {
      take_oti(doc, &instance->oti, true);
    }
  }
}

// False when the entry has no usable TOI.
bool read_file_entry(pemu_xml_document *doc, const FdtInstance &instance, FdtFile *file) {
  *file = FdtFile{};
  file->oti = instance.oti;
  bool has_toi = false;
  while (pemu_xml_element_attribute_next(doc) == 0) {
    if (pemu_xml_element_attribute_is(doc, "TOI")) {
      has_toi = take_number(doc, &file->toi);
      if (!has_toi) return false;
    } else if (pemu_xml_element_attribute_is(doc, "Content-Location")) {
      file->has_location = take_text(doc, file->content_location);
    } else if (pemu_xml_element_attribute_is(doc, "Content-Type")) {
      file->has_type = take_text(doc, file->content_type);
    } else if (pemu_xml_element_attribute_is(doc, "Content-Length")) {
      file->has_length = true;
      if (!take_number(doc, &file->content_length)) file->content_length = 0;
    } else if (pemu_xml_element_attribute_is(doc, "Content-Encoding")) {
      file->has_encoding = take_text(doc, file->content_encoding);
    } else {
      take_oti(doc, &file->oti, false);
    }
  }
  // TOI 0 is the FDT itself; no File entry may describe it.
  return has_toi && file->toi != 0;
}

}  // namespace

bool parse_fdt(const char *text, size_t length, FdtInstance *instance,
               const std::function<void(const FdtFile &)> &on_file) {
  *instance = FdtInstance{};
  pemu_xml_document doc{};
  if (!text || pemu_xml_load_string(&doc, text, length) != 0) return false;
  if (pemu_xml_element_find_next(&doc, "FDT-Instance") != 0) return false;
  read_instance(&doc, instance);
  FdtFile file;
  while (pemu_xml_element_next(&doc) == 0) {
    if (!pemu_xml_element_is(&doc, "File")) continue;
    if (read_file_entry(&doc, *instance, &file)) on_file(file);
  }
  return true;
}

}  // namespace flute
}  // namespace zemta
