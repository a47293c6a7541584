// A library's symbols are read from its file before it is loaded: the reader
// must stay inside the image whatever its headers say, and find a name only
// where its whole text and end lie in the string table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zemta/pemu_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte picks the name's length, so names of every length meet
  // the string table's end.
  static const char kName[] = "pemu_init_with_a_longer_name";
  if (size < 1) return 0;
  char name[sizeof kName];
  const size_t length = data[0] % sizeof kName;
  std::memcpy(name, kName, length);
  name[length] = '\0';
  const int result = pemu_dl_image_offers(data + 1, size - 1, name);
  if (result < 0 || result > 2) abort();
  return 0;
}
