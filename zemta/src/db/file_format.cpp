// Database file: big-endian header (magic, version, owner, save counter,
// time, table count), the tables with their columns and rows, then a CRC-32
// of everything before it. Saving writes "<path>.saving", flushes it to the
// disk and renames it over the database file, so the file on disk always
// holds either the old or the new database.
#include <zlib.h>

#include <cstring>
#include <new>
#include <string>

#include "db/file_io.h"
#include "db/storage_engine.h"
#include "zemta/pemu_file.h"

namespace zemta {
namespace {

constexpr size_t kWriteBufferSize = 256 * 1024;
constexpr size_t kMaxStoredName = PEMU_DB_NAME_SIZE;      // with its zero
constexpr size_t kMaxStoredText = PEMU_DB_MAX_TEXT + 1;   // with its zero

uint32_t crc_of(uint32_t crc, const uint8_t *bytes, size_t size) {
  while (size > 0) {
    uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
    bytes += piece;
    size -= piece;
  }
  return crc;
}

// Buffers output, keeps the running CRC of everything written and remembers
// the first failure.
class CrcWriter {
 public:
  explicit CrcWriter(DbFileWriter *file) : file_(file) {}

  void u8(uint32_t value) {
    uint8_t byte = static_cast<uint8_t>(value);
    bytes(&byte, 1);
  }
  void u16(uint32_t value) {
    uint8_t be[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    bytes(be, 2);
  }
  void u32(uint32_t value) {
    uint8_t be[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                     static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    bytes(be, 4);
  }
  void bytes(const void *data, size_t size) {
    const uint8_t *from = static_cast<const uint8_t *>(data);
    while (size > 0 && status_ == 0) {
      size_t room = kWriteBufferSize - used_;
      size_t piece = size < room ? size : room;
      std::memcpy(buffer_ + used_, from, piece);
      used_ += piece;
      from += piece;
      size -= piece;
      if (used_ == kWriteBufferSize) flush();
    }
  }
  // Room for size bytes at the write position (size at most the buffer's),
  // to be filled and then taken with commit; null after a failure.
  uint8_t *reserve(size_t size) {
    if (kWriteBufferSize - used_ < size) flush();
    return status_ == 0 ? buffer_ + used_ : nullptr;
  }
  void commit(size_t size) { used_ += size; }
  // Writes the CRC of everything so far, which itself stays out of the CRC.
  void crc_trailer() {
    flush();
    uint32_t crc = crc_;
    u32(crc);
    flush();
  }
  int status() const { return status_; }

 private:
  void flush() {
    if (status_ != 0 || used_ == 0) return;
    crc_ = crc_of(crc_, buffer_, used_);
    status_ = file_->write(buffer_, used_);
    used_ = 0;
  }

  DbFileWriter *file_;
  uint8_t buffer_[kWriteBufferSize];
  size_t used_ = 0;
  uint32_t crc_ = 0;
  int status_ = 0;
};

void write_name(CrcWriter *out, const char *name) {
  size_t length = std::strlen(name) + 1;
  out->u16(static_cast<uint32_t>(length));
  out->bytes(name, length);
}

uint8_t *put_u32(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
  return at + 4;
}

// A row's stored form is never longer than its words plus its texts, each
// text with a two-byte length and its zero: one reservation covers it.
size_t stored_row_bound(const pemu_db_table *table, const pemu_db_row *row) {
  return (row->payload_length & kRowLengthMask) + 2 * size_t{table->column_count};
}

void write_row(CrcWriter *out, const pemu_db_table *table, const pemu_db_row *row) {
  uint8_t *start = out->reserve(stored_row_bound(table, row));
  if (!start) return;
  uint8_t *at = start;
  for (uint32_t c = 0; c < table->column_count; ++c) {
    if (table->columns[c].type != PEMU_DB_TYPE_TEXT) {
      at = put_u32(at, row->values[c]);
      continue;
    }
    const char *text = pemu_db_row_text(row, c);
    size_t length = std::strlen(text) + 1;
    at[0] = static_cast<uint8_t>(length >> 8);
    at[1] = static_cast<uint8_t>(length);
    std::memcpy(at + 2, text, length);
    at += 2 + length;
  }
  out->commit(static_cast<size_t>(at - start));
}

void write_table(CrcWriter *out, pemu_db_table *table) {
  pemu_mutex_lock(&table->mutex);
  write_name(out, table->name);
  out->u8(table->column_count);
  for (uint32_t c = 0; c < table->column_count; ++c) {
    const pemu_db_column &column = table->columns[c];
    out->u8(column.type);
    write_name(out, column.name);
    out->u8(column.flags);
  }
  out->u32(table->row_count);
  for (const pemu_db_row *row = table->rows; row && out->status() == 0; row = row->next) write_row(out, table, row);
  pemu_mutex_unlock(&table->mutex);
}

int write_database(pemu_db *db, const char *temporary) {
  uint32_t table_count = db_table_count(db);
  if (table_count > PEMU_DB_MAX_TABLES) return 1;
  DbFileWriter file;
  if (file.open(temporary, db->path) != 0) return 1;
  auto *out = new (std::nothrow) CrcWriter(&file);
  if (!out) {
    file.abandon();
    return 1;
  }
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  out->u32(PEMU_DB_FILE_MAGIC);
  out->u32(PEMU_DB_FILE_VERSION);
  out->u32(db->owner_id);
  out->u32(db->save_counter++);
  out->u32(now);
  out->u8(table_count);
  for (pemu_list_node *node = db->tables; node && out->status() == 0; node = node->next)
    write_table(out, reinterpret_cast<pemu_db_table *>(node));
  out->crc_trailer();
  int status = out->status();
  delete out;
  if (status == 0) status = file.finish();
  if (status != 0) {
    file.abandon();
    return status;
  }
  if (db_file_replace(temporary, db->path) != 0) {
    db_file_remove(temporary);
    return 1;
  }
  return 0;
}

// Bounds-checked big-endian reads over the file image.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : at_(data), left_(size) {}

  bool u8(uint32_t *value) {
    if (left_ < 1) return false;
    *value = at_[0];
    advance(1);
    return true;
  }
  bool u16(uint32_t *value) {
    if (left_ < 2) return false;
    *value = static_cast<uint32_t>(at_[0]) << 8 | at_[1];
    advance(2);
    return true;
  }
  bool u32(uint32_t *value) {
    if (left_ < 4) return false;
    *value = static_cast<uint32_t>(at_[0]) << 24 | static_cast<uint32_t>(at_[1]) << 16 |
             static_cast<uint32_t>(at_[2]) << 8 | at_[3];
    advance(4);
    return true;
  }
  // A length-prefixed, zero-terminated text of at most limit bytes with its zero.
  bool text(size_t limit, const char **value) {
    uint32_t length = 0;
    if (!u16(&length) || length == 0 || length > limit || left_ < length || at_[length - 1] != 0) return false;
    *value = reinterpret_cast<const char *>(at_);
    advance(length);
    return true;
  }
  size_t left() const { return left_; }

 private:
  void advance(size_t count) {
    at_ += count;
    left_ -= count;
  }
  const uint8_t *at_;
  size_t left_;
};

bool read_columns(Reader *in, uint32_t count, pemu_db_column *columns) {
  for (uint32_t c = 0; c < count; ++c) {
    uint32_t type = 0;
    uint32_t flags = 0;
    const char *name = nullptr;
    if (!in->u8(&type) || !in->text(kMaxStoredName, &name) || !in->u8(&flags)) return false;
    if (type != PEMU_DB_TYPE_INTEGER && type != PEMU_DB_TYPE_UNSIGNED && type != PEMU_DB_TYPE_TEXT) return false;
    columns[c].type = type;
    std::strncpy(columns[c].name, name, PEMU_DB_NAME_SIZE - 1);
    columns[c].flags = flags;
  }
  return true;
}

// The counter ends above every stored automatic value.
void raise_counter(pemu_db_table *table, const pemu_db_value *values) {
  for (uint32_t c = 0; c < table->column_count; ++c) {
    const pemu_db_column &column = table->columns[c];
    if ((column.flags & PEMU_DB_FLAG_AUTOINCREMENT) && column.type != PEMU_DB_TYPE_TEXT &&
        values[c].u > table->autoincrement)
      table->autoincrement = values[c].u;
  }
}

bool read_rows(Reader *in, pemu_db_table *table) {
  uint32_t row_count = 0;
  if (!in->u32(&row_count)) return false;
  // A count the remaining bytes cannot hold is not believed for sizing.
  DbRowLoader loader(table, row_count <= in->left() ? row_count : 0);
  pemu_db_value values[PEMU_DB_MAX_COLUMNS];
  for (uint32_t r = 0; r < row_count; ++r) {
    for (uint32_t c = 0; c < table->column_count; ++c) {
      bool ok = table->columns[c].type == PEMU_DB_TYPE_TEXT ? in->text(kMaxStoredText, &values[c].s)
                                                             : in->u32(&values[c].u);
      if (!ok) return false;
    }
    raise_counter(table, values);
    if (loader.add(values) != 0) return false;
  }
  return loader.finish() == 0;
}

bool read_table(Reader *in, pemu_db *db) {
  const char *name = nullptr;
  uint32_t column_count = 0;
  pemu_db_column columns[PEMU_DB_MAX_COLUMNS] = {};
  if (!in->text(kMaxStoredName, &name) || !in->u8(&column_count) || column_count == 0 ||
      column_count > PEMU_DB_MAX_COLUMNS || !read_columns(in, column_count, columns))
    return false;
  pemu_db_table *table = nullptr;
  return pemu_db_new_table(db, name, column_count, columns, &table) == 0 && read_rows(in, table);
}

bool read_database(pemu_db *db, const uint8_t *data, size_t size, uint32_t owner_id) {
  if (size <= 4) return false;
  size_t body = size - 4;
  uint32_t stored_crc = static_cast<uint32_t>(data[body]) << 24 | static_cast<uint32_t>(data[body + 1]) << 16 |
                        static_cast<uint32_t>(data[body + 2]) << 8 | data[body + 3];
  if (crc_of(0, data, body) != stored_crc) return false;
  Reader in(data, body);
  uint32_t magic = 0, version = 0, owner = 0, counter = 0, time = 0, table_count = 0;
  if (!in.u32(&magic) || magic != PEMU_DB_FILE_MAGIC || !in.u32(&version) || version != PEMU_DB_FILE_VERSION ||
      !in.u32(&owner))
    return false;
  db->owner_id = owner;
  if (owner_id != 0 && owner_id != owner) return false;
  if (!in.u32(&counter) || !in.u32(&time) || !in.u8(&table_count)) return false;
  db->save_counter = counter;
  for (uint32_t t = 0; t < table_count; ++t)
    if (!read_table(&in, db)) return false;
  // Bytes between the last row and the CRC are not ours to ignore.
  return in.left() == 0;
}

}  // namespace
}  // namespace zemta

extern "C" {

PEMU_API int pemu_db_save_storage(pemu_db *db) {
  if (!db || !db->path[0]) return 1;
  std::string temporary = std::string(db->path) + PEMU_DB_SAVING_SUFFIX;
  pemu_mutex_lock(&db->save_mutex);
  int status = zemta::write_database(db, temporary.c_str());
  pemu_mutex_unlock(&db->save_mutex);
  return status;
}

PEMU_API int pemu_db_load_storage_buffer(pemu_db *db, const uint8_t *data, size_t size, uint32_t owner_id) {
  if (!db || (!data && size)) return 1;
  if (zemta::read_database(db, data, size, owner_id)) return 0;
  pemu_db_free_storage(db);
  return 1;
}

PEMU_API int pemu_db_load_storage(pemu_db *db, uint32_t owner_id) {
  if (!db) return 1;
  // Read, not mapped: another process cutting the file short would turn
  // a mapped read into a fatal signal instead of a failed load.
  zemta::DbFileImage image;
  if (image.read(db->path) != 0) {
    // Savers that removed the database file before renaming could stop in
    // between; the complete new content then sits in the temporary file.
    if (pemu_file_exists(db->path) == 0) return 1;
    std::string temporary = std::string(db->path) + PEMU_DB_SAVING_SUFFIX;
    if (image.read(temporary.c_str()) != 0) return 1;
  }
  return pemu_db_load_storage_buffer(db, image.data(), image.size(), owner_id);
}

}  // extern "C"
