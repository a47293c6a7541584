// The few file operations the database file layer needs.
#ifndef ZEMTA_DB_FILE_IO_H
#define ZEMTA_DB_FILE_IO_H

#include <cstddef>
#include <cstdint>

namespace zemta {

// A file written from the start; writes report 46 when the disk is full.
class DbFileWriter {
 public:
  DbFileWriter() = default;
  ~DbFileWriter();
  DbFileWriter(const DbFileWriter &) = delete;
  DbFileWriter &operator=(const DbFileWriter &) = delete;

  // Creates or truncates the file: 0 or 1.
  int open(const char *path);
  // 0; 46 on a full disk; 1 on any other failure.
  int write(const void *data, size_t size);
  // Flushes the file to the disk and closes it: 0, 46 or 1.
  int finish();
  // Closes and removes a file that was not finished.
  void abandon();

 private:
  int fd_ = -1;
  const char *path_ = nullptr;
};

// Renames from over to in one step, then makes the change durable: 0 or 1.
int db_file_replace(const char *from, const char *to);
// 0 when the file is gone afterwards (also when it never existed).
int db_file_remove(const char *path);
// The whole file in a block of pemu_mem_calloc: 0, or 1 when it cannot be read.
int db_file_read_all(const char *path, uint8_t **data, size_t *size);

}  // namespace zemta

#endif
