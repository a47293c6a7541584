/*
 * Turns a guide's XML text into a list of entries, keeping each time both as written and in
 * seconds. The list is emptied first, so nothing from an earlier call remains after a failure.
 */
#include "guide_document.h"

#include "vimbal/program.h"

#include "xml_reading.h"

namespace {

// A time that can't be parsed becomes 0 and its entry is still kept, so callers must take 0 as
// unknown.
int64_t guideSeconds(const std::string &text) {
  int64_t seconds = 0;
  return Program::parseGuideTime(text, &seconds) ? seconds : 0;
}

}  // namespace

bool readGuideEntries(const std::string &text, std::vector<GuideEntry> *entries) {
  entries->clear();
  TiXmlDocument document;
  if (!parseXmlText(text, &document)) return false;
  const TiXmlElement *root = document.FirstChildElement();
  if (root == nullptr) return false;
  for (const TiXmlElement *program = root->FirstChildElement("program"); program != nullptr;
       program = program->NextSiblingElement("program")) {
    GuideEntry entry;
    entry.title = xmlChildText(program, "title");
    // The language is an attribute of the title element, not a child of the programme.
    entry.language = xmlAttribute(program->FirstChildElement("title"), "lang");
    entry.description = xmlChildText(program, "description");
    entry.start = xmlChildText(program, "start");
    entry.end = xmlChildText(program, "end");
    entry.duration = xmlChildText(program, "duration");
    entry.startSeconds = guideSeconds(entry.start);
    entry.endSeconds = guideSeconds(entry.end);
    entries->push_back(entry);
  }
  return !entries->empty();
}
