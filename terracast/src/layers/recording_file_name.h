// Names of recording files, made from service and programme names that
// come from the air.
#ifndef TERRACAST_LAYERS_RECORDING_FILE_NAME_H
#define TERRACAST_LAYERS_RECORDING_FILE_NAME_H

#include <cstddef>
#include <string>

namespace recording_file_name {

// Longest name part in bytes, cut on a whole UTF-8 character.
constexpr size_t kMaxNameBytes = 120;

// The name as one safe file name part: no folder separators, control or
// shell bytes, no leading dot or space, never empty.
std::string safePart(const std::string &name);

// True when path names an entry directly inside folder: one component, not
// "." or "..".
bool liesIn(const std::string &folder, const std::string &path);

}  // namespace recording_file_name

#endif
