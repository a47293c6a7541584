// Read-only view of a whole file for the text readers.
#ifndef ZEMTA_FORMATS_MAPPED_TEXT_H
#define ZEMTA_FORMATS_MAPPED_TEXT_H

#include <cstddef>

namespace zemta {

struct MappedText {
  void *view;
  size_t size;
};

// Maps the file read-only; 0, or 1 when it cannot be opened or mapped.
// An empty file gives a null view of size 0.
int map_text(const char *path, MappedText *mapped);
// Releases the view; 0, or 1 when unmapping fails.
int unmap_text(MappedText *mapped);

}  // namespace zemta

#endif
