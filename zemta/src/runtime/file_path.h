// Path texts as the file layer hands them to the system.
#ifndef ZEMTA_RUNTIME_FILE_PATH_H
#define ZEMTA_RUNTIME_FILE_PATH_H

#include <cstddef>
#include <string>
#include <vector>

namespace zemta {

// The path with every "\\" turned into "/"; false for a null, empty or
// too long path.
bool system_path(const char *path, std::string &out);

// The path repaired in path mode (pemu_file_legalize_filename); false for a
// null, empty or too long path. A path inside one of the given directories
// keeps that directory as given; only the part below it is repaired.
bool repaired_path(const char *path, std::string &out);

// Repairs the first length bytes of path in place, as repaired_path does.
void repair_path_in_place(char *path, size_t length);

// The directories the user named (the data and library folders): their
// names are the user's own and never repaired. Replaces the earlier ones.
void set_given_directories(const std::vector<std::string> &directories);

}  // namespace zemta

#endif
