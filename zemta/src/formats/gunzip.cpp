// Gunzip: the gzip member header and trailer are handled here, the deflate
// data in between by zlib's raw inflate.
#include "zemta/pemu_gunzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "zemta/pemu_file.h"
#include "zemta/pemu_runtime.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
// Deflate cannot expand data by more than about 1032:1, so no honest input
// needs a first capacity above this multiple of its length.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uInt kMaxInflateStep = 1u << 30;

enum Flags : uint8_t {
  kFlagHeaderCrc = 0x02,
  kFlagExtra = 0x04,
  kFlagName = 0x08,
  kFlagComment = 0x10,
  kFlagReserved = 0xE0,
};

// Compressed bytes, from memory or read from a file one chunk at a time.
class Input {
 public:
  Input(const uint8_t *data, size_t size) : next_(data), avail_(size) {}
  explicit Input(pemu_file *file) : file_(file), chunk_(kChunk) {}

  // Makes at least one byte available; false at the end of the input.
  bool fill() {
    if (avail_) return true;
    if (!file_) return false;
    uint32_t count = 0;
    if (pemu_file_read(file_, chunk_.data(), static_cast<uint32_t>(chunk_.size()), &count) != PEMU_OK ||
        count == 0)
      return false;
    next_ = chunk_.data();
    avail_ = count;
    return true;
  }
  bool take(uint8_t *byte) {
    if (!fill()) return false;
    if (recording_) crc_ = crc32_z(crc_, next_, 1);
    *byte = *next_++;
    --avail_;
    return true;
  }
  // CRC-32 of `prefix` and the bytes taken or skipped since start_crc.
  void start_crc(const uint8_t *prefix, size_t length) {
    recording_ = true;
    crc_ = crc32_z(crc32(0, Z_NULL, 0), prefix, length);
  }
  uint32_t stop_crc() {
    recording_ = false;
    return static_cast<uint32_t>(crc_);
  }
  bool skip(size_t count) {
    while (count) {
      if (!fill()) return false;
      const size_t step = std::min(count, avail_);
      if (recording_) crc_ = crc32_z(crc_, next_, step);
      consume(step);
      count -= step;
    }
    return true;
  }
  bool skip_zero_terminated() {
    for (uint8_t byte = 1; byte != 0;) {
      if (!take(&byte)) return false;
    }
    return true;
  }
  bool take_le32(uint32_t *value) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      uint8_t byte = 0;
      if (!take(&byte)) return false;
      result |= static_cast<uint32_t>(byte) << shift;
    }
    *value = result;
    return true;
  }
  void consume(size_t count) {
    next_ += count;
    avail_ -= count;
  }
  const uint8_t *next() const { return next_; }
  size_t avail() const { return avail_; }

 private:
  pemu_file *file_ = nullptr;
  std::vector<uint8_t> chunk_;
  const uint8_t *next_ = nullptr;
  size_t avail_ = 0;
  bool recording_ = false;
  uLong crc_ = 0;
};

// Where inflated bytes go: space() offers room, commit() takes the bytes
// that inflate wrote into it.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool space(uint8_t **room, size_t *size) = 0;
  virtual int commit(size_t count) = 0;
};

// A growing buffer of the counted allocator. While it has room, inflate
// writes straight into it and a full buffer doubles. A capacity that the
// caller gave is probed with a scratch chunk first, and grown only when
// more bytes really come, so an exact expected size costs one allocation.
class BufferOutput : public Output {
 public:
  BufferOutput(size_t first_capacity, uint64_t limit)
      : capacity_(first_capacity), limit_(limit), probe_first_(first_capacity > 0) {}
  ~BufferOutput() override { pemu_mem_free(data_); }

  bool space(uint8_t **room, size_t *size) override {
    if (capacity_ && !data_) {
      data_ = static_cast<uint8_t *>(pemu_mem_calloc(capacity_));
      if (!data_) return false;
    }
    if (length_ == capacity_ && !probe_first_ && !grow(doubled())) return false;
    in_scratch_ = length_ == capacity_;
    *room = in_scratch_ ? scratch_ : data_ + length_;
    *size = in_scratch_ ? sizeof scratch_ : capacity_ - length_;
    return true;
  }
  int commit(size_t count) override {
    if (!in_scratch_) {
      length_ += count;
      return PEMU_OK;
    }
    probe_first_ = false;
    if (!grow(std::max<size_t>(doubled(), length_ + count))) return PEMU_ERR_FAIL;
    std::memcpy(data_ + length_, scratch_, count);
    length_ += count;
    return PEMU_OK;
  }
  // Hands the buffer over, trimmed to its length (at least one byte).
  uint8_t *release(size_t *length) {
    if (!data_ || capacity_ > length_) grow(std::max<size_t>(length_, 1), true);
    uint8_t *data = data_;
    data_ = nullptr;
    *length = length_;
    return data;
  }

