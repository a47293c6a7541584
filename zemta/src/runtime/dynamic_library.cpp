// Dynamic libraries through dlopen. Plug-ins keep their symbols to themselves
// (RTLD_LOCAL) and are resolved completely at load (RTLD_NOW).
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "zemta/pemu_runtime.h"

namespace {
// Loads plug-ins and looks up their functions through dlopen, and can also tell whether an ELF
// image defines a symbol without loading it or running its code. Both offers calls end in
// image_defines, one with bytes the caller holds and one with a file mapped for the duration of
// the call. There, piece checks each range against the image before record_at copies headers and
// symbols out of it. The open, sym and close calls answer 0 or 1, while the offers calls have a
// third answer for images that cannot be judged.
constexpr size_t kMaxPathBytes = 255;

constexpr int kOffers = 0;
constexpr int kDoesNotOffer = 1;
constexpr int kCannotTell = 2;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kOwnByteOrder = ELFDATA2MSB;
#endif

// The bytes at offset, or null unless all length of them lie in the image.
const uint8_t *piece(const uint8_t *image, size_t size, uint64_t offset, uint64_t length) {
  // Comparing with size - offset avoids the sum offset + length, which could wrap. With size 100
  // and offset 90, a length of 20 exceeds the remaining 10 and gives null.
  if (offset > size || length > size - offset) return nullptr;
  return image + offset;
}

template <typename Record>
Record record_at(const uint8_t *bytes) {
  Record record;
  // Copying avoids reading a struct through a pointer that may not be aligned for it.
  std::memcpy(&record, bytes, sizeof record);
  return record;
}

// Looks through every dynamic symbol table for a defined global or weak
// symbol of that name, as dlsym would find it.
int image_defines(const uint8_t *image, size_t size, const char *name) {
  if (size < sizeof(Elf64_Ehdr)) return kCannotTell;
  const auto header = record_at<Elf64_Ehdr>(image);
  // Only 64-bit images in this machine's byte order are read. The symbol tables are found through
  // the section headers, so an image stripped of those cannot be judged.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != kOwnByteOrder || header.e_shnum == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
    return kCannotTell;
  const uint8_t *sections = piece(image, size, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr));
  if (sections == nullptr) return kCannotTell;
  const size_t wanted = std::strlen(name);
  bool tables_read = false;
  for (uint16_t i = 0; i < header.e_shnum; ++i) {
    const auto section = record_at<Elf64_Shdr>(sections + size_t{i} * sizeof(Elf64_Shdr));
    if (section.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link is the index of the section that holds its names.
    if (section.sh_link >= header.e_shnum || section.sh_entsize != sizeof(Elf64_Sym)) return kCannotTell;
    const auto strings = record_at<Elf64_Shdr>(sections + size_t{section.sh_link} * sizeof(Elf64_Shdr));
    const uint8_t *symbols = piece(image, size, section.sh_offset, section.sh_size);
    const uint8_t *names = piece(image, size, strings.sh_offset, strings.sh_size);
    if (symbols == nullptr || names == nullptr) return kCannotTell;
    tables_read = true;
    // at never passes sh_size, so the subtraction cannot wrap. With 24-byte symbols and a size of
    // 50, entries at 0 and 24 are read and the 2 bytes left at 48 end the loop.
    for (uint64_t at = 0; section.sh_size - at >= sizeof(Elf64_Sym); at += sizeof(Elf64_Sym)) {
      const auto symbol = record_at<Elf64_Sym>(symbols + at);
      const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined entries are what the image imports from elsewhere, so they do not count as
      // offered.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      // The name and its terminating zero lie inside the string table.
      if (symbol.st_name >= strings.sh_size || strings.sh_size - symbol.st_name <= wanted) continue;
      // Comparing one byte more than the name includes the terminating zero, so "init" does not
      // match "init_all".
      if (std::memcmp(names + symbol.st_name, name, wanted + 1) == 0) return kOffers;
    }
  }
  // A definite no needs at least one table that was read to its end.
  return tables_read ? kDoesNotOffer : kCannotTell;
}

}  // namespace

extern "C" {

PEMU_API int pemu_dl_open(const char *path, pemu_dl_handle *handle) {
  if (!path || !handle) return 1;
  if (std::strlen(path) > kMaxPathBytes) return 1;
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) return 1;
  *handle = library;
  return 0;
}

PEMU_API int pemu_dl_sym(pemu_dl_handle handle, const char *name, void **function) {
  if (!handle || !name || !function) return 1;
  // Clears an error left by an earlier call, so that the check after dlsym sees only its own.
  dlerror();
  void *symbol = dlsym(handle, name);
  // A symbol whose address is null is also reported as a failure, and the caller's pointer keeps
  // its old value.
  if (!symbol || dlerror() != nullptr) return 1;
  *function = symbol;
  return 0;
}

PEMU_API int pemu_dl_close(pemu_dl_handle handle) {
  if (!handle) return 1;
  return dlclose(handle) == 0 ? 0 : 1;
}

PEMU_API int pemu_dl_image_offers(const uint8_t *image, size_t size, const char *name) {
  if (!image || !name) return kCannotTell;
  return image_defines(image, size, name);
}

PEMU_API int pemu_dl_offers(const char *path, const char *name) {
  if (!path || !name) return kCannotTell;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return kCannotTell;
  struct stat info {};
  void *image = MAP_FAILED;
  // mmap refuses a length of 0, so an empty file leaves image at MAP_FAILED and ends as
  // kCannotTell.
  if (fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    image = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, file, 0);
  // The mapping stays valid after its descriptor is closed.
  close(file);
  if (image == MAP_FAILED) return kCannotTell;
  const int result = image_defines(static_cast<const uint8_t *>(image), static_cast<size_t>(info.st_size), name);
  munmap(image, static_cast<size_t>(info.st_size));
  return result;
}

}  // extern "C"
