// Lists the entries of a folder: "." and ".." first, then the others in
// byte order of their names. A folder that cannot be listed has no entry.
#ifndef VIMBAL_CE_DIRECTORY_H
#define VIMBAL_CE_DIRECTORY_H

#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API CeDirectory {
 public:
  explicit CeDirectory(const std::string &path);
  virtual ~CeDirectory();
  CeDirectory(const CeDirectory &) = delete;
  CeDirectory &operator=(const CeDirectory &) = delete;

  // Moves to the next entry; after the last one hasMore() turns false and
  // the names keep the last entry.
  void next();
  bool hasMore() const { return hasMore_; }
  const char *getName() const { return name_.c_str(); }
  // The folder path, "/" and the name.
  const char *getFullName() const { return fullName_.c_str(); }
  bool isDirectory() const;
  bool isRegular() const;
  // True when the name, from its last ".", is exactly the platform's
  // library suffix ".so" (case-sensitive).
  bool isDll() const;
  void close();

 private:
  struct Listing;
  void moveTo(size_t index);

  std::string path_;
  std::string name_;
  std::string fullName_;
  bool hasMore_ = false;
  Listing *listing_;
};

#endif
