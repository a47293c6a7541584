// Location files: both passes of the reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bc_location.h"
#include "locations_xml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  LocationsXmlParser parser;
  for (BCLocation *location : parser.parseLocationsText(text, "fuzz.xml")) {
    // The same bytes serve as the location list and then as each location's frequency file; a
    // count above kMaxEntries traps, which the fuzzer reports as a crash.
    if (parser.loadFrequenciesText(location, text) && location->frequencies->count > LocationsXmlParser::kMaxEntries)
      __builtin_trap();
    delete location;
  }
  return 0;
}
