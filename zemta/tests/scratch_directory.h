// A fresh scratch directory per test, made the current directory for the
// test's duration and removed afterwards.
#ifndef ZEMTA_TESTS_SCRATCH_DIRECTORY_H
#define ZEMTA_TESTS_SCRATCH_DIRECTORY_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const char *base = std::getenv("ZEMTA_TEST_TMP");
    // An unset variable and an empty one both fall back to the system's temporary directory.
    fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(parent);
    // mkdtemp needs a writable buffer ending in six X characters and replaces them in place, so
    // pattern holds the real directory name afterwards.
    std::string pattern = (parent / "file-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
  }

  // Goes back to the previous directory before deleting, so the process does not keep a removed
  // working directory. The error_code overload makes remove_all report a failure there instead of
  // throwing, so a leftover file does not fail the test.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string path(const std::string &relative) const { return root_ + "/" + relative; }

 public:
  static void write_text(const std::string &file, const std::string &text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }

  static std::string read_text(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 protected:
  std::string root_;
  std::filesystem::path previous_;
};

#endif
