/*
 * Writes the regular files of one folder into a single pack and restores such packs below an
 * output folder. A pack is a file count, then one header per file with name length, name, data
 * offset and size, then the contents back to back in header order. Packing walks its file list
 * twice, headers first and data second; unpacking reads all headers before any data, so both move
 * straight forward through the pack. The two folder variants run a fresh Packer for each subfolder
 * or file and carry on when one fails.
 */
#include "vimbal/packer.h"

#include <zemta/pemu_file.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "vimbal/ce_directory.h"
#include "vimbal/string_utils.h"

namespace {

const uint32_t kBufferSize = 16384;
// Count, name length, offset and size: the least a header takes.
const uint64_t kSmallestHeader = 12;

class OpenFile {
 public:
  // Marks the handle closed before any open, so close() and the destructor skip the library call
  // for a file that was never opened.
  OpenFile() { file_.state = PEMU_FILE_CLOSED; }
  // The result of the close is lost here, so code that must know whether its data was written
  // calls close() itself first.
  ~OpenFile() { close(); }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  bool open(const std::string &path, const char *mode) { return pemu_file_open(&file_, path.c_str(), mode) == 0; }
  bool close() { return file_.state != PEMU_FILE_OPEN || pemu_file_close(&file_) == 0; }
  pemu_file *get() { return &file_; }

