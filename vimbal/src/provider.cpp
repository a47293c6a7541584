/*
 * Describes one content source of a streaming plug-in by tag, name and logo, and passes searches
 * on to that plug-in. The plug-in and tag are borrowed pointers that must outlive their use here.
 */
#include "vimbal/provider.h"

#include "vimbal/streaming_plugin.h"

Provider::Provider(StreamingPlugin *owner, Tag *providerTag, std::string providerName, std::string logo,
                   bool isSearchable)
    : plugin(owner), tag(providerTag), name(providerName), logoUri(logo), searchable(isSearchable) {}

Provider::~Provider() = default;

Tag *Provider::getTag() { return tag; }
void Provider::setTag(Tag *providerTag) { tag = providerTag; }
std::string Provider::getName() { return name; }
void Provider::setName(std::string providerName) { name = providerName; }
std::string Provider::getLogoUri() { return logoUri; }
void Provider::setLogoUri(std::string uri) { logoUri = uri; }
bool Provider::isSearchable() { return searchable; }

Playlist *Provider::search(std::string query, std::vector<std::string> keywords) {
  // Without a plug-in the result is null. The searchable flag is not consulted here; callers can
  // ask isSearchable first.
  return plugin == nullptr ? nullptr : plugin->search(query, keywords);
}
