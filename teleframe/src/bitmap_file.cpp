// Writes a picture as a 32-bit top-down BMP file for a person to look at.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "teletext_decoder.h"

namespace teleframe {
namespace {

constexpr size_t kMaxDirectory = 256;
constexpr size_t kMaxName = 250;
constexpr uint32_t kHeaderSize = 54;
constexpr uint32_t kPixelsPerMetre = 2835;

void put16(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Characters the file layer never lets into a path become "_"; bytes from
// 0x80 on are kept, since UTF-8 names are legal.
void legalize_path(std::string &path) {
  static const char kRefused[] = "*?\"<>|%#$,;&";
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr(kRefused, c))) path[i] = '_';
    else if (c == '\\') path[i] = '/';
    else if (c == ':' && i != 1) path[i] = '_';
  }
}

// Creates every directory on the way to the file; the file's own name is
// left alone.
bool create_directories(const std::string &path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

void fill_header(uint8_t (&header)[kHeaderSize], uint32_t width, uint32_t height) {
  uint32_t pixel_bytes = width * height * 4;
  std::memset(header, 0, sizeof header);
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, pixel_bytes + kHeaderSize);
  put32(header + 10, kHeaderSize);
  put32(header + 14, 40);
  put32(header + 18, width);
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

extern "C" int _print_bitmap_to_file(const pemu_teletext_picture *picture, const char *name) {
  if (!picture || !picture->pixels || !name) return 2;
  if (std::strlen(name) > kMaxName) return 2;
  char directory[kMaxDirectory + 1];
  if (!getcwd(directory, sizeof directory)) return 1;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  path += ".bmp";
  legalize_path(path);
  if (!create_directories(path)) return 1;

  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    PEMU_LOG(log_mask(PEMU_DEBUG_ERR), "cannot open %s for writing", path.c_str());
    return 36;
  }
  uint8_t header[kHeaderSize];
  fill_header(header, picture->width, picture->height);
  size_t pixels = static_cast<size_t>(picture->width) * picture->height;
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                 std::fwrite(picture->pixels, 4, pixels, file) == pixels;
  if (std::fclose(file) != 0) written = false;
  return written ? 0 : 1;
}
