// Writes a 32-bit picture as an RGB PNG file, so that a person can look at
// a rendered page where no image converter is installed.
#ifndef TELEFRAME_TESTS_PNG_FILE_H
#define TELEFRAME_TESTS_PNG_FILE_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace teletext_test {

// Builds a whole PNG in memory and writes it out in one go. write_png cuts each pixel to three
// bytes, packs the picture as a single zlib stream, and passes size, picture data and end mark to
// put_chunk, which uses put_be32 for the big-endian length and checksum around them. The file is
// opened only after packing has worked, so a zlib failure leaves an existing file as it was.
inline void put_be32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The checksum covers type and data but not the length, so start is taken after the length is in.
// The type must have at least four characters.
inline void put_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Pixels are 0x00RRGGBB words, rows top to bottom.
inline bool write_png(const std::string &path, const uint32_t *pixels, uint32_t width,
                      uint32_t height) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      raw.push_back(static_cast<uint8_t>(pixel >> 16));
      raw.push_back(static_cast<uint8_t>(pixel >> 8));
      raw.push_back(static_cast<uint8_t>(pixel));
    }
  }
  // This is the worst case; compress2 replaces it with the size really used.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  packed.resize(packed_size);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first in the condition so that the file is closed even after a short write.
  return std::fclose(out) == 0 && written;
}

}  // namespace teletext_test

#endif
