// A live channel of a streaming plug-in with its programme guide.
#ifndef VIMBAL_LIVE_STREAM_H
#define VIMBAL_LIVE_STREAM_H

#include "vimbal/av_content.h"

#include <string>
#include <vector>

class LiveStream;

class VIMBAL_API LiveStreamListener {
 public:
  LiveStreamListener();
  virtual ~LiveStreamListener();
  virtual void detailsLoaded(LiveStream *stream, bool success) = 0;
  virtual void programsLoaded(LiveStream *stream, std::string day, bool success) = 0;
};

class VIMBAL_API LiveStream : public AvContent {
 public:
  LiveStream(unsigned int id, Plugin *plugin, AvContent::AvType type);
  virtual ~LiveStream();
  virtual std::string getStringId();
  virtual void cancelLoad(LiveStreamListener *listener, std::string day);

  std::string getDetailsUrl();
  void setDetails(bool details) { detailsPresent = details; }
  bool hasDetails() const { return detailsPresent; }

 private:
  bool detailsPresent;
};

#endif
