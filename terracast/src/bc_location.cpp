/*
 * Keeps a reception location and owns its frequency list: the entries are freed before the list
 * that points to them, and the cleared pointer makes a repeated release harmless.
 */
#include "bc_location.h"

#include <utility>

BCLocation::BCLocation(std::string locationFile, std::string locationName, std::string locationIcon,
                       int locationType)
    : file(std::move(locationFile)),
      name(std::move(locationName)),
      icon(std::move(locationIcon)),
      type(locationType),
      frequencies(nullptr) {}

BCLocation::~BCLocation() { releaseFrequencies(); }

void BCLocation::releaseFrequencies() {
  if (frequencies == nullptr) return;
  pemu_mem_free(frequencies->entries);
  pemu_mem_free(frequencies);
  frequencies = nullptr;
}
