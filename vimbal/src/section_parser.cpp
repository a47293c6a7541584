/*
 * Turns the XML text of a homescreen document into pages, sections and items, and into the
 * authentication blocks that live streams refer to. HomescreenReader finds the envelope, version
 * and base address, then readPage picks a V2Parser or V3Parser for each page and runs every
 * section and its item elements through it. Version 2 mostly looks items up among those the engine
 * already knows, while version 3 builds them from the element, often through a streaming plugin. A
 * parse method answers null for an item it can't supply, and that item is left out of the section.
 * Authentication blocks must be read and published before the pages.
 */
#include "vimbal/section_parser.h"

#include "vimbal/ce_properties.h"
#include "vimbal/clip.h"
#include "vimbal/live_stream.h"
#include "vimbal/movie.h"
#include "vimbal/playlist.h"
#include "vimbal/search.h"
#include "vimbal/section_manager.h"
#include "vimbal/show.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/tag.h"
#include "vimbal/vimbal.h"

#include "xml_reading.h"

#include <cstdlib>

namespace {

// Gives at least one part: an empty text yields one empty string, "a,,b" yields three parts with
// an empty middle one, and "a," ends with an empty part. providerTag relies on this count.
std::vector<std::string> splitAt(const std::string &text, char mark) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(mark, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Searches the whole address, not just the host, and tests in this order, so an address holding
// both marks gets the first tag. The leading dot in the second mark requires something before it,
// such as "www".
std::string providerOfAddress(const std::string &address) {
  if (address.find("octoshape") != std::string::npos) return "provider:octoshape";
  if (address.find(".youtube.com") != std::string::npos) return "provider:youtube";
  return "";
}

// Reads leading digits and ignores what follows: "12" and "12px" both give 12. Text without a
// number, a negative value or one above 10000 gives the fallback. A number too large for long is
// clamped by strtol to its limit and so falls back as well.
int rowsOf(const std::string &text, int fallback) {
  if (text.empty()) return fallback;
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || value < 0 || value > 10000) return fallback;
  return static_cast<int>(value);
}

// Each kind of item element, first child of the name and its siblings.
template <class Visit>
void eachChild(const TiXmlElement *element, const char *name, Visit visit) {
  // Visits direct children only, in document order, and does nothing if there is none of that
  // name. The element itself must not be null.
  for (const TiXmlElement *child = element->FirstChildElement(name); child != nullptr;
       child = child->NextSiblingElement(name))
    visit(child);
}

}  // namespace

// ---- SectionParser ------------------------------------------------------------

SectionParser::SectionParser() = default;
SectionParser::~SectionParser() = default;

