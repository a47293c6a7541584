/*
 * Checks creating, listing, emptying and removing folders on the real file system. Each test works
 * in a scratch folder that is also the current directory, so relative names and path() lead to the
 * same place. What the pemu_file calls did is confirmed through std::filesystem, so an error in
 * the library cannot hide itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "scratch_directory.h"
#include "zemta/pemu_file.h"

namespace fs = std::filesystem;

namespace {

using DirectoryTest = ScratchDirectory;

// The zeroed record opens the folder on its first read and then hands out one entry per call,
// until 1 marks the end. The record keeps its handle at the end, so pemu_file_directory_close must
// follow. Collecting into a map makes the comparison independent of the order in which the system
// returns entries.
std::map<std::string, uint32_t> list(const char *path) {
  std::map<std::string, uint32_t> entries;
  pemu_file_directory directory{};
  while (pemu_file_directory_read(path, &directory) == 0) entries[directory.name] = directory.type;
  EXPECT_EQ(1, pemu_file_directory_read(path, &directory)) << "stays at the end";
  EXPECT_EQ(0, pemu_file_directory_close(&directory));
  EXPECT_EQ(nullptr, directory.handle);
  return entries;
}

TEST_F(DirectoryTest, PathCreateMakesEveryFolderUpToTheLastSlash) {
  // The path is repaired in place, so the argument must be writable. The part after the last slash
  // counts as a file name and is not created.
  char nested[] = "data/sub/file.dat";
  EXPECT_EQ(0, pemu_file_path_create(nested));
  EXPECT_TRUE(fs::is_directory("data/sub"));
  EXPECT_FALSE(fs::exists("data/sub/file.dat"));

  // Backslashes turn into slashes and the question mark into an underscore before any folder is
  // made. The closing backslash makes "c" a folder too.
  char backslashes[] = "a\\b?\\c\\";
  EXPECT_EQ(0, pemu_file_path_create(backslashes));
  EXPECT_STREQ("a/b_/c/", backslashes);
  EXPECT_TRUE(fs::is_directory("a/b_/c"));

  std::string absolute = path("abs/one/two/");
  EXPECT_EQ(0, pemu_file_path_create(&absolute[0]));
  EXPECT_TRUE(fs::is_directory("abs/one/two"));

  // No drives here: "C:" is a folder like any other and is created too.
  char drive[] = "C:/x/";
  EXPECT_EQ(0, pemu_file_path_create(drive));
  EXPECT_TRUE(fs::is_directory("C:/x"));

  // Folders that already exist are no error, so callers can run this before every write.
  char again[] = "data/sub/";
  EXPECT_EQ(0, pemu_file_path_create(again));

  // A plain file where a folder is needed stops the walk with 1.
  write_text("blocker", "a file in the way");
  char blocked[] = "blocker/x/";
  EXPECT_EQ(1, pemu_file_path_create(blocked));
  EXPECT_EQ(PEMU_ERR_ARGUMENT, pemu_file_path_create(nullptr));
}

// Only one level is made, so a missing parent gives 1, unlike pemu_file_path_create. An existing
// folder counts as success, but an existing file of that name does not. Removing demands an empty
// folder.
TEST_F(DirectoryTest, DirectoryCreateAndRemove) {
  EXPECT_EQ(0, pemu_file_directory_create("one"));
  EXPECT_EQ(0, pemu_file_directory_create("one"));
  EXPECT_EQ(1, pemu_file_directory_create("missing/two"));
  write_text("file", "x");
  EXPECT_EQ(1, pemu_file_directory_create("file"));

  write_text("one/inside", "x");
  EXPECT_EQ(1, pemu_file_directory_remove("one"));
  fs::remove("one/inside");
  EXPECT_EQ(0, pemu_file_directory_remove("one"));
  EXPECT_FALSE(fs::exists("one"));
  EXPECT_EQ(1, pemu_file_directory_remove("one"));
}

TEST_F(DirectoryTest, ReadListsDirectoriesAndFiles) {
  fs::create_directory("dir");
  fs::create_directory("dir/sub");
  write_text("dir/a.dat", "a");
  write_text("dir/caf\xc3\xa9.dat", "b");
  // A relative link target is resolved from the folder that holds the link, so "a.dat" means
  // dir/a.dat.
  fs::create_symlink("a.dat", "dir/link.dat");
  fs::create_symlink("sub", "dir/link_dir");
  fs::create_symlink("nowhere", "dir/dangling");
  ASSERT_EQ(0, ::mkfifo("dir/fifo", 0600));

  // Type 1 is a folder and 2 a file. Links are reported as what they point to, while the dangling
  // link and the fifo are left out, being neither.
  std::map<std::string, uint32_t> expected = {
      {".", 1}, {"..", 1}, {"sub", 1}, {"a.dat", 2}, {"caf\xc3\xa9.dat", 2}, {"link.dat", 2}, {"link_dir", 1},
  };
  EXPECT_EQ(expected, list("dir"));
  EXPECT_EQ(expected, list(path("dir").c_str()));
}

// A failed first read must leave the handle null, so that closing the record afterwards does
// nothing and still returns 0.
TEST_F(DirectoryTest, ReadOfMissingDirectory) {
  pemu_file_directory directory{};
  EXPECT_EQ(1, pemu_file_directory_read("missing", &directory));
  EXPECT_EQ(nullptr, directory.handle);
  EXPECT_EQ(1, pemu_file_directory_read(nullptr, &directory));
  EXPECT_EQ(nullptr, directory.handle);
  EXPECT_EQ(0, pemu_file_directory_close(&directory));
}

// The folder itself stays and only its contents go, at any depth. Emptying an already empty folder
// succeeds, while a missing path, a plain file or null gives 1.
TEST_F(DirectoryTest, PathRemoveEmptiesTheDirectoryOnly) {
  fs::create_directories("victim/a/b/c");
  write_text("victim/top.txt", "x");
  write_text("victim/a/b/c/deep.txt", "x");
  fs::create_directories("outside/keep");
  write_text("outside/keep/precious.txt", "precious");
  write_text("outside/file.txt", "also precious");
  // Links out of the directory are removed, never followed.
  fs::create_symlink(path("outside"), "victim/link_to_dir");
  fs::create_symlink(path("outside/file.txt"), "victim/a/link_to_file");

  EXPECT_EQ(0, pemu_file_path_remove("victim"));
  EXPECT_TRUE(fs::is_directory("victim"));
  EXPECT_TRUE(fs::is_empty("victim"));
  EXPECT_EQ("precious", read_text("outside/keep/precious.txt"));
  EXPECT_EQ("also precious", read_text("outside/file.txt"));

  EXPECT_EQ(0, pemu_file_path_remove("victim"));
  EXPECT_EQ(1, pemu_file_path_remove("missing"));
  EXPECT_EQ(1, pemu_file_path_remove("outside/file.txt"));
  EXPECT_EQ(1, pemu_file_path_remove(nullptr));
}

TEST_F(DirectoryTest, PathRemoveReportsWhatStayed) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  fs::create_directories("victim/locked");
  write_text("victim/locked/stays.txt", "x");
  write_text("victim/goes.txt", "x");
  // Without write permission the folder can be listed but nothing in it unlinked. The call must
  // report 1 and still go on to delete goes.txt next to it.
  fs::permissions("victim/locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(1, pemu_file_path_remove("victim"));
  EXPECT_FALSE(fs::exists("victim/goes.txt"));
  EXPECT_TRUE(fs::exists("victim/locked/stays.txt"));
  // Until the permission is back, an ordinary user could not delete the scratch folder either.
  fs::permissions("victim/locked", fs::perms::owner_all);
}

TEST_F(DirectoryTest, CurrentDirectory) {
  char buffer[PEMU_FILE_PATH_MAX + 1];
  ASSERT_EQ(0, pemu_file_get_current_directory(buffer, sizeof buffer));
  EXPECT_EQ(fs::current_path().string(), buffer);
  size_t length = std::string(buffer).size();
  // The size has to include the terminating zero: a path of 7 characters fails with 7 and fits
  // with 8.
  EXPECT_EQ(1, pemu_file_get_current_directory(buffer, static_cast<uint32_t>(length)));
  EXPECT_EQ(0, pemu_file_get_current_directory(buffer, static_cast<uint32_t>(length + 1)));
  EXPECT_EQ(1, pemu_file_get_current_directory(nullptr, 10));
}

}  // namespace
