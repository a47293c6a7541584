// String-to-string property bag, keys in byte order, one value per key.
// Takes no lock: its owner serialises access.
#ifndef VIMBAL_CE_PROPERTIES_H
#define VIMBAL_CE_PROPERTIES_H

#include <map>
#include <string>
#include <vector>

#include "vimbal/vimbal_export.h"

class VIMBAL_API CeProperties {
 public:
  CeProperties();
  CeProperties(const CeProperties &other);
  CeProperties &operator=(const CeProperties &other);
  virtual ~CeProperties();

  std::string getProperty(const std::string &key, const std::string &defaultValue) const;
  // Whether key is present; its value is copied into out when it is.
  bool getProperty(const std::string &key, std::string *out) const;
  void setProperty(const std::string &key, const std::string &value);
  std::vector<std::string> getKeys() const;

 private:
  std::map<std::string, std::string> values_;
};

#endif