// A search from position 0 backwards can match only at the start, so this is a prefix test. It is
// case-sensitive and doesn't skip leading spaces.
bool SectionParser::isWebAddress(const std::string &text) {
  return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

// Empty text stays empty, so a missing address isn't turned into the base itself. Leading slashes
// are dropped before joining: with base "a/b", "//x.png" becomes "a/b/x.png" and "/" becomes
// "a/b/". The base is expected without a slash at its end.
std::string SectionParser::resolve(const std::string &text) const {
  if (text.empty() || isWebAddress(text)) return text;
  const size_t start = text.find_first_not_of('/');
  return baseAddress + "/" + (start == std::string::npos ? std::string() : text.substr(start));
}

// Picks the provider from the keywords first and from the address second. "news,provider:youtube"
// gives its second part whatever the address is. A provider keyword other than the two known ones,
// or one with extra spaces, is replaced by what the address tells, if anything.
std::string SectionParser::providerTag(const std::string &keywords, const std::string &address) {
  const std::vector<std::string> parts = splitAt(keywords, ',');
  for (const std::string &part : parts) {
    if (part.find("provider:") == std::string::npos) continue;
    if (part == "provider:octoshape" || part == "provider:youtube") return part;
    const std::string found = providerOfAddress(address);
    if (!found.empty()) return found;
  }
  // Without a usable provider keyword, the address counts only when the keywords hold no comma. So
  // "news" or empty keywords fall back to the address, while "news,sport" gives an empty tag.
  return parts.size() >= 2 ? "" : providerOfAddress(address);
}

// ---- Version 2 ----------------------------------------------------------------

V2Parser::V2Parser(SectionManager *owner)
    : engine(Vimbal::getInstance()),
      plugins(engine->getPluginsOfType(Plugin::PLUGIN_TYPE_STREAMING)),
      playlists(engine->getPlaylists(plugins, tagTexts)),
      liveStreams(engine->getLiveStreams(plugins, tagTexts)),
      version("2.0"),
      documentVersion("2.0"),
      manager(owner) {}

// The plugins, playlists and live streams listed by the engine are held as plain pointers and are
// not freed with the parser.
V2Parser::~V2Parser() = default;

// Hands an item created here with new to the manager, which deletes it at its own end. Items
// obtained from a plugin don't pass through here. Without a manager, ownership stays with the
// caller.
void V2Parser::keep(AvContent *item) {
  if (manager != nullptr) manager->adoptItem(item);
}

void V2Parser::keep(Search *item) {
  if (manager != nullptr) manager->adoptItem(item);
}

// Version 2 takes the name from an attribute and spells the row limit "max-rows"; version 3 reads
// a title child and "maxRows". An unusable limit means one row in both.
Section *V2Parser::parseSection(const TiXmlElement *element) {
  Section *section = new Section(documentVersion, xmlAttribute(element, "id"), xmlAttribute(element, "name"),
                                 xmlAttribute(element, "type"), xmlAttribute(element, "contentType"));
  section->setDescription(xmlAttribute(element, "description"));
  section->setMaxRows(rowsOf(xmlAttribute(element, "max-rows"), 1));
  return section;
}

// Version 2 has no plugin attribute for searches, so the plugin is fixed. If it isn't among the
// streaming plugins, the search is left out.
Search *V2Parser::parseSearch(const TiXmlElement *element) {
  StreamingPlugin *plugin = findPluginByTitle("youtube");
  if (plugin == nullptr) return nullptr;
  Search *search = new Search(plugin, xmlAttribute(element, "type"), xmlAttribute(element, "content"),
                              xmlChildText(element, "title"));
  search->setKeywords(xmlAttribute(element, "keywords"));
  keep(search);
  return search;
}

// Finds a playlist the plugins already offer instead of creating one. The url is compared as
// written, without resolve, so it has to equal the playlist's link exactly.
Playlist *V2Parser::parsePlaylist(const TiXmlElement *element) {
  return findPlaylist(xmlAttribute(element, "url"), playlists);
}

LiveStream *V2Parser::parseLiveStream(const TiXmlElement *element) {
  return findLiveStream(xmlAttribute(element, "url"), liveStreams);
}

// This and the four methods below answer null, so in a version 2 document these kinds of element
// add nothing to a section. V3Parser has its own forms of them.
Movie *V2Parser::parseMovie(const TiXmlElement *) { return nullptr; }
Show *V2Parser::parseShow(const TiXmlElement *) { return nullptr; }
Application *V2Parser::parseApplication(const TiXmlElement *) { return nullptr; }
Advertisement *V2Parser::parseAdvertisement(const TiXmlElement *) { return nullptr; }
Clip *V2Parser::parseClip(const TiXmlElement *) { return nullptr; }

Playlist *V2Parser::findPlaylist(std::string url, std::vector<Playlist *> candidates) {
  for (Playlist *playlist : candidates)
    if (playlist != nullptr && playlist->getLink() == url) return playlist;
  return nullptr;
}

// A stream can carry its address under any of three properties, so each is compared in turn. The
// first stream with a match wins; null entries are passed over.
LiveStream *V2Parser::findLiveStream(std::string url, std::vector<LiveStream *> candidates) {
  for (LiveStream *stream : candidates) {
    if (stream == nullptr) continue;
    for (const char *key : {"content:url", "url:flv", "url:hls"})
      if (stream->propertyGet(key, "") == url) return stream;
  }
  return nullptr;
}

// The match is exact and case-sensitive, and the first plugin with the title wins. The cast holds
// because the list was requested for the streaming type only.
StreamingPlugin *V2Parser::findPluginByTitle(std::string title) {
  for (Plugin *plugin : plugins)
    if (plugin->getTitle() == title) return static_cast<StreamingPlugin *>(plugin);
  return nullptr;
}

// ---- Version 3 ----------------------------------------------------------------

namespace {

// Image children as "<type>" and "image:<type>" properties.
template <class Store>
void storeImages(const SectionParser &parser, const TiXmlElement *element, Store store) {
  // An image of type "thumb" is stored twice with the same resolved address, as "thumb" and as
  // "image:thumb", so it can be read by either name. The caller's store function decides where the
  // values go, which lets one helper serve items and plain property sets.
  eachChild(element, "image", [&](const TiXmlElement *image) {
    const std::string type = xmlAttribute(image, "type");
    const std::string address = parser.resolve(xmlAttribute(image, "url"));
    store(type, address);
    store("image:" + type, address);
  });
}

// "url:hls" and "url:flv" of the content children; answers the last address.
template <class Store>
std::string storeContent(const SectionParser &parser, const TiXmlElement *element, Store store) {
  // The answer is the address of the last content child whatever its type, even when that type is
  // neither stored key. It is empty if there are no content children.
  std::string last;
  eachChild(element, "content", [&](const TiXmlElement *content) {
    last = parser.resolve(xmlAttribute(content, "url"));
    const std::string type = xmlAttribute(content, "type");
    if (type == "hls") store("url:hls", last);
    if (type == "flv") store("url:flv", last);
  });
  return last;
}

}  // namespace

// The base constructor has already set both versions to "2.0", so they are overwritten here.
// readPage later replaces documentVersion with the text found in the document.
V3Parser::V3Parser(SectionManager *owner) : V2Parser(owner) {
  version = "3.0";
  documentVersion = version;
}

V3Parser::~V3Parser() = default;

Section *V3Parser::parseSection(const TiXmlElement *element) {
  Section *section = new Section(documentVersion, xmlAttribute(element, "id"), xmlChildText(element, "title"),
                                 xmlAttribute(element, "sectionType"), xmlAttribute(element, "contentType"));
  section->setDescription(xmlAttribute(element, "description"));
  section->setMaxRows(rowsOf(xmlAttribute(element, "maxRows"), 1));
  return section;
}

Search *V3Parser::parseSearch(const TiXmlElement *element) {
  StreamingPlugin *plugin = findPluginByTitle(xmlAttribute(element, "plugin"));
  if (plugin == nullptr) return nullptr;
  Search *search = new Search(plugin, xmlAttribute(element, "type"), xmlAttribute(element, "contentType"),
                              xmlChildText(element, "title"));
  const std::string keywords = xmlAttribute(element, "keywords");
  search->setKeywords(keywords);
  search->setUrl(resolve(xmlAttribute(element, "url")));
  // With no address to look at, the provider can come only from one of the two known keywords;
  // otherwise it is stored empty.
  search->propertyAdd("provider", providerTag(keywords, ""));
  storeImages(*this, element, [&](const std::string &k, const std::string &v) { search->propertyAdd(k, v); });
  keep(search);
  return search;
}

// The named plugin creates the playlist from the resolved address, and may refuse by answering
// null. The same address then serves providerTag as its second source. The item isn't passed to
// keep, as it came from the plugin.
Playlist *V3Parser::parsePlaylist(const TiXmlElement *element) {
  StreamingPlugin *plugin = findPluginByTitle(xmlAttribute(element, "plugin"));
  if (plugin == nullptr) return nullptr;
  const std::string address = resolve(xmlAttribute(element, "url"));
  Playlist *playlist = plugin->createPlaylist(address);
  if (playlist == nullptr) return nullptr;
  const std::string keywords = xmlAttribute(element, "keywords");
  playlist->propertyAdd("keywords", keywords);
  playlist->propertyAdd("provider", providerTag(keywords, address));
  return playlist;
}

LiveStream *V3Parser::parseLiveStream(const TiXmlElement *element) {
  StreamingPlugin *plugin = findPluginByTitle(xmlAttribute(element, "plugin"));
  if (plugin == nullptr) return nullptr;
  // Created without an address, because a stream may have several; storeContent adds them as
  // separate properties.
  LiveStream *stream = plugin->createLiveStream("");
  if (stream == nullptr) return nullptr;
  auto store = [&](const std::string &k, const std::string &v) { stream->propertyAdd(k, v); };
  // Has to run before the provider is stored, since the address it answers is what providerTag
  // falls back on.
  const std::string address = storeContent(*this, element, store);
  const std::string keywords = xmlAttribute(element, "keywords");
  store("keywords", keywords);
  store("provider", providerTag(keywords, address));
  store("title", xmlChildText(element, "title"));
  storeImages(*this, element, store);
  stream->setDetails(true);
  const TiXmlElement *authentication = element->FirstChildElement("authentication");
  // A block is attached only if "required" is exactly "true", there is a manager, and the id in
  // "use" is among the blocks published before page reading began.
  if (authentication != nullptr && xmlAttribute(authentication, "required") == "true" && manager != nullptr) {
    Authentication *block = manager->findAuthentication(xmlAttribute(authentication, "use"));
    if (block != nullptr) stream->setAuthentication(block);
  }
  const TiXmlElement *guide = element->FirstChildElement("epg");
  if (guide != nullptr) {
    store("epg:days", xmlAttribute(guide, "future"));
    store("epg:days_past", xmlAttribute(guide, "past"));
    // The guide is fetched from this address: a web address or nothing.
    const std::string guideAddress = xmlAttribute(guide, "url");
    if (isWebAddress(guideAddress)) store("epg:url", guideAddress);
  }
  return stream;
}

Movie *V3Parser::parseMovie(const TiXmlElement *element) {
  StreamingPlugin *plugin = findPluginByTitle(xmlAttribute(element, "plugin"));
  if (plugin == nullptr) return nullptr;
  // createMovie takes all properties at once, so they are collected first and no movie exists
  // until the end. This set lives only until the method returns.
  CeProperties properties;
  auto store = [&](const std::string &k, const std::string &v) { properties.setProperty(k, v); };
  const std::string keywords = xmlAttribute(element, "keywords");
  store("keywords", keywords);
  store("provider", providerTag(keywords, ""));
  store("media:title", xmlChildText(element, "title"));
  eachChild(element, "description", [&](const TiXmlElement *text) { store("description", xmlText(text)); });
  storeImages(*this, element, store);
  storeContent(*this, element, store);
  return plugin->createMovie(&properties);
}

// The format names the show's playlists but not how they make a show: the
// properties are checked and no item results.
Show *V3Parser::parseShow(const TiXmlElement *element) {
  bool pluginsKnown = true;
  eachChild(element, "playlist", [&](const TiXmlElement *playlist) {
    pluginsKnown = pluginsKnown && findPluginByTitle(xmlAttribute(playlist, "plugin")) != nullptr;
  });
  (void)pluginsKnown;
  return nullptr;
}

// An application has no plugin behind it, hence id 0 and a null owner. It is created here with
// new, so keep must pass it to the manager. Advertisements are built in the same way.
Application *V3Parser::parseApplication(const TiXmlElement *element) {
  Application *application = new Application(0, nullptr, AvContent::AV_TYPE_APPLICATION);
  application->propertyAdd("id", xmlAttribute(element, "id"));
  application->propertyAdd("application:platform", xmlAttribute(element, "platform"));
  application->propertyAdd("link", xmlChildText(element, "link"));
  application->propertyAdd("title", xmlChildText(element, "title"));
  application->propertyAdd("description", xmlChildText(element, "description"));
  storeImages(*this, element, [&](const std::string &k, const std::string &v) { application->propertyAdd(k, v); });
  keep(application);
  return application;
}

Advertisement *V3Parser::parseAdvertisement(const TiXmlElement *element) {
  Advertisement *advertisement = new Advertisement(0, nullptr, AvContent::AV_TYPE_ADVERTISEMENT);
  advertisement->propertyAdd("id", xmlAttribute(element, "id"));
  advertisement->propertyAdd("advertisement:type", xmlAttribute(element, "type"));
  // Clients open the link: a web address or none.
  const std::string link = xmlAttribute(element, "url");
  if (isWebAddress(link)) advertisement->propertyAdd("link", link);
  advertisement->propertyAdd("title", xmlChildText(element, "title"));
  storeImages(*this, element, [&](const std::string &k, const std::string &v) { advertisement->propertyAdd(k, v); });
  keep(advertisement);
  return advertisement;
}

Clip *V3Parser::parseClip(const TiXmlElement *element) {
  StreamingPlugin *plugin = findPluginByTitle(xmlAttribute(element, "plugin"));
  if (plugin == nullptr) return nullptr;
  // The id goes to the plugin to create the clip and is stored again below as a property.
  Clip *clip = plugin->createClip(xmlAttribute(element, "id"));
  if (clip == nullptr) return nullptr;
  auto store = [&](const std::string &k, const std::string &v) { clip->propertyAdd(k, v); };
  store("id", xmlAttribute(element, "id"));
  store("keywords", xmlAttribute(element, "keywords"));
  store("title", xmlChildText(element, "title"));
  store("description", xmlChildText(element, "description"));
  storeImages(*this, element, store);
  storeContent(*this, element, store);
  return clip;
}

// ---- Readers ------------------------------------------------------------------

namespace {

// Accepts the envelope as the root itself or somewhere beneath it, trying the root's children in
// order and stopping at the first hit. A null answer, also given for an empty document, makes both
// readers return an empty list.
const TiXmlElement *envelopeOf(const TiXmlElement *root) {
  if (root == nullptr) return nullptr;
  if (std::string(root->Value()) == "orvane") return root;
  for (const TiXmlElement *child = root->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    const TiXmlElement *found = xmlFindElement(child, "orvane");
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Matches any part of the tag's id, so "news" finds "genre.news" as well as "newsroom". The order
// of the list decides between several matches.
Tag *firstTagContaining(const std::vector<Tag *> &tags, const std::string &text) {
  for (Tag *tag : tags)
    if (tag != nullptr && tag->getId().find(text) != std::string::npos) return tag;
  return nullptr;
}

// Items are added kind by kind, not in document order: a movie written before a playlist is still
// added after it. Within one kind the document's order is kept. A null item or an unknown tag is
// skipped without stopping the rest.
void readItems(SectionParser *parser, const TiXmlElement *element, Section *section, const std::vector<Tag *> &tags) {
  eachChild(element, "playlist", [&](const TiXmlElement *e) {
    if (Playlist *item = parser->parsePlaylist(e)) section->addPlaylist(item);
  });
  eachChild(element, "category", [&](const TiXmlElement *e) {
    if (Tag *tag = firstTagContaining(tags, xmlAttribute(e, "id"))) section->addTag(tag);
  });
  eachChild(element, "provider", [&](const TiXmlElement *e) {
    // The prefix narrows the substring search to provider tags: id "x" looks for "provider.x".
    if (Tag *tag = firstTagContaining(tags, "provider." + xmlAttribute(e, "id"))) section->addTag(tag);
  });
  eachChild(element, "livestream", [&](const TiXmlElement *e) {
    if (LiveStream *item = parser->parseLiveStream(e)) section->addLiveStream(item);
  });
  eachChild(element, "search", [&](const TiXmlElement *e) {
    if (Search *item = parser->parseSearch(e)) section->addSearch(item);
  });
  eachChild(element, "movie", [&](const TiXmlElement *e) {
    if (Movie *item = parser->parseMovie(e)) section->addMovie(item);
  });
  eachChild(element, "show", [&](const TiXmlElement *e) {
    if (Show *item = parser->parseShow(e)) section->addShow(item);
  });
  eachChild(element, "application", [&](const TiXmlElement *e) {
    if (Application *item = parser->parseApplication(e)) section->addApplication(item);
  });
  eachChild(element, "advertisement", [&](const TiXmlElement *e) {
    if (Advertisement *item = parser->parseAdvertisement(e)) section->addAdvertisement(item);
  });
}

// One page element, or a section standing for an implicit page.
SectionPage *readPage(const TiXmlElement *element, bool implicit, const std::string &version, const std::string &base,
                      SectionManager *manager, SectionParser **parser) {
  const std::vector<Tag *> tags = Vimbal::getInstance()->getTags("");
  const std::string type = implicit ? "undefined" : xmlAttribute(element, "pageType");
  const std::string name = implicit ? "default" : xmlText(xmlFindElement(element, "title"));
  // For an implicit page the element is already the first section; otherwise the first one is
  // looked up inside the page. Either way the loop below continues through its siblings.
  const TiXmlElement *first = implicit ? element : xmlFindElement(element, "section");
  SectionPage *page = new SectionPage(type, version, name);
  // The page is handed over while still empty, so the manager owns it before anything is read into
  // it.
  if (manager != nullptr) manager->adoptPage(page);
  // Each page gets a fresh parser and the previous page's is freed here, so the pointer passed in
  // must be null or come from new. The parser of the last page survives and ends up with the
  // loader.
  delete *parser;
  // Any version text containing "3.0", such as "3.0.1", selects version 3. Everything else,
  // including an empty text, is read as version 2.
  V2Parser *chosen = version.find("3.0") != std::string::npos ? new V3Parser(manager) : new V2Parser(manager);
  // Version and base must be set before the first parse call: sections are stamped with the
  // version, and resolve joins relative addresses to the base.
  chosen->setDocumentVersion(version);
  chosen->setBase(base);
  *parser = chosen;
  for (const TiXmlElement *e = first; e != nullptr; e = e->NextSiblingElement("section")) {
    Section *section = (*parser)->parseSection(e);
    if (manager != nullptr) manager->adoptSection(section);
    page->addSection(section);
    readItems(*parser, e, section, tags);
  }
  return page;
}

}  // namespace

// A separate pass over the same text that runs before readPages, so live streams can find their
// block. Addresses are resolved against the document's own location, because the base element is
// read only later, in readPages. The caller takes ownership of the blocks.
std::vector<Authentication *> HomescreenReader::readAuthentications(const std::string &text,
                                                                    const std::string &base) {
  std::vector<Authentication *> blocks;
  TiXmlDocument document;
  if (!parseXmlText(text, &document)) return blocks;
  const TiXmlElement *envelope = envelopeOf(document.FirstChildElement());
  if (envelope == nullptr) return blocks;
  // Used only for its resolve method and base; it parses no elements.
  V2Parser resolver;
  resolver.setBase(base);
  for (const TiXmlElement *e = xmlFindElement(envelope, "authentication"); e != nullptr;
       e = e->NextSiblingElement("authentication")) {
    blocks.push_back(new Authentication(
        xmlAttribute(e, "id"), xmlAttribute(e, "protocol"), resolver.resolve(xmlChildText(e, "login")),
        resolver.resolve(xmlChildText(e, "success")), resolver.resolve(xmlChildText(e, "failure")),
        resolver.resolve(xmlChildText(e, "ticket"))));
  }
  return blocks;
}

// An empty result means unreadable text, no envelope, or neither a page nor a section. Both base
// and lastParser are read and may be replaced; when the text or the envelope fails, they are left
// as they were.
std::vector<SectionPage *> HomescreenReader::readPages(const std::string &text, SectionManager *manager,
                                                       std::string *base, SectionParser **lastParser) {
  std::vector<SectionPage *> pages;
  TiXmlDocument document;
  if (!parseXmlText(text, &document)) return pages;
  const TiXmlElement *root = document.FirstChildElement();
  const TiXmlElement *envelope = envelopeOf(root);
  if (envelope == nullptr) return pages;
  const TiXmlElement *homescreen = xmlFindElement(envelope, "homescreen");
  // A document without a homescreen element is treated as version 2.0 and can't move the base.
  const std::string version = homescreen == nullptr ? "2.0" : xmlAttribute(homescreen, "version");
  const TiXmlElement *baseElement = homescreen == nullptr ? nullptr : homescreen->FirstChildElement("base");
  if (baseElement != nullptr) {
    // Slashes at the end are cut because resolve adds its own: a base ending in "a/b//" is kept as
    // "a/b".
    std::string address = xmlText(baseElement);
    // Only a web address may move the base: relative items must never
    // name a local file.
    if (SectionParser::isWebAddress(address)) {
      while (!address.empty() && address.back() == '/') address.pop_back();
      *base = address;
    }
  }
  // Works on a copy that readPage replaces for each page. The caller's pointer is stale from the
  // first page on until it is written back before the return.
  SectionParser *parser = *lastParser;
  const TiXmlElement *page = xmlFindElement(root, "page");
  if (page != nullptr) {
    for (; page != nullptr; page = page->NextSiblingElement("page"))
      pages.push_back(readPage(page, false, version, *base, manager, &parser));
  } else {
    // Without page elements, the first section and its siblings together form one implicit page.
    const TiXmlElement *section = xmlFindElement(root, "section");
    if (section != nullptr) pages.push_back(readPage(section, true, version, *base, manager, &parser));
  }
  *lastParser = parser;
  return pages;
}
