/*
 * Runs one search at a time through the owning plug-in and gathers what it finds in four typed
 * lists. execute() empties the lists, stores the listener and hands the item to the plug-in;
 * results arrive through addResult(), and notifySearch() ends the run and tells the listener.
 * getResult() then serves the list that matches the result type. searchMutex covers the searching
 * flag and the stored listener.
 */
#include "vimbal/search.h"

#include "item_lock.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/live_stream.h"
#include "vimbal/movie.h"
#include "vimbal/playlist.h"
#include "vimbal/plugin.h"
#include "vimbal/show.h"

#include <atomic>

namespace {

// fetch_add() returns the value before the increment, so the first Search gets id 0 and concurrent
// constructors still get different ids.
std::atomic<unsigned int> searchCounter{0};

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

}  // namespace

SearchListener::SearchListener() = default;
SearchListener::~SearchListener() = default;

Search::Search(Plugin *plugin, std::string searchType, std::string resultType, std::string title)
    : Content(searchCounter.fetch_add(1), plugin), listener(nullptr), searchMutex(new CeMutex()), searching(false) {
  setContentType(CONTENT_TYPE_SEARCH);
  setTitle(title);
  propertyAdd("searchType", searchType);
  propertyAdd("resultType", resultType);
}

// The mutex goes last because setSearching() locks it.
Search::~Search() {
  setSearching(false);
  clear();
  delete searchMutex;
}

bool Search::execute(SearchListener *searchListener) {
  ItemLock lock(searchMutex);
  // A refused call leaves the running search's listener and results as they were.
  if (searching) return false;
  clear();
  listener = searchListener;
  // Marked before the plug-in runs: a plug-in that answers at once from
  // inside search() must leave the item idle.
  searching = true;
  if (Plugin *owner = getPlugin()) owner->search(this);
  return true;
}

// Leaves the results gathered so far in place and does not itself call the listener.
void Search::cancel() {
  ItemLock lock(searchMutex);
  if (Plugin *owner = getPlugin()) owner->cancel(this);
  searching = false;
}

void Search::setKeywords(std::string keywords) { propertyAdd("searchkeywords", keywords); }
std::string Search::getKeywords() { return bagGet("searchkeywords", ""); }
void Search::setUrl(std::string url) { propertyAdd("searchUrl", url); }
std::string Search::getUrl() { return propertyGet("searchUrl", ""); }

void Search::notifySearch(bool success) {
  SearchListener *target;
  {
    // The listener is copied inside this block and called after it, so the callback does not run
    // under the lock taken here.
    ItemLock lock(searchMutex);
    searching = false;
    target = listener;
  }
  if (target != nullptr) target->searchFinished(this, success);
}

// Rebuilds results from one typed list on each call, converting the pointers to the base type. An
// unrecognised result type gives an empty vector.
std::vector<AvContent *> Search::getResult() {
  results.clear();
  switch (getResultType()) {
    case AvContent::AV_TYPE_PLAYLIST: results.assign(playlists.begin(), playlists.end()); break;
    case AvContent::AV_TYPE_MOVIE: results.assign(movies.begin(), movies.end()); break;
    case AvContent::AV_TYPE_LIVE_STREAM: results.assign(liveStreams.begin(), liveStreams.end()); break;
    case AvContent::AV_TYPE_SHOW: results.assign(shows.begin(), shows.end()); break;
    default: break;
  }
  return results;
}

std::vector<Movie *> Search::getMovieResult() { return movies; }
std::vector<Playlist *> Search::getPlaylistResult() { return playlists; }
std::vector<LiveStream *> Search::getLiveStreamResult() { return liveStreams; }
std::vector<Show *> Search::getShowResult() { return shows; }

Search::SearchType Search::getSearchType() {
  const std::string type = propertyGet("searchType", "");
  // Text holding both words counts as fill, since this test comes first.
  if (contains(type, "fill")) return SEARCH_TYPE_FILL;
  if (contains(type, "link")) return SEARCH_TYPE_LINK;
  return SEARCH_TYPE_NONE;
}

AvContent::AvType Search::getResultType() {
  // Order matters: prefixed names are tried before bare ones, so "playlist content:movie" gives
  // AV_TYPE_MOVIE, while "movie playlist" gives AV_TYPE_PLAYLIST.
  static const struct {
    const char *text;
    AvContent::AvType type;
  } kRules[] = {
      {"content:playlist", AvContent::AV_TYPE_PLAYLIST}, {"content:movie", AvContent::AV_TYPE_MOVIE},
      {"content:livestream", AvContent::AV_TYPE_LIVE_STREAM}, {"content:show", AvContent::AV_TYPE_SHOW},
      {"playlist", AvContent::AV_TYPE_PLAYLIST}, {"movie", AvContent::AV_TYPE_MOVIE},
      {"livestream", AvContent::AV_TYPE_LIVE_STREAM}, {"show", AvContent::AV_TYPE_SHOW},
  };
  const std::string type = bagGet("resultType", "");
  for (const auto &rule : kRules)
    if (contains(type, rule.text)) return rule.type;
  return AvContent::AV_TYPE_NONE;
}

void Search::addResult(Show *show) { shows.push_back(show); }
void Search::addResult(Playlist *playlist) { playlists.push_back(playlist); }
void Search::addResult(LiveStream *liveStream) { liveStreams.push_back(liveStream); }
void Search::addResult(Movie *movie) { movies.push_back(movie); }

// Drops the pointers without deleting the objects they point to.
void Search::clear() {
  movies.clear();
  liveStreams.clear();
  playlists.clear();
  shows.clear();
}

bool Search::isSearching() {
  ItemLock lock(searchMutex);
  return searching;
}

void Search::setSearching(bool flag) {
  ItemLock lock(searchMutex);
  searching = flag;
}
