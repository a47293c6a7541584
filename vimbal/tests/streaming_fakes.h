// A streaming plug-in whose queries run on an HTTP client of its own, and
// that makes live streams, playlists and movies on request.
#ifndef VIMBAL_TESTS_STREAMING_FAKES_H
#define VIMBAL_TESTS_STREAMING_FAKES_H

#include "vimbal/ce_http_client.h"
#include "vimbal/live_stream.h"
#include "vimbal/movie.h"
#include "vimbal/playlist.h"
#include "vimbal/streaming_plugin.h"

#include <mutex>
#include <string>
#include <vector>

// The engine lists only playlists of TV or radio.
class TvPlaylist : public Playlist {
 public:
  TvPlaylist(unsigned int id, Plugin *plugin) : Playlist(id, plugin, 100) {}
  StreamType getStreamType() override { return STREAM_TYPE_TV; }
};

class QueryingPlugin : public StreamingPlugin {
 public:
  // The plug-in is active from construction, so a test need not call init, which does nothing here
  // but return true.
  explicit QueryingPlugin(std::string title = "fake") : title(std::move(title)) { setState(PLUGIN_ACTIVE); }
  // The plug-in owns what its create methods return: each object is listed once there and deleted
  // here, so callers must not delete them or use them after the plug-in is gone. The client goes
  // last, so it still exists while the items are destroyed.
  ~QueryingPlugin() override {
    for (LiveStream *stream : liveStreams) delete stream;
    for (Playlist *playlist : playlists) delete playlist;
    for (Movie *movie : movies) delete movie;
    delete client;
  }
  void close() override {}
  std::string getName() override { return title; }
  std::string getId() override { return "ST_" + title; }
  std::string getTitle() override { return title; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  std::string createFriendlyUri(std::string uri) override { return uri; }
  // The vector is a copy, but its pointers still belong to the plug-in.
  std::vector<Playlist *> getPlaylists() override { return playlists; }
  bool executeQuery(CeHttpQuery *query, CeHttpListener *listener) override {
    return client->httpQuery(query, listener);
  }
  bool cancelQuery(CeHttpQuery *query) override {
    client->cancel(query);
    // Returns true whether or not the query was still running.
    return true;
  }
  // The argument is ignored, and each call makes a new stream with an id of its own.
  LiveStream *createLiveStream(std::string) override {
    LiveStream *stream = new LiveStream(nextItemId(), this, AvContent::AV_TYPE_LIVE_STREAM);
    liveStreams.push_back(stream);
    return stream;
  }
  Playlist *createPlaylist(std::string url) override {
    Playlist *playlist = new TvPlaylist(nextItemId(), this);
    // The address is kept only as the "link" property.
    playlist->propertyAdd("link", url);
    playlists.push_back(playlist);
    return playlist;
  }
  Movie *createMovie(CeProperties *) override {
    Movie *movie = new Movie(nextItemId(), this, AvContent::AV_TYPE_MOVIE);
    movies.push_back(movie);
    return movie;
  }
  // Switches the state while the plug-in is in use; goActive undoes it. Neither touches the items
  // or running queries.
  void goOffline() { setState(PLUGIN_OFFLINE); }
  void goActive() { setState(PLUGIN_ACTIVE); }

  CeHttpClient *client = new CeHttpClient();
  std::string title;
  std::vector<Movie *> movies;
};

#endif
