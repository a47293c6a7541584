// One query to a plug-in, collecting its results by kind.
#ifndef VIMBAL_SEARCH_H
#define VIMBAL_SEARCH_H

#include "vimbal/av_content.h"

#include <string>
#include <vector>

// Carries one query from its keywords or url to its results: execute takes the listener, found
// items come in through the addResult overloads, and searchFinished reports the outcome as a
// success flag. Items are held as raw pointers in one mixed list and four lists by kind, next to a
// mutex and a searching flag.
class LiveStream;
class Movie;
class Playlist;
class Search;
class Show;

class VIMBAL_API SearchListener {
 public:
  SearchListener();
  virtual ~SearchListener();
  virtual void searchFinished(Search *search, bool success) = 0;
};

class VIMBAL_API Search : public Content {
 public:
  enum SearchType { SEARCH_TYPE_NONE = 0, SEARCH_TYPE_FILL = 1, SEARCH_TYPE_LINK = 2 };

  // Both types arrive as text, whereas getSearchType and getResultType answer with enum values.
  Search(Plugin *plugin, std::string searchType, std::string resultType, std::string title);
  virtual ~Search();

  virtual bool execute(SearchListener *listener);
  virtual void cancel();
  virtual void setKeywords(std::string keywords);
  virtual std::string getKeywords();
  virtual void setUrl(std::string url);
  virtual std::string getUrl();
  virtual void notifySearch(bool success);
  // Returned by value: the caller may change its vector freely, but the pointers in it lead to the
  // same items the search refers to.
  virtual std::vector<AvContent *> getResult();
  virtual std::vector<Movie *> getMovieResult();
  virtual std::vector<Playlist *> getPlaylistResult();
  virtual std::vector<LiveStream *> getLiveStreamResult();
  virtual std::vector<Show *> getShowResult();
  virtual SearchType getSearchType();
  virtual AvContent::AvType getResultType();
  // The pointer's static type picks the overload and so the kind; an AvContent pointer matches
  // none of the four.
  virtual void addResult(Show *show);
  virtual void addResult(Playlist *playlist);
  virtual void addResult(LiveStream *liveStream);
  virtual void addResult(Movie *movie);
  virtual void clear();
  virtual bool isSearching();
  virtual void setSearching(bool searching);

 private:
  SearchListener *listener;
  std::vector<AvContent *> results;
  std::vector<Movie *> movies;
  std::vector<Playlist *> playlists;
  std::vector<LiveStream *> liveStreams;
  std::vector<Show *> shows;
  CeMutex *searchMutex;
  bool searching;
};

#endif
