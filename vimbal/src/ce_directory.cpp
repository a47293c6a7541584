#include "vimbal/ce_directory.h"

#include <zemta/pemu_file.h>

#include <algorithm>
#include <cstring>
#include <vector>

struct CeDirectory::Listing {
  struct Entry {
    std::string name;
    uint32_t type;
  };
  std::vector<Entry> entries;
  size_t current = 0;
};

namespace {

bool isDotEntry(const std::string &name) { return name == "." || name == ".."; }

// "." and ".." first (callers test "is a folder" on the first entry), then
// the other names in byte order.
bool listingOrder(const std::string &a, const std::string &b) {
  const bool dotA = isDotEntry(a), dotB = isDotEntry(b);
  if (dotA != dotB) return dotA;
  return a < b;
}

}  // namespace

CeDirectory::CeDirectory(const std::string &path) : path_(path), listing_(new Listing) {
  pemu_file_directory directory;
  std::memset(&directory, 0, sizeof directory);
  while (pemu_file_directory_read(path.c_str(), &directory) == 0)
    listing_->entries.push_back({directory.name, directory.type});
  pemu_file_directory_close(&directory);
  std::sort(listing_->entries.begin(), listing_->entries.end(),
            [](const Listing::Entry &a, const Listing::Entry &b) { return listingOrder(a.name, b.name); });
  if (!listing_->entries.empty()) moveTo(0);
}

CeDirectory::~CeDirectory() {
  close();
  delete listing_;
}

void CeDirectory::moveTo(size_t index) {
  listing_->current = index;
  if (index >= listing_->entries.size()) {
    hasMore_ = false;
    return;
  }
  hasMore_ = true;
  name_ = listing_->entries[index].name;
  fullName_ = path_ + "/" + name_;
}

void CeDirectory::next() {
  if (hasMore_) moveTo(listing_->current + 1);
}

bool CeDirectory::isDirectory() const {
  return hasMore_ && listing_->entries[listing_->current].type == PEMU_FILE_TYPE_DIRECTORY;
}

bool CeDirectory::isRegular() const {
  return hasMore_ && listing_->entries[listing_->current].type == PEMU_FILE_TYPE_FILE;
}

bool CeDirectory::isDll() const {
  const size_t dot = name_.rfind('.');
  return dot != std::string::npos && name_.compare(dot, std::string::npos, ".so") == 0;
}

// The entries are read whole when the object is made, so the system listing
// is already closed; close() only ends the walk.
void CeDirectory::close() {}
