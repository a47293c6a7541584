/*
 * Checks opening, reading, writing, renaming, copying, mapping and removing files through
 * pemu_file. The tests run on real files in a scratch folder and compare the outcome with what
 * std::filesystem or plain reads see. A pemu_file record carries the state, and that state decides
 * whether a call may use its descriptor. Full disks are produced in three ways: with /dev/full,
 * with an injected write fault, and with a tiny tmpfs mounted by a child process. The last tests
 * check name repair across the operations and what the library exports.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "zemta/pemu_file.h"
#include "zemta_test/fault_injection.h"

namespace fs = std::filesystem;

namespace {

using FileTest = ScratchDirectory;

// Reads from the current position until the first non-zero status. The 7-byte buffer makes longer
// texts take several reads, and append uses the reported count because the last piece may be
// short.
std::string read_all(pemu_file *file) {
  std::string text;
  char buffer[7];
  uint32_t got = 0;
  while (pemu_file_read(file, buffer, sizeof buffer, &got) == 0) text.append(buffer, got);
  return text;
}

// "w", "w+" and "rw" all empty the file, but only "rw" may also read. "a" keeps the content and
// adds to its end.
TEST_F(FileTest, OpenModesOnExistingFile) {
  const struct {
    const char *mode;
    uint32_t size_after_open;
    bool can_read;
    bool can_write;
    const char *content_after_write;
  } cases[] = {
      {"r", 5, true, false, "hello"},
      {"w", 0, false, true, "!"},
      {"w+", 0, false, true, "!"},
      {"rw", 0, true, true, "!"},
      {"a", 5, false, true, "hello!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    write_text("f.txt", "hello");
    pemu_file file;
    ASSERT_EQ(0, pemu_file_open(&file, "f.txt", c.mode));
    EXPECT_EQ(PEMU_FILE_OPEN, file.state);
    EXPECT_EQ(c.size_after_open, file.size);
    // The write is tried in every mode: under "r" it must be refused with 1 and leave "hello" as
    // it was.
    EXPECT_EQ(c.can_write ? 0 : 1, pemu_file_write(&file, "!", 1));
    if (c.can_read) {
      // The write has moved the position, so reading starts again from the beginning.
      ASSERT_EQ(0, pemu_file_seek(&file, 0));
      EXPECT_EQ(c.content_after_write, read_all(&file));
    }
    EXPECT_EQ(0, pemu_file_close(&file));
    EXPECT_EQ(PEMU_FILE_CLOSED, file.state);
    EXPECT_EQ(c.content_after_write, read_text("f.txt"));
  }
}

TEST_F(FileTest, OpenModesOnMissingFile) {
  ::umask(022);
  for (const char *mode : {"w", "w+", "rw", "a"}) {
    SCOPED_TRACE(mode);
    fs::remove("new.txt");
    pemu_file file;
    ASSERT_EQ(0, pemu_file_open(&file, "new.txt", mode));
    EXPECT_EQ(0u, file.size);
    EXPECT_EQ(0, pemu_file_close(&file));
    // With the umask set to 022 above, a request for 0666 comes out as 0644, whatever umask the
    // tests were started with.
    EXPECT_EQ(fs::perms(0644), fs::status("new.txt").permissions());
  }
  pemu_file file;
  fs::remove("new.txt");
  // Reading is the one mode here that does not create the file, and the record is marked as failed
  // rather than closed.
  EXPECT_EQ(1, pemu_file_open(&file, "new.txt", "r"));
  EXPECT_EQ(PEMU_FILE_FAILED, file.state);
}

TEST_F(FileTest, UnknownModeOrBadPathFails) {
  write_text("f.txt", "data");
  // Modes are compared as whole strings in exact case, so "r+" or "W" is not taken for a mode that
  // starts alike.
  for (const char *mode : {"", "x", "r+", "wr", "W", "a+"}) {
    pemu_file file;
    EXPECT_EQ(1, pemu_file_open(&file, "f.txt", mode)) << mode;
    EXPECT_EQ(PEMU_FILE_FAILED, file.state);
  }
  pemu_file file;
  EXPECT_EQ(1, pemu_file_open(&file, "f.txt", nullptr));
  EXPECT_EQ(1, pemu_file_open(&file, nullptr, "r"));
  EXPECT_EQ(1, pemu_file_open(&file, "", "w"));
  EXPECT_EQ(1, pemu_file_open(&file, std::string(5000, 'a').c_str(), "w"));
  // The refused opens include writing modes such as "wr", so unchanged content shows that the mode
  // is judged before the file is emptied.
  EXPECT_EQ("data", read_text("f.txt"));
}

TEST_F(FileTest, OpenRepairsThePath) {
  fs::create_directory("data");
  pemu_file file;
  ASSERT_EQ(0, pemu_file_open(&file, "data\\a?b.dat", "w"));
  pemu_file_close(&file);
  EXPECT_TRUE(fs::is_regular_file("data/a_b.dat"));
  // A drive-style path is an ordinary relative path here.
  fs::create_directories("C:/data");
  ASSERT_EQ(0, pemu_file_open(&file, "C:\\data\\a?b.dat", "w"));
  pemu_file_close(&file);
  EXPECT_TRUE(fs::is_regular_file("C:/data/a_b.dat"));

  // UTF-8 names are legal here and must name the same file afterwards.
  ASSERT_EQ(0, pemu_file_open(&file, "data/caf\xc3\xa9.dat", "w"));
  pemu_file_close(&file);
  EXPECT_TRUE(fs::is_regular_file(fs::u8path("data/caf\xc3\xa9.dat")));
  EXPECT_EQ(0, pemu_file_exists("data/caf\xc3\xa9.dat"));
}

TEST_F(FileTest, ExistsOnlyForReadableFiles) {
  write_text("f.txt", "x");
  fs::create_directory("dir");
  EXPECT_EQ(0, pemu_file_exists("f.txt"));
  EXPECT_EQ(1, pemu_file_exists("missing.txt"));
  EXPECT_EQ(1, pemu_file_exists("dir"));
  EXPECT_EQ(1, pemu_file_exists(nullptr));
  pemu_file file;
  // On Linux a plain open() for reading accepts a folder, so refusing one here takes a check of
  // its own.
  EXPECT_EQ(1, pemu_file_open(&file, "dir", "r"));
  EXPECT_EQ(1, pemu_file_open(&file, "dir", "a"));
}

TEST_F(FileTest, ReadSeekAndSize) {
  write_text("empty.txt", "");
  pemu_file file;
  ASSERT_EQ(0, pemu_file_open(&file, "empty.txt", "r"));
  char buffer[16];
  uint32_t got = 99;
  // The end of the file is reported as 1, and the count is left untouched, so callers must look at
  // the status before they use it.
  EXPECT_EQ(1, pemu_file_read(&file, buffer, sizeof buffer, &got));
  EXPECT_EQ(99u, got);
  pemu_file_close(&file);

  ASSERT_EQ(0, pemu_file_open(&file, "data.bin", "rw"));
  ASSERT_EQ(0, pemu_file_write(&file, "0123456789", 10));
  // The size in the record is taken at open and does not follow writes; pemu_file_get_size
  // refreshes it, here from 0 to 10.
  EXPECT_EQ(0u, file.size);
  EXPECT_EQ(0, pemu_file_get_size(&file));
  EXPECT_EQ(10u, file.size);
  ASSERT_EQ(0, pemu_file_seek(&file, 4));
  ASSERT_EQ(0, pemu_file_read(&file, buffer, 3, &got));
  EXPECT_EQ(3u, got);
  EXPECT_EQ("456", std::string(buffer, 3));
  // Seven bytes were consumed up to position 7, so a request for 16 succeeds with the remaining 3.
  // Only the read after that returns 1.
  ASSERT_EQ(0, pemu_file_read(&file, buffer, sizeof buffer, &got));
  EXPECT_EQ(3u, got);
  EXPECT_EQ(1, pemu_file_read(&file, buffer, sizeof buffer, &got));
  EXPECT_EQ(0, pemu_file_flush(&file));
  EXPECT_EQ(0, pemu_file_close(&file));
}

TEST_F(FileTest, ClosedRecordIsNeverUsed) {
  // A zeroed record holds descriptor 0; closing or using it must not touch
  // standard input.
  pemu_file file{};
  char buffer[4];
  uint32_t got = 0;
  EXPECT_EQ(1, pemu_file_read(&file, buffer, sizeof buffer, &got));
  EXPECT_EQ(1, pemu_file_write(&file, "x", 1));
  EXPECT_EQ(1, pemu_file_seek(&file, 0));
  EXPECT_EQ(1, pemu_file_get_size(&file));
  EXPECT_EQ(0, pemu_file_close(&file));
  // fcntl gives -1 for a closed descriptor, so this shows that standard input survived the close
  // above.
  EXPECT_NE(-1, ::fcntl(0, F_GETFD));

  write_text("f.txt", "x");
  ASSERT_EQ(0, pemu_file_open(&file, "f.txt", "r"));
  EXPECT_EQ(0, pemu_file_close(&file));
  // A second close succeeds without acting. Closing the old number again could hit a descriptor
  // that the process has since opened for something else.
  EXPECT_EQ(0, pemu_file_close(&file));
  EXPECT_EQ(1, pemu_file_read(&file, buffer, sizeof buffer, &got));
}

// The system's rename() silently replaces an existing file, so refusing an occupied target is
// extra work done by this function. An existing folder as target is refused as well, not moved
// into.
TEST_F(FileTest, RenameNeverReplacesAnExistingTarget) {
  write_text("old.txt", "old");
  write_text("target.txt", "keep me");
  EXPECT_EQ(1, pemu_file_rename("old.txt", "target.txt"));
  EXPECT_EQ("keep me", read_text("target.txt"));
  EXPECT_EQ("old", read_text("old.txt"));

  fs::create_directory("dir");
  EXPECT_EQ(1, pemu_file_rename("old.txt", "dir"));
  EXPECT_EQ(0, pemu_file_rename("old.txt", "dir\\moved.txt"));
  EXPECT_FALSE(fs::exists("old.txt"));
  EXPECT_EQ("old", read_text("dir/moved.txt"));
  EXPECT_EQ(1, pemu_file_rename("missing.txt", "other.txt"));
}

// The counterpart to rename: an existing target is expected and swapped out, and a missing one is
// fine. If the source is missing, the target must keep its content.
TEST_F(FileTest, ReplaceSwapsInTheNewFile) {
  write_text("db.tmp", "new content");
  write_text("db.dat", "old content");
  EXPECT_EQ(0, pemu_file_replace("db.tmp", "db.dat"));
  EXPECT_EQ("new content", read_text("db.dat"));
  EXPECT_FALSE(fs::exists("db.tmp"));

  write_text("first.tmp", "first");
  EXPECT_EQ(0, pemu_file_replace("first.tmp", "fresh.dat"));
  EXPECT_EQ("first", read_text("fresh.dat"));
  EXPECT_EQ(1, pemu_file_replace("missing.tmp", "db.dat"));
  EXPECT_EQ("new content", read_text("db.dat"));
}

// With the flag at 0 an existing target is kept and the call returns 1; with 1 it is overwritten.
TEST_F(FileTest, CopyHonoursTheOverwriteFlag) {
  write_text("src.txt", "source");
  write_text("dst.txt", "target");
  EXPECT_EQ(1, pemu_file_copy("src.txt", "dst.txt", 0));
  EXPECT_EQ("target", read_text("dst.txt"));
  EXPECT_EQ(0, pemu_file_copy("src.txt", "dst.txt", 1));
  EXPECT_EQ("source", read_text("dst.txt"));
  EXPECT_EQ(0, pemu_file_copy("src.txt", "new.txt", 0));
  EXPECT_EQ("source", read_text("new.txt"));
  // Copying a file onto itself must not empty it.
  EXPECT_EQ(0, pemu_file_copy("src.txt", "src.txt", 1));
  EXPECT_EQ("source", read_text("src.txt"));
  EXPECT_EQ(1, pemu_file_copy("missing.txt", "other.txt", 1));
  EXPECT_EQ(1, pemu_file_copy("src.txt", "no/such/dir/x.txt", 1));
  // Only src.txt, dst.txt and new.txt may exist. The count comes after the failing copies, so
  // anything they left behind would raise it.
  size_t entries = 0;
  for (const auto &entry : fs::directory_iterator(".")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(3u, entries) << "no temporary copy may be left behind";
}

// The C library's remove() also deletes an empty folder; this one must refuse it.
TEST_F(FileTest, RemoveDeletesFilesOnly) {
  write_text("f.txt", "x");
  fs::create_directory("dir");
  EXPECT_EQ(0, pemu_file_remove("f.txt"));
  EXPECT_FALSE(fs::exists("f.txt"));
  EXPECT_EQ(1, pemu_file_remove("f.txt"));
  EXPECT_EQ(1, pemu_file_remove("dir"));
  EXPECT_TRUE(fs::is_directory("dir"));
}

TEST_F(FileTest, MapExistingFile) {
  write_text("map.bin", "mapped bytes");
  pemu_file first, second;
  // Size 0 asks for the whole file, here 12 bytes, while 6 maps just the beginning. Both views of
  // the same file exist side by side.
  ASSERT_EQ(0, pemu_file_map(&first, "map.bin", 0));
  ASSERT_EQ(0, pemu_file_map(&second, "map.bin", 6));
  EXPECT_EQ(12u, first.size);
  EXPECT_EQ(6u, second.size);
  // A view has no terminating zero, so the text is built with the explicit size.
  EXPECT_EQ("mapped bytes", std::string(static_cast<const char *>(first.view), first.size));
  EXPECT_EQ("mapped", std::string(static_cast<const char *>(second.view), second.size));
  EXPECT_EQ(0, pemu_file_unmap(&first));
  EXPECT_EQ(nullptr, first.view);
  EXPECT_EQ(0u, first.size);
  EXPECT_EQ(PEMU_FILE_CLOSED, first.state);
  EXPECT_EQ(0, pemu_file_unmap(&second));
}

TEST_F(FileTest, MapFailures) {
  write_text("small.bin", "abc");
  write_text("empty.bin", "");
  fs::create_directory("dir");
  pemu_file file;
  // A size beyond the end of an existing file is an error, and small.bin must not be grown to fit
  // it.
  EXPECT_EQ(PEMU_ERR_MAP, pemu_file_map(&file, "small.bin", 4096));
  EXPECT_EQ(PEMU_ERR_MAP, pemu_file_map(&file, "empty.bin", 0));
  // A missing file can be created only when a size is given, so 0 fails and must not leave an
  // empty missing.bin.
  EXPECT_EQ(PEMU_ERR_MAP, pemu_file_map(&file, "missing.bin", 0));
  EXPECT_EQ(PEMU_ERR_MAP, pemu_file_map(&file, "dir", 0));
  EXPECT_EQ(PEMU_ERR_MAP, pemu_file_map(&file, "dir", 16));
  EXPECT_EQ(PEMU_ERR_MAP, pemu_file_map(&file, nullptr, 16));
  EXPECT_EQ(nullptr, file.view);
  EXPECT_FALSE(fs::exists("missing.bin"));
  EXPECT_EQ("abc", read_text("small.bin"));
}

// A missing file is created under its repaired name with the requested size and reads as zeros. It
// stays on disk after the unmap.
TEST_F(FileTest, MapCreatesMissingFileOfGivenSize) {
  pemu_file file;
  ASSERT_EQ(0, pemu_file_map(&file, "sub?.bin", 5000));
  EXPECT_EQ(5000u, file.size);
  const char *bytes = static_cast<const char *>(file.view);
  EXPECT_EQ(std::string(5000, '\0'), std::string(bytes, 5000));
  EXPECT_EQ(0, pemu_file_unmap(&file));
  EXPECT_EQ(5000u, fs::file_size("sub_.bin"));
}

TEST_F(FileTest, DiskFullOnDeviceReturns46) {
  // On Linux every write to /dev/full fails with ENOSPC, which gives a real full-disk error
  // without filling anything.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char *mode : {"w", "a"}) {
    pemu_file file;
    ASSERT_EQ(0, pemu_file_open(&file, "/dev/full", mode)) << mode;
    EXPECT_EQ(PEMU_ERR_DISK_FULL, pemu_file_write(&file, "data", 4)) << mode;
    EXPECT_EQ(0, pemu_file_close(&file));
  }
}

TEST_F(FileTest, DiskFullCutsWhatTheWriteAdded) {
  pemu_file file;
  ASSERT_EQ(0, pemu_file_open(&file, "db.tmp", "w"));
  ASSERT_EQ(0, pemu_file_write(&file, "abc", 3));
  // The fault lets 2 bytes through and then fails with ENOSPC. "de" reaches the file and has to be
  // cut off again, which leaves "abc".
  pemu_file_fail_next_write(ENOSPC, 2);
  EXPECT_EQ(PEMU_ERR_DISK_FULL, pemu_file_write(&file, "defgh", 5));
  EXPECT_EQ("abc", read_text("db.tmp"));
  // The position is back where the failed write began.
  ASSERT_EQ(0, pemu_file_write(&file, "xy", 2));
  EXPECT_EQ("abcxy", read_text("db.tmp"));

  // Bytes that stood in the file before the write are never cut.
  ASSERT_EQ(0, pemu_file_seek(&file, 1));
  // From position 1 in "abcxy" the 3 accepted bytes overwrite "bcx" and give "a123y". The file did
  // not get longer, so there is nothing to cut. An exceeded quota counts as a full disk too.
  pemu_file_fail_next_write(EDQUOT, 3);
  EXPECT_EQ(PEMU_ERR_DISK_FULL, pemu_file_write(&file, "1234567", 7));
  EXPECT_EQ("a123y", read_text("db.tmp"));

  // Other errors such as EIO give the general 1, not the disk-full code.
  pemu_file_fail_next_write(EIO, 0);
  EXPECT_EQ(1, pemu_file_write(&file, "zz", 2));
  pemu_file_fail_next_write(ENOSPC, 0);
  // An error number of 0 withdraws the fault armed just before, so the next write goes through.
  pemu_file_fail_next_write(0, 0);
  EXPECT_EQ(0, pemu_file_write(&file, "zz", 2));
  EXPECT_EQ(0, pemu_file_close(&file));
}

// Child side of the tmpfs test; the exit code tells the parent the outcome.
int fill_tiny_file_system(const std::string &mount_point) {
  // Mounting needs a private mount namespace, which root gets directly. Other users first need a
  // user namespace in which they count as root. Exit code 77 means that the system allows neither,
  // and the parent then skips the test.
  if (::unshare(CLONE_NEWNS) != 0) {
    // The ids are read before unshare, because inside the new user namespace they are unmapped
    // until the map files have been written.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
    std::string uid_map = "0 " + std::to_string(uid) + " 1";
    std::string gid_map = "0 " + std::to_string(gid) + " 1";
    // Linux lets an unprivileged process write gid_map only after setgroups has been denied, so
    // this line must come first.
    ScratchDirectory::write_text("/proc/self/setgroups", "deny");
    ScratchDirectory::write_text("/proc/self/uid_map", uid_map);
    ScratchDirectory::write_text("/proc/self/gid_map", gid_map);
  }
  // Private propagation keeps the tmpfs mounted next from showing up in the namespace the tests
  // were started in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
  std::string name = mount_point + "/fill.dat";
  pemu_file file;
  if (pemu_file_open(&file, name.c_str(), "w") != 0) return 10;
  // 64 KB is not a multiple of 3000: after 21 writes 63000 bytes are in and at most 2536 are left,
  // so the last write is accepted only in part.
  std::vector<char> block(3000, 'x');
  uint32_t accepted = 0;
  int result = 0;
  while ((result = pemu_file_write(&file, block.data(), 3000)) == 0) {
    accepted += 3000;
    // Passing 1 MB means that the size limit is not in force, and the loop ends instead of filling
    // the real disk.
    if (accepted > (1u << 20)) return 11;
  }
  if (result != PEMU_ERR_DISK_FULL) return 12;
  // The size must equal the sum of the complete writes, which proves that the part accepted from
  // the failed write was cut off.
  if (pemu_file_get_size(&file) != 0 || file.size != accepted) return 13;
  // The cut may have made room again, so both success and disk full are acceptable here; only the
  // general error is not.
  if (pemu_file_write(&file, "tail", 4) == 1) return 14;
  pemu_file_close(&file);
  return 0;
}

TEST_F(FileTest, DiskFullOnTinyFileSystem) {
  fs::create_directory("tiny");
  std::string mount_point = path("tiny");
  // Namespaces and mount belong to the child alone and disappear with it, so the test process
  // needs no unmount.
  pid_t child = ::fork();
  ASSERT_NE(-1, child);
  // _exit skips destructors and exit handlers, so the child neither removes the shared scratch
  // folder nor carries on with the remaining tests.
  if (child == 0) ::_exit(fill_tiny_file_system(mount_point));
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // A child ended by a signal has no exit code to interpret, so this is checked before the code is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

namespace {

// Names are repaired the same way by every file operation, so a file
// opened under a name with a refused character can be renamed and removed
// under that same name.
TEST(FileNames, EveryOperationRepairsLikeOpen) {
  char pattern[] = "/tmp/zemta-names-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  std::string dir = pattern;
  // On disk the three names become a_b.dat, c_d.dat and e_f.dat. The file goes from the first to
  // the second by rename, and the copy then replaces it, so in the end only c_d.dat is left to
  // remove.
  std::string odd = dir + "/a?b.dat", moved = dir + "/c*d.dat", copy = dir + "/e<f.dat";
  pemu_file file;
  ASSERT_EQ(0, pemu_file_open(&file, odd.c_str(), "w"));
  ASSERT_EQ(0, pemu_file_write(&file, "x", 1));
  pemu_file_close(&file);
  EXPECT_EQ(0, pemu_file_exists((dir + "/a_b.dat").c_str()));
  EXPECT_EQ(0, pemu_file_copy(odd.c_str(), copy.c_str(), 0));
  EXPECT_EQ(0, pemu_file_exists((dir + "/e_f.dat").c_str()));
  EXPECT_EQ(0, pemu_file_rename(odd.c_str(), moved.c_str()));
  EXPECT_EQ(0, pemu_file_exists((dir + "/c_d.dat").c_str()));
  EXPECT_EQ(0, pemu_file_replace(copy.c_str(), moved.c_str()));
  EXPECT_EQ(1, pemu_file_exists(copy.c_str()));
  EXPECT_EQ(0, pemu_file_remove(moved.c_str()));
  EXPECT_EQ(1, pemu_file_exists(moved.c_str()));
  // rmdir works only on an empty folder, so it relies on the steps above having removed or renamed
  // every file.
  rmdir(dir.c_str());
}

// The write fault of the tests comes from a test-only library: the
// middleware library itself offers no caller a way to make writes fail.
TEST(FileFaultInjection, MiddlewareLibraryDoesNotExportIt) {
  // dladdr tells which loaded object holds pemu_file_write. RTLD_NOLOAD then returns a handle to
  // that object without loading another copy, and dlsym searches it and its dependencies but not
  // the test program.
  Dl_info info{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&pemu_file_write), &info));
  void *library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, library) << info.dli_fname;
  EXPECT_EQ(nullptr, dlsym(library, "pemu_file_fail_next_write"));
  // A successful dlopen with RTLD_NOLOAD still adds a reference, which is given back here.
  dlclose(library);
}

}  // namespace
