// Path texts as the file layer hands them to the system.
#ifndef ZEMTA_RUNTIME_FILE_PATH_H
#define ZEMTA_RUNTIME_FILE_PATH_H

#include <string>

namespace zemta {

// The path with every "\\" turned into "/"; false for a null, empty or
// too long path.
bool system_path(const char *path, std::string &out);

// The path repaired in path mode (pemu_file_legalize_filename); false for a
// null, empty or too long path.
bool repaired_path(const char *path, std::string &out);

}  // namespace zemta

#endif
