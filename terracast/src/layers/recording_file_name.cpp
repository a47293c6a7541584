/*
 * Turns a broadcast name into one usable file name part, and tells whether a path names a direct
 * entry of a folder by comparing strings, without asking the disk.
 */
#include "layers/recording_file_name.h"

#include "zemta/pemu_file.h"

namespace recording_file_name {

std::string safePart(const std::string &name) {
  std::string part = name.substr(0, name.find('\0'));
  // Control bytes, separators and shell bytes become "_".
  if (!part.empty()) pemu_file_legalize_filename(&part[0], static_cast<uint32_t>(part.size()), 0);
  const size_t first = part.find_first_not_of(". ");
  part = first == std::string::npos ? std::string() : part.substr(first);
  if (part.size() > kMaxNameBytes) {
    // With a two-byte character at bytes 119 and 120 the cut steps back from 120 to 119, and the
    // character goes whole.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
    part.resize(cut);
  }
  return part.empty() ? std::string("recording") : part;
}

bool liesIn(const std::string &folder, const std::string &path) {
  if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/')
    return false;
  const std::string entry = path.substr(folder.size() + 1);
  return entry.find('/') == std::string::npos && entry != "." && entry != "..";
}

}  // namespace recording_file_name
