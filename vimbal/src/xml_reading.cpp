#include "xml_reading.h"

#include <cstring>
#include <vector>

namespace {

// Deeper documents are refused before TinyXML, which parses recursively.
const int kMaxDepth = 200;
// So are elements with more attributes than this: TinyXML checks each new
// attribute against all before it, which grows with the square of their
// number (and a close would wait for it).
const size_t kMaxAttributes = 256;

// Where the tag opened at "at" ends (its ">", or the end of the text), with
// quoted values skipped; *selfClosed tells whether it ends in "/>" and
// *attributes counts the "=" outside quotes.
size_t tagEnd(const std::string &text, size_t at, bool *selfClosed, size_t *attributes) {
  char quote = 0;
  *attributes = 0;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      ++*attributes;
    } else if (c == '>') {
      *selfClosed = text[i - 1] == '/';
      return i;
    }
  }
  *selfClosed = false;
  return text.size();
}

size_t closeOf(const std::string &text, size_t at, const char *closing) {
  const size_t found = text.find(closing, at + 1);
  return found == std::string::npos ? text.size() : found + std::strlen(closing) - 1;
}

// An upper estimate of the element nesting in one pass: opening tags less
// closing tags, with comments, declarations and instructions passed over;
// and of the attributes of each element.
bool withinLimits(const std::string &text) {
  int depth = 0;
  size_t at = text.find('<');
  while (at != std::string::npos && at + 1 < text.size()) {
    const char next = text[at + 1];
    bool selfClosed = false;
    size_t attributes = 0;
    size_t end;
    if (text.compare(at, 4, "<!--") == 0)
      end = closeOf(text, at, "-->");
    else if (text.compare(at, 9, "<![CDATA[") == 0)
      end = closeOf(text, at, "]]>");
    else
      end = tagEnd(text, at, &selfClosed, &attributes);
    if (attributes > kMaxAttributes) return false;
    if (next == '/') {
      if (depth > 0) --depth;
    } else if (next != '!' && next != '?' && !selfClosed && ++depth > kMaxDepth) {
      return false;
    }
    if (end >= text.size()) break;
    at = text.find('<', end + 1);
  }
  return true;
}

}  // namespace

bool parseXmlText(const std::string &text, TiXmlDocument *document) {
  if (!withinLimits(text)) return false;
  // TinyXML steps over a whole UTF-8 sequence from its lead byte, so a
  // sequence cut by the end steps past the terminator; the zeros after it
  // keep every such step inside the buffer.
  std::string padded = text;
  padded.append(8, '\0');
  document->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !document->Error();
}

std::string xmlAttribute(const TiXmlElement *element, const char *name) {
  if (element == nullptr) return "";
  const char *value = element->Attribute(name);
  return value != nullptr ? value : "";
}

std::string xmlText(const TiXmlElement *element) {
  if (element == nullptr) return "";
  const char *text = element->GetText();
  return text != nullptr ? text : "";
}

std::string xmlChildText(const TiXmlElement *element, const char *name) {
  return element == nullptr ? "" : xmlText(element->FirstChildElement(name));
}

const TiXmlElement *xmlFindElement(const TiXmlElement *element, const char *name) {
  if (element == nullptr) return nullptr;
  std::vector<const TiXmlElement *> pending{element};
  while (!pending.empty()) {
    const TiXmlElement *current = pending.back();
    pending.pop_back();
    if (std::strcmp(current->Value(), name) == 0) return current;
    std::vector<const TiXmlElement *> children;
    for (const TiXmlElement *child = current->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
      children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}
