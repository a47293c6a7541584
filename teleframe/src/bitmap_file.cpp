// Writes a picture as a 32-bit top-down BMP file for a person to look at.
#include <cstring>

#include "teletext_decoder.h"
#include "zemta/pemu_file.h"

namespace teleframe {
namespace {

constexpr uint32_t kMaxDirectory = 256;
constexpr size_t kMaxName = 250;
constexpr uint32_t kHeaderSize = 54;
constexpr uint32_t kPixelsPerMetre = 2835;

void put16(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes the low byte first by shifting, so the file has the same bytes whatever the byte order of
// the host: 2835 (0x0B13) becomes 13 0B 00 00.
void put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void fill_header(uint8_t (&header)[kHeaderSize], uint32_t width, uint32_t height) {
  // At 4 bytes a pixel each row is already a multiple of 4 bytes, so no row padding enters the
  // size.
  uint32_t pixel_bytes = width * height * 4;
  std::memset(header, 0, sizeof header);
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, pixel_bytes + kHeaderSize);
  put32(header + 10, kHeaderSize);
  put32(header + 14, 40);
  put32(header + 18, width);
  // A negative height tells BMP readers that the top row comes first, which lets the pixels be
  // written in memory order; a height of 2 is stored as 0xFFFFFFFE.
  put32(header + 22, static_cast<uint32_t>(-static_cast<int32_t>(height)));
  put16(header + 26, 1);
  put16(header + 28, 32);
  put32(header + 34, pixel_bytes);
  put32(header + 38, kPixelsPerMetre);
  put32(header + 42, kPixelsPerMetre);
}

}  // namespace
}  // namespace teleframe

using namespace teleframe;

// Returns 0 on success, 2 for a missing argument or a name over 250 characters, 36 when the file
// cannot be opened, and otherwise 1 or the code of the failed join or write.
extern "C" int _print_bitmap_to_file(const pemu_teletext_picture *picture, const char *name) {
  if (!picture || !picture->pixels || !name) return 2;
  if (std::strlen(name) > kMaxName) return 2;
  char directory[kMaxDirectory + 1];
  if (pemu_file_get_current_directory(directory, sizeof directory) != 0) return 1;
  // Holds 250 characters, the 4 of the extension and the terminator, which the length check above
  // guarantees to fit.
  char file_name[kMaxName + 5];
  std::memcpy(file_name, name, std::strlen(name) + 1);
  std::strcat(file_name, ".bmp");
  char path[kMaxDirectory + kMaxName + 8];
  int result =
      pemu_file_path_join(path, sizeof path, directory, file_name, static_cast<char *>(nullptr));
  if (result != 0) return result;
  pemu_file_legalize_filename(path, sizeof path, 1);
  if (pemu_file_path_create(path) != 0) return 1;

  pemu_file file;
  if (pemu_file_open(&file, path, "w") != 0) {
    PEMU_LOG(log_mask(PEMU_DEBUG_ERR), "cannot open %s for writing", path);
    return 36;
  }
  uint8_t header[kHeaderSize];
  fill_header(header, picture->width, picture->height);
  uint32_t pixel_bytes = uint32_t{picture->width} * picture->height * 4;
  result = pemu_file_write(&file, header, kHeaderSize);
  if (result == 0) result = pemu_file_write(&file, picture->pixels, pixel_bytes);
  // The file is closed even after a failed write, and the first error is the one reported.
  if (pemu_file_close(&file) != 0 && result == 0) result = 1;
  return result;
}
