// Readers of homescreen.xml: authentication blocks, pages, and the section
// parsers of format versions 2 and 3.
#ifndef VIMBAL_SECTION_PARSER_H
#define VIMBAL_SECTION_PARSER_H

#include "vimbal/av_content.h"
#include "vimbal/section.h"
#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

class Clip;
class Plugin;
class SectionManager;
class StreamingPlugin;
class TiXmlElement;
class Vimbal;

// Items the readers create themselves (not those of plug-ins) are handed to
// the manager, which releases them with the rest of the document.
class VIMBAL_API SectionParser {
 public:
  SectionParser();
  virtual ~SectionParser();
  virtual Section *parseSection(const TiXmlElement *element) = 0;
  virtual Search *parseSearch(const TiXmlElement *element) = 0;
  virtual Playlist *parsePlaylist(const TiXmlElement *element) = 0;
  virtual LiveStream *parseLiveStream(const TiXmlElement *element) = 0;
  virtual Movie *parseMovie(const TiXmlElement *element) = 0;
  virtual Show *parseShow(const TiXmlElement *element) = 0;
  virtual Application *parseApplication(const TiXmlElement *element) = 0;
  virtual Advertisement *parseAdvertisement(const TiXmlElement *element) = 0;
  virtual Clip *parseClip(const TiXmlElement *element) = 0;
  virtual Playlist *findPlaylist(std::string url, std::vector<Playlist *> candidates) = 0;
  virtual LiveStream *findLiveStream(std::string url, std::vector<LiveStream *> candidates) = 0;
  virtual StreamingPlugin *findPluginByTitle(std::string title) = 0;

  // The address relative texts are joined to, without a trailing "/".
  void setBase(std::string base) { baseAddress = std::move(base); }
  std::string getBase() const { return baseAddress; }
  // Empty stays empty, http(s) stays as written, anything else is joined
  // to the base with one "/".
  std::string resolve(const std::string &text) const;

  // The provider tag of a keyword list and an address.
  static std::string providerTag(const std::string &keywords, const std::string &address);
  static bool isWebAddress(const std::string &text);

 protected:
  std::string baseAddress;
};

class VIMBAL_API V2Parser : public SectionParser {
 public:
  // The streaming plug-ins and their cached items are taken now.
  explicit V2Parser(SectionManager *manager = nullptr);
  ~V2Parser() override;
  Section *parseSection(const TiXmlElement *element) override;
  Search *parseSearch(const TiXmlElement *element) override;
  Playlist *parsePlaylist(const TiXmlElement *element) override;
  LiveStream *parseLiveStream(const TiXmlElement *element) override;
  Movie *parseMovie(const TiXmlElement *element) override;
  Show *parseShow(const TiXmlElement *element) override;
  Application *parseApplication(const TiXmlElement *element) override;
  Advertisement *parseAdvertisement(const TiXmlElement *element) override;
  Clip *parseClip(const TiXmlElement *element) override;
  Playlist *findPlaylist(std::string url, std::vector<Playlist *> candidates) override;
  LiveStream *findLiveStream(std::string url, std::vector<LiveStream *> candidates) override;
  StreamingPlugin *findPluginByTitle(std::string title) override;

  std::string getVersion() const { return version; }
  // The document's own version text, which its sections carry.
  void setDocumentVersion(std::string text) { documentVersion = std::move(text); }

 protected:
  // Hands an item the reader made to the manager.
  void keep(AvContent *item);
  void keep(Search *item);

  std::vector<std::string> tagTexts;
  Vimbal *engine;
  std::vector<Plugin *> plugins;
  std::vector<Playlist *> playlists;
  std::vector<LiveStream *> liveStreams;
  std::string version;
  std::string documentVersion;
  SectionManager *manager;
};

class VIMBAL_API V3Parser : public V2Parser {
 public:
  explicit V3Parser(SectionManager *manager);
  ~V3Parser() override;
  Section *parseSection(const TiXmlElement *element) override;
  Search *parseSearch(const TiXmlElement *element) override;
  Playlist *parsePlaylist(const TiXmlElement *element) override;
  LiveStream *parseLiveStream(const TiXmlElement *element) override;
  Movie *parseMovie(const TiXmlElement *element) override;
  Show *parseShow(const TiXmlElement *element) override;
  Application *parseApplication(const TiXmlElement *element) override;
  Advertisement *parseAdvertisement(const TiXmlElement *element) override;
  Clip *parseClip(const TiXmlElement *element) override;
};

// The two readers the loader runs on an answer.
class VIMBAL_API HomescreenReader {
 public:
  // Blocks of the envelope, addresses resolved against base.
  static std::vector<Authentication *> readAuthentications(const std::string &text, const std::string &base);
  // Pages in document order. base comes in as the document's folder and
  // goes out as the document's "base" when that is an http(s) address.
  // The parser of the last page is handed out in *lastParser (the caller
  // deletes it); the parsers of earlier pages are deleted here.
  static std::vector<SectionPage *> readPages(const std::string &text, SectionManager *manager, std::string *base,
                                              SectionParser **lastParser);
};

#endif
