#include "vimbal/live_stream.h"

LiveStreamListener::LiveStreamListener() = default;
LiveStreamListener::~LiveStreamListener() = default;

LiveStream::LiveStream(unsigned int itemId, Plugin *owner, AvContent::AvType type)
    : AvContent(itemId, owner, type), detailsPresent(true) {}

LiveStream::~LiveStream() = default;

std::string LiveStream::getStringId() { return propertyGet("yt:videoid", ""); }

// The guide requests come with the live-stream issue.
void LiveStream::cancelLoad(LiveStreamListener *, std::string) {}

std::string LiveStream::getDetailsUrl() { return propertyGet("content:url", ""); }
