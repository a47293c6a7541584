// dtv-locations: writes the reception-location files of the broadcast
// plug-in from the installed scan tables.
//   dtv-locations TABLES_DIR OUTPUT_DIR
// writes OUTPUT_DIR/dvb-t.xml, dvb-c.xml and dvb-s.xml.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dtv_locations.h"

namespace {

// Writes beside the target and renames at the end, so a failed write leaves an existing file as it
// was. The inner block closes the stream before the rename.
bool writeFile(const std::string &path, const std::string &text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered output may fail only when it is flushed, so the result is checked here.
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Returns 2 for wrong usage, 1 when nothing was converted or a file cannot be written, and 0
// otherwise.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dtv-locations TABLES_DIR OUTPUT_DIR\n");
    return 2;
  }
  std::string error;
  const std::vector<dtvlocations::Location> locations = dtvlocations::convertTables(argv[1], &error);
  if (locations.empty()) {
    std::fprintf(stderr, "dtv-locations: %s\n", error.empty() ? "no locations found" : error.c_str());
    return 1;
  }
  const struct {
    const char *type;
    const char *file;
  } outputs[] = {{"DVB-T", "dvb-t.xml"}, {"DVB-C", "dvb-c.xml"}, {"DVB-S", "dvb-s.xml"}};
  // A type without locations still gets its file, with an empty list. Files written before a
  // failure stay in place.
  for (const auto &output : outputs) {
    std::vector<dtvlocations::Location> ofType;
    for (const auto &location : locations)
      if (location.type == output.type) ofType.push_back(location);
    const std::string path = std::string(argv[2]) + "/" + output.file;
    if (!writeFile(path, dtvlocations::locationsXml(ofType))) {
      std::fprintf(stderr, "dtv-locations: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("dtv-locations: %zu locations\n", locations.size());
  return 0;
}
