// A live channel of a streaming plug-in with its programme guide.
#ifndef VIMBAL_LIVE_STREAM_H
#define VIMBAL_LIVE_STREAM_H

#include "vimbal/av_content.h"
#include "vimbal/ce_http_client.h"

#include <memory>
#include <string>
#include <vector>

class CeMutex;
class LiveStream;
class Program;

class VIMBAL_API LiveStreamListener {
 public:
  LiveStreamListener();
  virtual ~LiveStreamListener();
  virtual void detailsLoaded(LiveStream *stream, bool success) = 0;
  virtual void programsLoaded(LiveStream *stream, std::string day, bool success) = 0;
};

// The listener of a stream's guide queries. It lives as long as the stream
// or, when the stream goes first, until the plug-in's client has let go of
// the last query.
class VIMBAL_API LiveListener : public CeHttpListener {
 public:
  struct Shared;
  explicit LiveListener(Shared *shared);
  ~LiveListener() override;
  void httpResponse(std::string url, void *cookie, std::string body) override;
  void httpError(std::string url, void *cookie, std::string errorText, int errorCode) override;
  void httpQueryError(CeHttpQuery *query, std::string message, int errorCode) override;
  void httpQueryResponse(CeHttpQuery *query, std::string body) override;
  void httpQueryCancel(CeHttpQuery *query) override;

 private:
  void answered(CeHttpQuery *query, const std::string *body);

  Shared *shared;
};

class VIMBAL_API LiveStream : public AvContent {
 public:
  LiveStream(unsigned int id, Plugin *plugin, AvContent::AvType type);
  // Pending guide queries are cancelled; programmes handed out by
  // getPrograms go with the stream.
  virtual ~LiveStream();
  virtual std::string getStringId();
  virtual void cancelLoad(LiveStreamListener *listener, std::string day);

  std::string getDetailsUrl();
  void setDetails(bool details) { detailsPresent = details; }
  bool hasDetails() const { return detailsPresent; }
  bool fetchDetails(LiveStreamListener *listener);
  void cancelFetchDetails();

  // Requests a day's guide once; a day that loaded answers at once, one
  // still loading answers when its query does, one that failed is asked
  // for again.
  void loadPrograms(LiveStreamListener *listener, std::string day);
  std::vector<Program *> getPrograms();
  std::vector<Program *> getPrograms(std::string day);
  std::vector<Program *> getPrograms(int from, int to, bool includeRunning);
  // Forgets every day; its programmes stay valid until the stream goes.
  void clearPrograms();

  LiveStream(const LiveStream &) = delete;
  LiveStream &operator=(const LiveStream &) = delete;

 private:
  friend class LiveListener;
  struct GuideDay;
  class GuideQuery;

  void requestDay(GuideDay *day);
  void guideAnswered(GuideDay *day, int status, const std::string *body);
  void tellListeners(const std::string &day, bool success);
  bool readGuide(GuideDay *day, const std::string &body);
  void dropDay(GuideDay *day);

  bool detailsPresent;
  unsigned int nextProgramId;
  std::vector<GuideDay *> days;
  std::vector<LiveStreamListener *> listeners;
  CeMutex *mutex;
  LiveListener *httpListener;
  // Programmes of forgotten days, released with the stream.
  std::vector<Program *> retiredPrograms;
  std::shared_ptr<LiveListener::Shared> shared;
};

#endif
