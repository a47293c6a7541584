// A live stream's guide from a server. Every read programme keeps the texts
// as written, and an accepted answer has at least one programme.
#include "guide_document.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<GuideEntry> entries;
  const bool read = readGuideEntries(text, &entries);
  if (read == entries.empty()) std::abort();
  for (const GuideEntry &entry : entries)
    if (entry.start.empty() && entry.startSeconds != 0) std::abort();
  return 0;
}
