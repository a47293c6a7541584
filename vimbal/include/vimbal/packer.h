// Bundles the files of a folder into one ".pack" file and back.
//
// Format, every integer unsigned 32-bit big-endian: the entry count N, then
// N headers (name length, name "<folder>/<file>", offset of the data counted
// from the end of the headers, data size), then the files' data in entry
// order. Readers take the data in entry order; the offsets are informative.
#ifndef VIMBAL_PACKER_H
#define VIMBAL_PACKER_H

#include <string>

#include "vimbal/vimbal_export.h"

class VIMBAL_API Packer {
 public:
  Packer();
  // Progress messages on the standard output.
  void setVerbose(bool verbose);

  // Packs the regular files directly inside folder into
  // outputFolder/packName. False, and no pack file left, when any file
  // cannot be read in full or the pack cannot be written.
  bool pack(std::string folder, std::string packName, std::string outputFolder);
  // Recreates every entry below outputFolder. Entries whose names would
  // leave the folder, and outputs that cannot be written, are skipped and
  // make the result false; the other entries are still written. A pack file
  // that ends before its headers or data do is refused before anything is
  // written.
  bool unpack(std::string packFile, std::string outputFolder);
  // Packs every subfolder S into outputFolder/S_<YYYY-MM-DD>.pack; true
  // once folder could be listed.
  bool packFolders(std::string folder, std::string outputFolder);
  // Unpacks every regular file of folder into outputFolder; true once
  // folder could be listed.
  bool unpackFolders(std::string folder, std::string outputFolder);

 private:
  void report(const std::string &message) const;

  bool verbose_;
};

#endif
