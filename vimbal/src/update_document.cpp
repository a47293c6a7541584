/*
 * Turns the update server's XML into package records and picks the one to offer. A bad field does
 * not fail the reading: it is stored as it comes, a bad version as 0, and isUsablePackage turns
 * the record down later.
 */
#include "update_document.h"

#include "xml_reading.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// Decimal text as an int; anything else, or out of range, is 0.
int versionNumber(const std::string &text) {
  // The limit of 18 characters keeps strtoll within 64 bits. "+12" gives 12, "12a" gives 0, and
  // "3000000000" gives 0 because it exceeds a 32-bit INT_MAX.
  if (text.empty() || text.size() > 18) return 0;
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return 0;
  for (size_t i = at; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return value > INT_MAX || value < INT_MIN ? 0 : static_cast<int>(value);
}

}  // namespace

// A root without package elements is a success with an empty list; earlier contents of packages
// are dropped even on failure.
bool readUpdatePackages(const std::string &text, std::vector<UpdatePackage> *packages) {
  packages->clear();
  TiXmlDocument document;
  if (!parseXmlText(text, &document)) return false;
  const TiXmlElement *root = document.FirstChildElement();
  if (root == nullptr) return false;
  for (const TiXmlElement *element = root->FirstChildElement("package"); element != nullptr;
       element = element->NextSiblingElement("package")) {
    UpdatePackage package;
    package.id = xmlAttribute(element, "id");
    package.versionName = xmlAttribute(element, "versionName");
    package.versionCode = versionNumber(xmlAttribute(element, "versionCode"));
    package.date = xmlAttribute(element, "date");
    package.link = xmlAttribute(element, "link");
    package.sha256 = xmlAttribute(element, "sha256");
    packages->push_back(package);
  }
  return true;
}

bool isUsablePackage(const UpdatePackage &package) {
  if (package.versionCode <= 0 || package.sha256.size() != 64) return false;
  for (char c : package.sha256)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Document order decides, not the highest version: codes 0, 7, 9 with good digests give 7. The
// pointer leads into packages and lasts only while that vector is unchanged.
const UpdatePackage *firstUsablePackage(const std::vector<UpdatePackage> &packages) {
  for (const UpdatePackage &package : packages)
    if (isUsablePackage(package)) return &package;
  return nullptr;
}
