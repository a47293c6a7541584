// A live stream's guide for one day: "program" children of the root.
#ifndef VIMBAL_GUIDE_DOCUMENT_H
#define VIMBAL_GUIDE_DOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

struct GuideEntry {
  std::string title;
  std::string language;
  std::string description;
  std::string start;
  std::string end;
  std::string duration;
  // Seconds since 1970; 0 when the text is not a guide time.
  int64_t startSeconds = 0;
  int64_t endSeconds = 0;
};

// The programmes in document order; false for text without a root element
// or a root without any "program" child.
bool readGuideEntries(const std::string &text, std::vector<GuideEntry> *entries);

#endif
