// homescreen.xml from a server, through both readers as the loader runs
// them. A base the document moves must stay a web address.
#include "vimbal/section.h"
#include "vimbal/section_manager.h"
#include "vimbal/section_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  SectionManager manager;  // releases everything the readers made
  const std::string folder = "http://h/hs/x";
  for (Authentication *block : HomescreenReader::readAuthentications(text, folder)) delete block;
  std::string base = folder;
  SectionParser *parser = nullptr;
  const std::vector<SectionPage *> pages = HomescreenReader::readPages(text, &manager, &base, &parser);
  delete parser;
  if (!SectionParser::isWebAddress(base)) std::abort();
  for (SectionPage *page : pages)
    for (Section *section : page->getSections()) {
      section->getType();
      section->getContentType();
    }
  return 0;
}