 private:
  pemu_file file_;
};

// Most significant byte first, whatever the machine's own order: 258 is written as 0, 0, 1, 2.
// readU32 must stay its mirror image.
bool writeU32(pemu_file *file, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return pemu_file_write(file, bytes, 4) == 0;
}

// Reads exactly count bytes; false at the end of the file or on an error.
bool readExactly(pemu_file *file, uint8_t *buffer, uint32_t count) {
  // One read may deliver less than asked, so the loop goes on until the count is filled. A count
  // of zero succeeds without touching the file.
  while (count > 0) {
    uint32_t got = 0;
    // Getting more than asked is refused as well, since the subtraction below would wrap around.
    if (pemu_file_read(file, buffer, count, &got) != 0 || got == 0 || got > count) return false;
    buffer += got;
    count -= got;
  }
  return true;
}

bool readU32(pemu_file *file, uint32_t *value) {
  uint8_t bytes[4];
  // On failure the caller's value is left as it was.
  if (!readExactly(file, bytes, 4)) return false;
  *value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  return true;
}

// Repairs the path as the file service would and makes its folders; the
// repaired text comes back in path.
bool createFoldersOf(std::string *path) {
  // The repair works in place on a C string, so it gets a writable, terminated copy.
  std::vector<char> text(path->begin(), path->end());
  text.push_back('\0');
  // The result is kept until the text is copied back: the caller sees the repaired path even on
  // failure and can report it.
  const bool made = pemu_file_path_create(text.data()) == 0;
  *path = text.data();
  return made;
}

// An entry name may only name something below the output folder, judged on
// the name as the file service will repair it.
bool isSafeEntryName(const std::string &name) {
  if (name.empty() || name.find('\\') != std::string::npos) return false;
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  pemu_file_legalize_filename(text.data(), static_cast<uint32_t>(name.size()), 1);
  const std::string repaired = text.data();
  // Refuses names that start at a root or carry a drive prefix, such as "/a" or "c:a".
  if (repaired.empty() || repaired[0] == '/' || (repaired.size() > 1 && repaired[1] == ':')) return false;
  size_t start = 0;
  // Compares whole segments between slashes: "a/../b" is refused at its second segment, while
  // "a..b" passes. Running up to and including the size lets a name that ends in a slash finish
  // with an empty segment.
  while (start <= repaired.size()) {
    const size_t slash = repaired.find('/', start);
    const size_t end = slash == std::string::npos ? repaired.size() : slash;
    if (repaired.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

std::string todayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The offset from the header is not kept, because the data is read in header order and never
// sought.
struct Entry {
  std::string name;
  uint32_t size;
};

}  // namespace

Packer::Packer() : verbose_(false) {}

void Packer::setVerbose(bool verbose) { verbose_ = verbose; }

void Packer::report(const std::string &message) const {
  if (!verbose_) return;
  std::printf("%s", message.c_str());
  // Progress texts begin with a line break instead of ending with one, so without the flush they
  // could sit in the buffer.
  std::fflush(stdout);
}

bool Packer::pack(std::string folder, std::string packName, std::string outputFolder) {
  CeDirectory listing(folder);
  if (!listing.hasMore() || !listing.isDirectory()) {
    report("\nNot a directory '" + folder + "'");
    return false;
  }
  std::vector<std::string> pieces;
  tokenize(folder, &pieces, "/\\");
  // The last path component becomes the folder stored in front of each name: packing "media/skin"
  // stores its file "a.png" as "skin/a.png".
  const std::string ownName = pieces.empty() ? std::string() : pieces.back();
  std::vector<std::string> files;
  // Only regular files are taken; subfolders are not descended into.
  for (; listing.hasMore(); listing.next())
    if (listing.isRegular()) files.push_back(listing.getName());
  listing.close();

  std::string packPath = outputFolder + "/" + packName;
  OpenFile out;
  if (!createFoldersOf(&packPath) || !out.open(packPath, "w")) {
    report("\nFAILED when trying to create pack file " + packPath + "!");
    return false;
  }
  report("\nSUCCESS when trying to create pack file " + packPath + "!");

  bool ok = pemu_file_seek(out.get(), 0) == 0 && writeU32(out.get(), static_cast<uint32_t>(files.size()));
  std::vector<uint32_t> sizes;
  // Offsets count from the start of the data, not of the pack: files of 100 and 50 bytes get the
  // offsets 0 and 100.
  uint64_t offset = 0;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    const std::string name = ownName + "/" + files[i];
    const std::string source = folder + "/" + files[i];
    // The size field holds 32 bits; a larger file cannot be described.
    std::error_code error;
    const uintmax_t fullSize = std::filesystem::file_size(source, error);
    OpenFile in;
    // Besides the single file, the running total must fit 32 bits, or the next offset would be cut
    // when written.
    ok = !error && fullSize <= UINT32_MAX && in.open(source, "r") && pemu_file_get_size(in.get()) == 0 &&
         offset + in.get()->size <= UINT32_MAX;
    if (!ok) break;
    const uint32_t size = in.get()->size;
    // The second pass copies exactly this many bytes, so header and data agree even if the file
    // has grown meanwhile.
    sizes.push_back(size);
    ok = writeU32(out.get(), static_cast<uint32_t>(name.size())) &&
         pemu_file_write(out.get(), name.data(), static_cast<uint32_t>(name.size())) == 0 &&
         writeU32(out.get(), static_cast<uint32_t>(offset)) && writeU32(out.get(), size);
    offset += size;
  }

  std::vector<uint8_t> buffer(kBufferSize);
  for (size_t i = 0; ok && i < files.size(); ++i) {
    const std::string source = folder + "/" + files[i];
    OpenFile in;
    ok = in.open(source, "r");
    if (!ok) break;
    report("\nPacking " + source + "... ");
    // A file that shrank since its size was written would shift every
    // later entry: the pack fails instead.
    for (uint32_t left = sizes[i]; ok && left > 0;) {
      // A file of 40000 bytes goes through in chunks of 16384, 16384 and 7232.
      const uint32_t chunk = left < kBufferSize ? left : kBufferSize;
      ok = readExactly(in.get(), buffer.data(), chunk) && pemu_file_write(out.get(), buffer.data(), chunk) == 0;
      left -= chunk;
    }
    if (ok) report("Done.");
  }

  // The close comes first in the expression so that it runs even after an earlier failure: the
  // pack is closed before it is removed, and a failed close fails the pack.
  ok = out.close() && ok;
  if (!ok) {
    pemu_file_remove(packPath.c_str());
    return false;
  }
  report("\nPackfile " + packPath + " created.");
  return true;
}

// A damaged pack ends the work at once with false. An entry whose output cannot be created or
// written is passed over, the others are still unpacked, and the result is false at the end.
bool Packer::unpack(std::string packFile, std::string outputFolder) {
  OpenFile in;
  if (!in.open(packFile, "r")) {
    report("\nUnpack failed for " + packFile + " to " + outputFolder);
    return false;
  }
  report("\nUnpacking " + packFile + " to " + outputFolder);

  // Every length is checked against the bytes left, so a damaged file
  // stops the reading instead of asking for memory it cannot fill.
  uint64_t left = in.get()->size;
  uint32_t count = 0;
  if (!readU32(in.get(), &count)) return false;
  left -= 4;
  // Checked before memory is reserved: with 100 bytes left after the count, at most 8 headers of
  // 12 bytes can follow.
  if (count > left / kSmallestHeader) return false;
  std::vector<Entry> entries;
  entries.reserve(count);
  uint64_t dataSize = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t nameLength = 0, offset = 0, size = 0;
    // The first test protects the subtraction in the last one, which would wrap around with fewer
    // than 12 bytes left.
    if (left < kSmallestHeader || !readU32(in.get(), &nameLength) || nameLength > left - kSmallestHeader) return false;
    std::string name(nameLength, '\0');
    if (!readExactly(in.get(), reinterpret_cast<uint8_t *>(&name[0]), nameLength) || !readU32(in.get(), &offset) ||
        !readU32(in.get(), &size))
      return false;
    left -= 12 + static_cast<uint64_t>(nameLength);
    // Cuts the name at its first zero byte, so the name that is judged is the one a C string call
    // will see. The full length has been read by then, so the reading position is unaffected.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    entries.push_back({name, size});
    dataSize += size;
  }
  // Surplus bytes after the data are accepted; too few stop the work before any output is created.
  if (dataSize > left) return false;

  bool allWritten = true;
  std::vector<uint8_t> buffer(kBufferSize);
  for (const Entry &entry : entries) {
    OpenFile out;
    std::string target = outputFolder + "/" + entry.name;
    // Judged before createFoldersOf runs, so a refused name creates neither folders nor a file.
    const bool safe = isSafeEntryName(entry.name);
    if (safe && createFoldersOf(&target) && out.open(target, "w")) {
      report("\nUnpacking: " + target);
    } else {
      report("\nError while opening file: " + target);
      allWritten = false;
    }
    bool written = true;
    // The bytes are read even when the entry has no output, because the next entry's data starts
    // right after them.
    for (uint32_t remaining = entry.size; remaining > 0;) {
      const uint32_t chunk = remaining < kBufferSize ? remaining : kBufferSize;
      if (!readExactly(in.get(), buffer.data(), chunk)) return false;
      // After a failed write nothing more is written, but the reading goes on to keep the position
      // right.
      if (out.get()->state == PEMU_FILE_OPEN && written)
        written = pemu_file_write(out.get(), buffer.data(), chunk) == 0;
      remaining -= chunk;
    }
    // Closing stands before the test of written, so the file is closed in either case before it
    // may be removed.
    if (out.get()->state == PEMU_FILE_OPEN && (!out.close() || !written)) {
      // A half-written output would pass for the whole file.
      pemu_file_remove(target.c_str());
      allWritten = false;
    }
  }
  return allWritten;
}

// Makes one pack per direct subfolder, named after the subfolder and the local date. True means
// that the folder could be listed, not that each pack succeeded.
bool Packer::packFolders(std::string folder, std::string outputFolder) {
  CeDirectory listing(folder);
  if (!listing.hasMore() || !listing.isDirectory()) {
    report("\nNot a directory '" + folder + "'");
    return false;
  }
  std::vector<std::string> subfolders;
  for (; listing.hasMore(); listing.next()) {
    const std::string name = listing.getName();
    // Without the two exclusions the folder itself and its parent would be packed too.
    if (listing.isDirectory() && name != "." && name != "..") subfolders.push_back(name);
  }
  listing.close();
  report("\nAbout to pack files...");
  for (const std::string &name : subfolders) {
    // A separate Packer with its messages on, whatever this object's own setting is.
    Packer packer;
    packer.setVerbose(true);
    packer.pack(folder + "/" + name, name + "_" + todayText() + ".pack", outputFolder);
  }
  report("\nDone.");
  return true;
}

// Tries each regular file of the folder as a pack, whatever its name. As in packFolders, failures
// of single files do not change the result.
bool Packer::unpackFolders(std::string folder, std::string outputFolder) {
  CeDirectory listing(folder);
  if (!listing.hasMore() || !listing.isDirectory()) {
    report("\nNot a directory '" + folder + "'");
    return false;
  }
  std::vector<std::string> files;
  for (; listing.hasMore(); listing.next())
    if (listing.isRegular()) files.push_back(listing.getName());
  listing.close();
  report("\nAbout to pack unfiles...");
  for (const std::string &name : files) {
    Packer packer;
    packer.setVerbose(true);
    packer.unpack(folder + "/" + name, outputFolder);
  }
  report("\nDone.");
  return true;
}