 private:
  // Twice the capacity (at least one chunk), but not beyond the limit: the
  // limit is checked before bytes are committed.
  size_t doubled() const {
    const uint64_t wanted = std::max<uint64_t>(capacity_ * 2ull, kChunk);
    return static_cast<size_t>(std::min<uint64_t>(wanted, std::max<uint64_t>(limit_, capacity_)));
  }
  bool grow(size_t capacity, bool shrink = false) {
    if (!shrink && capacity <= capacity_ && data_) return true;
    auto *data = static_cast<uint8_t *>(pemu_mem_realloc(data_, capacity));
    if (!data) return false;
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  uint8_t *data_ = nullptr;
  size_t capacity_;
  size_t length_ = 0;
  uint64_t limit_;
  bool probe_first_;
  bool in_scratch_ = false;
  uint8_t scratch_[16 * 1024];
};

class FileOutput : public Output {
 public:
  explicit FileOutput(pemu_file *file) : file_(file), chunk_(kChunk) {}
  bool space(uint8_t **room, size_t *size) override {
    *room = chunk_.data();
    *size = chunk_.size();
    return true;
  }
  int commit(size_t count) override {
    const int result = pemu_file_write(file_, chunk_.data(), static_cast<uint32_t>(count));
    if (result == PEMU_ERR_DISK_FULL) return PEMU_ERR_DISK_FULL;
    return result == PEMU_OK ? PEMU_OK : PEMU_ERR_FAIL;
  }

 private:
  pemu_file *file_;
  std::vector<uint8_t> chunk_;
};

// The rest of a member header after the two magic bytes. A header CRC,
// when present, holds the low 16 bits of the CRC-32 of the header before it.
bool read_header_rest(Input &in) {
  static const uint8_t kMagic[2] = {0x1F, 0x8B};
  in.start_crc(kMagic, sizeof kMagic);
  uint8_t header[8];
  for (uint8_t &byte : header) {
    if (!in.take(&byte)) return false;
  }
  const uint8_t method = header[0];
  const uint8_t flags = header[1];
  if (method != Z_DEFLATED || (flags & kFlagReserved)) return false;
  if (flags & kFlagExtra) {
    uint8_t low = 0, high = 0;
    if (!in.take(&low) || !in.take(&high) || !in.skip(low | (high << 8))) return false;
  }
  if ((flags & kFlagName) && !in.skip_zero_terminated()) return false;
  if ((flags & kFlagComment) && !in.skip_zero_terminated()) return false;
  const uint32_t header_crc = in.stop_crc();
  if (flags & kFlagHeaderCrc) {
    uint8_t low = 0, high = 0;
    if (!in.take(&low) || !in.take(&high)) return false;
    if ((header_crc & 0xFFFFu) != static_cast<uint32_t>(low | (high << 8))) return false;
  }
  return true;
}

enum class Magic { kFound, kAbsent };

// The next two bytes begin a gzip member. Bytes that do not are left alone
// (after the first member they are ignored, like trailing padding).
Magic read_magic(Input &in) {
  uint8_t first = 0, second = 0;
  if (!in.take(&first) || first != 0x1F) return Magic::kAbsent;
  if (!in.take(&second) || second != 0x8B) return Magic::kAbsent;
  return Magic::kFound;
}

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  bool ok() const { return ok_; }
  z_stream *stream() { return &stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// Inflates one member's deflate data and checks its trailer.
int inflate_member(z_stream *zs, Input &in, Output &out, uint64_t *total, uint64_t limit) {
  if (inflateReset(zs) != Z_OK) return PEMU_ERR_FAIL;
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t member_size = 0;
  for (;;) {
    in.fill();
    uint8_t *room = nullptr;
    size_t room_size = 0;
    if (!out.space(&room, &room_size)) return PEMU_ERR_FAIL;
    const uInt in_before = static_cast<uInt>(std::min<size_t>(in.avail(), kMaxInflateStep));
    const uInt out_before = static_cast<uInt>(std::min<size_t>(room_size, kMaxInflateStep));
    zs->next_in = const_cast<Bytef *>(in.next());
    zs->avail_in = in_before;
    zs->next_out = room;
    zs->avail_out = out_before;
    const int status = inflate(zs, Z_NO_FLUSH);
    in.consume(in_before - zs->avail_in);
    const size_t produced = out_before - zs->avail_out;
    if (produced) {
      *total += produced;
      if (*total > limit) return PEMU_ERR_TOO_BIG;
      crc = crc32_z(crc, room, produced);
      member_size += produced;
      const int committed = out.commit(produced);
      if (committed != PEMU_OK) return committed;
    }
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) return PEMU_ERR_FAIL;
    // Out of input with room to spare: the stream needs more than there is.
    if (in.avail() == 0 && zs->avail_out > 0 && !in.fill()) return PEMU_ERR_FAIL;
  }
  uint32_t stored_crc = 0, stored_size = 0;
  if (!in.take_le32(&stored_crc) || !in.take_le32(&stored_size)) return PEMU_ERR_FAIL;
  if (stored_crc != static_cast<uint32_t>(crc) || stored_size != static_cast<uint32_t>(member_size))
    return PEMU_ERR_FAIL;
  return PEMU_OK;
}

int gunzip_stream(Input &in, Output &out, uint64_t limit) {
  Inflater inflater;
  if (!inflater.ok()) return PEMU_ERR_FAIL;
  uint64_t total = 0;
  for (bool first = true;; first = false) {
    if (read_magic(in) == Magic::kAbsent) return first ? PEMU_ERR_FAIL : PEMU_OK;
    if (!read_header_rest(in)) return PEMU_ERR_FAIL;
    const int result = inflate_member(inflater.stream(), in, out, &total, limit);
    if (result != PEMU_OK) return result;
  }
}

// "name.gz" and the like: longer than 4 bytes, "." and two characters.
bool has_compressed_suffix(const char *path, size_t length) {
  return length > 4 && path[length - 3] == '.';
}

int gunzip_file_into(const char *source, const char *target, uint64_t limit) {
  pemu_file in_file{};
  if (pemu_file_open(&in_file, source, "r") != PEMU_OK) return PEMU_ERR_FAIL;
  pemu_file out_file{};
  if (pemu_file_open(&out_file, target, "w") != PEMU_OK) {
    pemu_file_close(&in_file);
    return PEMU_ERR_FAIL;
  }
  Input in(&in_file);
  FileOutput out(&out_file);
  int result = gunzip_stream(in, out, limit);
  pemu_file_close(&in_file);
  if (pemu_file_close(&out_file) != PEMU_OK && result == PEMU_OK) result = PEMU_ERR_FAIL;
  return result;
}

}  // namespace

