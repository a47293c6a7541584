// The plug-in's reception locations: which files it reads, the names it
// offers and their order.
#include <algorithm>
#include <cstring>

#include "bc_location.h"
#include "broadcast_plugin_impl.h"
#include "zemta/pemu_file.h"

namespace {

// The length test comes first, so the pointer to the last four characters cannot fall before the
// start of a short name. The match is case-sensitive: oslo.XML is refused.
bool isLocationFile(const pemu_file_directory &entry) {
  const size_t length = std::strlen(entry.name);
  return entry.type == PEMU_FILE_TYPE_FILE && length >= 4 && std::strcmp(entry.name + length - 4, ".xml") == 0;
}

}  // namespace

std::vector<std::string> BroadcastPluginImpl::loadLocationFiles() {
  const std::string directory = Vimbal::getInstance()->getProperty("system.library_directory") + "/locations/";
  std::vector<std::string> names;
  pemu_file_directory listing;
  std::memset(&listing, 0, sizeof(listing));
  while (pemu_file_directory_read(directory.c_str(), &listing) == 0)
    if (isLocationFile(listing)) names.push_back(listing.name);
  pemu_file_directory_close(&listing);
  // Listing order differs between file systems; byte order does not.
  std::sort(names.begin(), names.end());

  std::vector<std::string> paths;
  for (const std::string &name : names) {
    char path[PEMU_FILE_PATH_MAX + 1];
    // A path cut short would name another file.
    if (pemu_file_path_join(path, sizeof(path), directory.c_str(), name.c_str(), static_cast<char *>(nullptr)) != 0)
      continue;
    pemu_file_legalize_filename(path, sizeof(path), 1);
    // Tests the bare name, not the path. Each match goes to the very front, so fullscan_a.xml and
    // fullscan_b.xml end up with b before a, and the other files follow in sorted order.
    if (name.compare(0, 8, "fullscan") == 0)
      paths.insert(paths.begin(), path);
    else
      paths.push_back(path);
  }
  return paths;
}

// Every location joins the list, but a name found in several files is offered once. Its icon is
// overwritten each time, so the file read last decides it.
void BroadcastPluginImpl::addLocationsFromFile(const std::string &path) {
  for (BCLocation *location : locationParser.parseLocations(path)) {
    locations.push_back(location);
    // Asked before the assignment below, which creates the map entry; after it every name would
    // look known.
    const bool known = locationIcons.count(location->name) != 0;
    locationIcons[location->name] = location->icon;
    if (!known) locationNames.push_back(location->name);
  }
}

bool BroadcastPluginImpl::compareLocationNames(const std::string &a, const std::string &b) {
  if (a == "Full Scan") return true;
  if (b == "Full Scan") return false;
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // As signed values, UTF-8 bytes above 0x7F are negative: a name starting with 0xC3 (-61) sorts
    // before one starting with "a" (97). Only A to Z are folded.
    signed char left = static_cast<signed char>(a[i]);
    signed char right = static_cast<signed char>(b[i]);
    if (left >= 'A' && left <= 'Z') left = static_cast<signed char>(left - 'A' + 'a');
    if (right >= 'A' && right <= 'Z') right = static_cast<signed char>(right - 'A' + 'a');
    if (left != right) return left < right;
  }
  // Equal over the common length, so the shorter name goes first: Bern before Bernau.
  return a.size() < b.size();
}
