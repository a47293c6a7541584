// The update server's answer. A chosen package must be usable, and the file
// name made from its link must stay a plain name in the download folder.
#include "update_document.h"
#include "vimbal/updater.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<UpdatePackage> packages;
  if (!readUpdatePackages(text, &packages)) return 0;
  const UpdatePackage *offer = firstUsablePackage(packages);
  if (offer == nullptr) return 0;
  if (offer->versionCode <= 0 || offer->sha256.size() != 64) std::abort();
  const std::string name = Update::packageFileName(offer->link, offer->versionCode);
  if (name.find('/') != std::string::npos || name.rfind("update-", 0) != 0) std::abort();
  return 0;
}