extern "C" {

PEMU_API int pemu_gunzip_file_limited(char *path, uint64_t max_output) {
  if (!path) return PEMU_ERR_FAIL;
  const size_t length = std::strlen(path);
  if (!has_compressed_suffix(path, length) || length > PEMU_FILE_PATH_MAX) return PEMU_ERR_FAIL;
  // Opening a file repairs its name, removing and replacing do not: every
  // step works on the repaired names so that all of them meet the same files.
  std::string source(path, length);
  pemu_file_legalize_filename(source.data(), static_cast<uint32_t>(length), 1);
  const std::string target = source.substr(0, length - 3);
  // The output is written beside the target and moved over it only when
  // complete, so a failure never leaves a partial file or harms an old one.
  const std::string partial = source + "~";
  const int result = gunzip_file_into(source.c_str(), partial.c_str(), max_output);
  if (result != PEMU_OK || pemu_file_replace(partial.c_str(), target.c_str()) != PEMU_OK) {
    pemu_file_remove(partial.c_str());
    return result != PEMU_OK ? result : PEMU_ERR_FAIL;
  }
  pemu_file_remove(source.c_str());
  path[length - 3] = '\0';
  return PEMU_OK;
}

PEMU_API int pemu_gunzip_file(char *path) { return pemu_gunzip_file_limited(path, PEMU_GUNZIP_DEFAULT_LIMIT); }

PEMU_API int pemu_gunzip_buffer_limited(const void *input, size_t input_length, uint8_t **output,
                                        size_t *length, uint64_t max_output) {
  if (!output || !length || (!input && input_length)) return PEMU_ERR_FAIL;
  const uint64_t producible = input_length > (UINT64_MAX - kChunk) / kMaxDeflateRatio
                                  ? UINT64_MAX
                                  : input_length * kMaxDeflateRatio + kChunk;
  const uint64_t first_capacity = std::min<uint64_t>({*length, producible, max_output, SIZE_MAX});
  Input in(static_cast<const uint8_t *>(input), input_length);
  BufferOutput out(static_cast<size_t>(first_capacity), max_output);
  const int result = gunzip_stream(in, out, max_output);
  if (result != PEMU_OK) return result;
  size_t produced = 0;
  uint8_t *data = out.release(&produced);
  if (!data) return PEMU_ERR_FAIL;
  *output = data;
  *length = produced;
  return PEMU_OK;
}

PEMU_API int pemu_gunzip_buffer(const void *input, size_t input_length, uint8_t **output, size_t *length) {
  return pemu_gunzip_buffer_limited(input, input_length, output, length, PEMU_GUNZIP_DEFAULT_LIMIT);
}

}  // extern "C"
