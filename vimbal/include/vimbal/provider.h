// A content source of a streaming plug-in.
#ifndef VIMBAL_PROVIDER_H
#define VIMBAL_PROVIDER_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

// Describes one content source of a streaming plug-in by tag, name and logo, and lets a query with
// keywords be turned into a playlist.
class Playlist;
class StreamingPlugin;
class Tag;

class VIMBAL_API Provider {
 public:
  Provider(StreamingPlugin *plugin, Tag *tag, std::string name, std::string logo, bool searchable);
  virtual ~Provider();
  virtual Tag *getTag();
  virtual void setTag(Tag *providerTag);
  virtual std::string getName();
  virtual void setName(std::string providerName);
  virtual std::string getLogoUri();
  virtual void setLogoUri(std::string uri);
  virtual bool isSearchable();
  virtual Playlist *search(std::string query, std::vector<std::string> keywords);

 private:
  StreamingPlugin *plugin;
  Tag *tag;
  std::string name;
  std::string logoUri;
  // Has no setter, unlike the tag, name and logo; the constructor argument supplies it.
  bool searchable;
};

#endif
