// Bounded reading of section bytes: every read and every sub-range checks
// what is left first, so a length field can never carry a loop past the
// bytes that were handed in.
#ifndef DVB_SI_SECTION_READER_H
#define DVB_SI_SECTION_READER_H

#include <cstddef>
#include <cstdint>

namespace zemta::dvb {

class SectionReader {
 public:
  SectionReader() = default;
  SectionReader(const uint8_t *bytes, size_t length) : at_(bytes), left_(bytes ? length : 0) {}

  size_t left() const { return left_; }
  bool empty() const { return left_ == 0; }
  bool has(size_t count) const { return left_ >= count; }
  const uint8_t *data() const { return at_; }
  // Set once a read or a sub-range asked for more than was left.
  bool short_read() const { return short_; }

  uint8_t u8() { return static_cast<uint8_t>(read(1)); }
  uint16_t u16() { return static_cast<uint16_t>(read(2)); }
  uint32_t u24() { return read(3); }
  uint32_t u32() { return read(4); }

  // Raw bytes; null (and a short read) when fewer are left.
  const uint8_t *bytes(size_t count) {
    if (count > left_) {
      fail();
      return nullptr;
    }
    const uint8_t *start = at_;
    at_ += count;
    left_ -= count;
    return start;
  }

  bool skip(size_t count) { return bytes(count) != nullptr || count == 0; }

  // The next count bytes as a reader of their own, bounded by the smaller
  // of count and what is left; asking for more marks a short read here.
  SectionReader take(size_t count) {
    size_t granted = count <= left_ ? count : left_;
    if (granted < count) short_ = true;
    SectionReader part(at_, granted);
    at_ += granted;
    left_ -= granted;
    return part;
  }

 private:
  uint32_t read(size_t count) {
    if (count > left_) {
      fail();
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | at_[i];
    at_ += count;
    left_ -= count;
    return value;
  }

  void fail() {
    short_ = true;
    at_ += left_;
    left_ = 0;
  }

  const uint8_t *at_ = nullptr;
  size_t left_ = 0;
  bool short_ = false;
};

// One descriptor of a descriptor loop: its tag and a reader over its body.
struct Descriptor {
  uint8_t tag = 0;
  uint8_t length = 0;
  SectionReader body;
};

// Takes the next descriptor of the loop. False when fewer than two bytes
// are left or the descriptor's length runs past the loop (the loop is then
// marked short and emptied).
inline bool next_descriptor(SectionReader &loop, Descriptor &descriptor) {
  if (loop.left() < 2) return false;
  descriptor.tag = loop.u8();
  descriptor.length = loop.u8();
  if (!loop.has(descriptor.length)) {
    loop.skip(loop.left() + 1);
    return false;
  }
  descriptor.body = loop.take(descriptor.length);
  return true;
}

// Section header fields shared by every long-form section.
struct SectionHeader {
  uint8_t table_id = 0;
  uint16_t section_length = 0;
  uint16_t table_id_extension = 0;
  uint8_t version = 0;
  uint8_t section_number = 0;
  uint8_t last_section_number = 0;
};

inline uint16_t section_length_of(const uint8_t *section) {
  return static_cast<uint16_t>(((section[1] & 0x0F) << 8) | section[2]);
}

// Reads the eight header bytes and returns a reader over the section's
// body, without its CRC, bounded by the bytes given.
inline SectionReader read_long_header(const uint8_t *section, size_t length, SectionHeader &header) {
  SectionReader all(section, length);
  header.table_id = all.u8();
  header.section_length = all.u16() & 0x0FFF;
  SectionReader rest = all.take(header.section_length);
  header.table_id_extension = rest.u16();
  uint8_t version_byte = rest.u8();
  header.version = (version_byte >> 1) & 0x1F;
  header.section_number = rest.u8();
  header.last_section_number = rest.u8();
  size_t body = rest.left() >= 4 ? rest.left() - 4 : 0;
  return rest.take(body);
}

}  // namespace zemta::dvb

#endif
