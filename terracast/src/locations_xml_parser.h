// Reads reception-location files: a summary pass that lists the locations
// of a file, and a frequency pass that reads one location's frequencies.
#ifndef TERRACAST_LOCATIONS_XML_PARSER_H
#define TERRACAST_LOCATIONS_XML_PARSER_H

#include <tinyxml.h>

#include <string>
#include <vector>

#include "bc_location.h"

class LocationsXmlParser {
 public:
  // Most frequencies one location gives; the rest are dropped.
  static constexpr uint32_t kMaxEntries = 1024;

  LocationsXmlParser();
  virtual ~LocationsXmlParser();

  // The locations of the file (the caller owns them); empty when the file
  // cannot be read.
  std::vector<BCLocation *> parseLocations(std::string file);
  // Fills the location's frequency list from its file; false when the
  // file cannot be read or holds no such location.
  bool loadFrequencies(BCLocation *location);

  // The same passes over a document already in memory.
  std::vector<BCLocation *> parseLocationsText(const std::string &text, const std::string &file);
  bool loadFrequenciesText(BCLocation *location, const std::string &text);

  static int typeCode(const std::string &text);
  static int modulationCode(const std::string &text);
  static int fecCode(long value);
  static int polarisationCode(const std::string &text);

  LocationsXmlParser(const LocationsXmlParser &) = delete;
  LocationsXmlParser &operator=(const LocationsXmlParser &) = delete;

 private:
  bool loadFile(const std::string &path);
  bool loadText(const std::string &text);
  std::vector<BCLocation *> summariseLoaded(const std::string &file);
  bool readLoadedFrequencies(BCLocation *location);

  TiXmlDocument document;
};

#endif
