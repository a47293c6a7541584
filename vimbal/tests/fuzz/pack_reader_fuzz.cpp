// Unpacks arbitrary bytes as a pack file into a scratch folder and checks
// that nothing lands beside the output folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "vimbal/packer.h"

namespace fs = std::filesystem;

namespace {
const fs::path &scratch() {
  // Made once per process and shared by all inputs. mkdtemp writes the final name into the
  // pattern, so it needs a buffer of its own.
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "pack-fuzz-XXXXXX").string();
    if (::mkdtemp(&pattern[0]) == nullptr) abort();
    return fs::path(pattern);
  }();
  return made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fs::path root = scratch();
  // The output sits two levels below the root, so a name that climbs one level lands in "box" and
  // one that climbs two lands in the root. Both are checked below.
  const fs::path pack = root / "in.pack", out = root / "box" / "out";
  {
    std::ofstream file(pack, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  Packer packer;
  packer.unpack(pack.string(), out.string());
  for (const auto &entry : fs::directory_iterator(root))
    if (entry.path() != pack && entry.path() != root / "box") __builtin_trap();
  if (fs::exists(root / "box"))
    for (const auto &entry : fs::directory_iterator(root / "box"))
      if (entry.path() != out) __builtin_trap();
  std::error_code ignored;
  // The next input must start without leftovers, which would otherwise be mistaken for its own.
  fs::remove_all(root / "box", ignored);
  return 0;
}
