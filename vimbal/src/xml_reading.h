// Helpers over TinyXML for the documents the catalogue reads from servers.
#ifndef VIMBAL_XML_READING_H
#define VIMBAL_XML_READING_H

#include <tinyxml.h>

#include <string>

// Parses text into document; false for text that is not XML or nests
// elements deeper than the parser's recursion can safely follow.
bool parseXmlText(const std::string &text, TiXmlDocument *document);

// The value of an attribute, or "" when it is absent.
std::string xmlAttribute(const TiXmlElement *element, const char *name);

// The text content of an element, or "" for a null element or none.
std::string xmlText(const TiXmlElement *element);

// The text of the first child element of that name, or "".
std::string xmlChildText(const TiXmlElement *element, const char *name);

// The first element of that name in a depth-first, document-order walk that
// starts with element itself; null when there is none.
const TiXmlElement *xmlFindElement(const TiXmlElement *element, const char *name);

#endif
