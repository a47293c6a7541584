// A fresh folder per test under ZEMTA_TEST_TMP (or the system's temporary
// folder), removed when the object goes.
#ifndef VIMBAL_TESTS_SCRATCH_FOLDER_H
#define VIMBAL_TESTS_SCRATCH_FOLDER_H

#include <string>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  const std::string &path() const { return root_; }
  std::string path(const std::string &relative) const { return root_ + "/" + relative; }

  // Writes text into the relative path, making its folders.
  void write(const std::string &relative, const std::string &text) const;
  static std::string read(const std::string &file);

 private:
  std::string root_;
};

#endif
