// The few file operations the database file layer needs, over pemu_file.
#ifndef ZEMTA_DB_FILE_IO_H
#define ZEMTA_DB_FILE_IO_H

#include <cstddef>
#include <cstdint>

#include "zemta/pemu_file.h"

namespace zemta {

// A file written from the start; writes report 46 when the disk is full.
class DbFileWriter {
 public:
  DbFileWriter() = default;
  ~DbFileWriter();
  DbFileWriter(const DbFileWriter &) = delete;
  DbFileWriter &operator=(const DbFileWriter &) = delete;

  // Creates the file anew with the permission bits of like: 0 or 1.
  int open(const char *path, const char *like = nullptr);
  // 0; 46 on a full disk; 1 on any other failure.
  int write(const void *data, size_t size);
  // Flushes the file to the disk and closes it: 0 or 1.
  int finish();
  // Closes and removes a file that was not finished.
  void abandon();

 private:
  pemu_file file_{};
  const char *path_ = nullptr;
};

// Renames from over to in one step (never removing to first): 0 or 1.
int db_file_replace(const char *from, const char *to);
// Removes the file if there is one; 0.
int db_file_remove(const char *path);
// A whole file read into memory of its own, released with the object.
class DbFileImage {
 public:
  DbFileImage() = default;
  ~DbFileImage();
  DbFileImage(const DbFileImage &) = delete;
  DbFileImage &operator=(const DbFileImage &) = delete;

  // Reads the file to its end: 0, or 1 when it cannot be opened or read.
  int read(const char *path);
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  bool grow(size_t capacity);
  void release();

  uint8_t *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace zemta

#endif
