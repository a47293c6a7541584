// File delivery tables come from the broadcast: the reader must stay inside
// the text whatever it holds.
#include <cstddef>
#include <cstdint>

#include "zemta/pemu_xml.h"

namespace {

// Calls the readers on the current element in a fixed order and ignores what they return. The
// order matters for coverage, because the attribute calls work from a position held in doc.
void read_element(pemu_xml_document *doc) {
  char buffer[64];
  pemu_xml_element_get_name(doc, buffer, sizeof buffer);
  pemu_xml_element_is(doc, "File");
  int32_t depth = 0;
  pemu_xml_element_peek(doc, &depth);
  const char *start = nullptr;
  const char *end = nullptr;
  pemu_xml_element_outside(doc, &start, &end);
  size_t length = 0;
  pemu_xml_element_get_value_length(doc, &length);
  pemu_xml_element_get_value(doc, buffer, sizeof buffer);
  // Repeats the read with room for only four bytes, to reach the handling of values that do not
  // fit.
  pemu_xml_element_get_value(doc, buffer, 4);
  // The cap bounds the time spent on an element with very many attributes.
  for (int i = 0; i < 64 && pemu_xml_element_attribute_next(doc) == 0; ++i) {
    pemu_xml_element_get_attribute_name(doc, buffer, sizeof buffer);
    pemu_xml_element_get_attribute_value(doc, buffer, sizeof buffer);
    uint32_t number = 0;
    pemu_xml_element_get_attribute_value_uint32(doc, &number);
    pemu_xml_element_attribute_value_is_true(doc);
    pemu_xml_element_attribute_value_is(doc, "gzip");
  }
  if (pemu_xml_element_attribute_find(doc, "TOI") == 0) pemu_xml_element_attribute_is(doc, "TOI");
  static const char *const names[] = {"Content-Location", "TOI", "Content-Length", "Content-Encoding"};
  // One row per entry of names; the count of 4 passed below must match both arrays.
  char values[4][PEMU_XML_ATTRIBUTE_VALUE_SIZE];
  pemu_xml_element_get_attributes(doc, names, values, 4);
  pemu_xml_element_attribute_find(doc, "x");
  pemu_xml_element_collect_attributes(doc, names, values, 1, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pemu_xml_document doc{};
  pemu_xml_load_string(&doc, reinterpret_cast<const char *>(data), size);
  // The first pass visits elements one after another, with a cap that keeps a single input from
  // running for long.
  for (int i = 0; i < 4096 && pemu_xml_element_next(&doc) == 0; ++i) read_element(&doc);

  // The first pass has moved the position forward, so the search for File elements has to start
  // again from the beginning.
  pemu_xml_rewind(&doc);
  for (int i = 0; i < 1024 && pemu_xml_element_find_next(&doc, "File") == 0; ++i) {
    read_element(&doc);
    // Leaves the whole element before the next search; when its end cannot be found, the pass
    // stops.
    if (pemu_xml_element_step_over(&doc) != 0) break;
  }
  return 0;
}
