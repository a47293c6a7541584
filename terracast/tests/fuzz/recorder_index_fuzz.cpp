// "recordings.index" as any bytes: the reader takes every line without
// harm, and what it read is written back so that it reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "layers/recorder_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const recorder_index::Index first = recorder_index::parse(text);
  std::string written = recorder_index::formatNext(first.next);
  for (const recorder_index::Entry &entry : first.entries) written += recorder_index::formatEntry(entry);
  const recorder_index::Index second = recorder_index::parse(written);
  if (second.next != first.next || !(second.entries == first.entries)) __builtin_trap();
  return 0;
}
