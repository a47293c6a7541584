/*
 * Makes a uniquely named folder when constructed, moves files in and out of it as raw bytes, and
 * deletes the whole tree when destroyed.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchFolder::ScratchFolder() {
  namespace fs = std::filesystem;
  const char *base = std::getenv("ZEMTA_TEST_TMP");
  // A variable that is set but empty counts as unset.
  fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(parent);
  std::string pattern = (parent / "vimbal-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer.
  if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // With an error_code a failed removal cannot throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ScratchFolder::write(const std::string &relative, const std::string &text) const {
  const std::filesystem::path file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ScratchFolder::read(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
