/*
 * Keeps string properties by key, with lookups that either fall back to a default or report
 * absence.
 */
#include "vimbal/ce_properties.h"

CeProperties::CeProperties() = default;
CeProperties::CeProperties(const CeProperties &other) = default;
CeProperties &CeProperties::operator=(const CeProperties &other) = default;
CeProperties::~CeProperties() = default;

std::string CeProperties::getProperty(const std::string &key, const std::string &defaultValue) const {
  auto found = values_.find(key);
  return found == values_.end() ? defaultValue : found->second;
}

// Passing null for out merely tests whether the key exists. If the key is missing, out keeps its
// old value; a stored empty string still counts as found.
bool CeProperties::getProperty(const std::string &key, std::string *out) const {
  auto found = values_.find(key);
  if (found == values_.end()) return false;
  if (out != nullptr) *out = found->second;
  return true;
}

void CeProperties::setProperty(const std::string &key, const std::string &value) { values_[key] = value; }

std::vector<std::string> CeProperties::getKeys() const {
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto &entry : values_) keys.push_back(entry.first);
  return keys;
}
