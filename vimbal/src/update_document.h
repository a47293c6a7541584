// The update server's answer: packages offered as "package" elements.
#ifndef VIMBAL_UPDATE_DOCUMENT_H
#define VIMBAL_UPDATE_DOCUMENT_H

#include <string>
#include <vector>

struct UpdatePackage {
  std::string id;
  std::string versionName;
  int versionCode = 0;
  std::string date;
  std::string link;
  std::string sha256;
};

// The "package" children of the root element in document order; false when
// the text is not XML with a root element.
bool readUpdatePackages(const std::string &text, std::vector<UpdatePackage> *packages);

// A version above 0 and a digest of 64 hexadecimal digits.
bool isUsablePackage(const UpdatePackage &package);

// The first usable package, or null.
const UpdatePackage *firstUsablePackage(const std::vector<UpdatePackage> &packages);

#endif
