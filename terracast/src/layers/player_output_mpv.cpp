// The libmpv output. The layer's worker writes packets (the service's own
// PAT and PMT among them) into a byte queue
// that mpv reads back through the "terracast" stream protocol; mpv's
// events are drained on one thread per handle, woken by mpv's wakeup
// callback. No mpv call is made from a stream-protocol callback.
#include "layers/player_output_mpv.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layers/live_byte_queue.h"
#include "layers/player_tap.h"
#include "layers/ts_timeline.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kProtocol = "terracast";
constexpr auto kNothingShownLimit = std::chrono::milliseconds(5000);
// A stop not followed by a start within this time clears the window; a
// channel change keeps mpv's video output open.
constexpr auto kStopGrace = std::chrono::milliseconds(120);
constexpr size_t kQueueLimit = size_t{8} << 20;
// No probing past the PMT: it names the codecs and the decoders find the
// rest, while a probe waits for packets of every component (those without
// any hold it up to its limit) and delays each channel change. Only a
// stream whose PMT gave no component is probed, boundedly.
constexpr const char *kLiveFileOptions =
    "demuxer-lavf-format=mpegts,demuxer-lavf-probe-info=nostreams,demuxer-lavf-probesize=262144,"
    "demuxer-lavf-analyzeduration=0.25,"
    // Choices made for the file before do not carry over.
    "vid=auto,aid=auto,sid=auto";

// At a file's end mpv keeps the last picture without pausing, so that a
// file that grows on plays on.
constexpr const char *kFileOptions = "keep-open=yes,keep-open-pause=no,vid=auto,aid=auto,sid=auto";
// A file still written is probed as boundedly as a live stream: a stream
// without packets (subtitles) would otherwise have the probe wait for
// megabytes the recorder writes only over minutes.
constexpr const char *kGrowingFileOptions =
    "keep-open=yes,keep-open-pause=no,vid=auto,aid=auto,sid=auto,"
    "demuxer-lavf-probesize=262144,demuxer-lavf-analyzeduration=0.6";
// mpv gives up on a growing file after about 2 s without new bytes (a
// recorder writes in blocks, seconds apart for radio); at its end it then
// reads on from where it stands after this pause.
constexpr auto kGrowthRetry = std::chrono::milliseconds(500);

// ---- The byte queue mpv reads ---------------------------------------------

// Shared by the output that writes and the mpv stream that reads; the
// stream may outlive the output.
struct Feed {
  std::mutex mutex;
  std::condition_variable ready;
  terracast::LiveByteQueue queue{kQueueLimit};
  uint64_t dropped = 0;
  bool ended = false;  // the start stopped: reads end at once
};

void pushBytes(Feed *feed, const uint8_t *data, size_t length) {
  std::lock_guard<std::mutex> hold(feed->mutex);
  if (!feed->queue.push(data, length)) {
    // mpv is not reading (paused or stuck): live packets are dropped.
    feed->dropped += length;
    return;
  }
  feed->ready.notify_all();
}

struct StreamCookie {
  explicit StreamCookie(std::shared_ptr<Feed> given) : feed(std::move(given)) {}
  std::shared_ptr<Feed> feed;
  bool cancelled = false;  // under the feed's lock; a later open reads on
};

// mpv may call a stream's cancel callback after its close callback (the
// cancel object outlives the stream briefly), so the cookie mpv holds is a
// number that is never reused, looked up here, not a pointer.
std::mutex streamsMutex;
std::map<uint64_t, std::shared_ptr<StreamCookie>> openStreamsById;
uint64_t nextStreamId = 1;

void *registerStream(std::shared_ptr<Feed> feed) {
  std::lock_guard<std::mutex> hold(streamsMutex);
  const uint64_t id = nextStreamId++;
  openStreamsById.emplace(id, std::make_shared<StreamCookie>(std::move(feed)));
  return reinterpret_cast<void *>(static_cast<uintptr_t>(id));
}

std::shared_ptr<StreamCookie> findStream(void *opaque) {
  std::lock_guard<std::mutex> hold(streamsMutex);
  auto found = openStreamsById.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(opaque)));
  return found == openStreamsById.end() ? nullptr : found->second;
}

// Reads of mpv's that wait for the stream's next bytes.
std::atomic<uint32_t> waitingReads{0};

int64_t streamRead(void *opaque, char *buffer, uint64_t size) {
  const std::shared_ptr<StreamCookie> cookie = findStream(opaque);
  if (!cookie) return -1;
  Feed *feed = cookie->feed.get();
  std::unique_lock<std::mutex> hold(feed->mutex);
  auto readable = [feed, &cookie] {
    return cookie->cancelled || feed->ended || feed->queue.unread() > 0;
  };
  if (!readable()) {
    ++waitingReads;
    feed->ready.wait(hold, readable);
    --waitingReads;
  }
  if (cookie->cancelled || feed->ended) return -1;
  const size_t length = feed->queue.read(reinterpret_cast<uint8_t *>(buffer), static_cast<size_t>(size));
  return static_cast<int64_t>(length);
}

void streamCancel(void *opaque) {
  const std::shared_ptr<StreamCookie> cookie = findStream(opaque);
  if (!cookie) return;
  std::lock_guard<std::mutex> hold(cookie->feed->mutex);
  cookie->cancelled = true;
  cookie->feed->ready.notify_all();
}

void streamClose(void *opaque) {
  std::lock_guard<std::mutex> hold(streamsMutex);
  openStreamsById.erase(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(opaque)));
}

// ---- Handles, windows and outputs ------------------------------------------

struct Window;

struct Output {
  zemta_player_handle player = 0;
  Window *window = nullptr;
  std::shared_ptr<Feed> feed = std::make_shared<Feed>();
  std::FILE *tap = nullptr;
  // mpv was asked to read the live stream: at its first packets, so that a
  // start that plays a file opens only the file. Set under the window's lock.
  std::atomic<bool> streaming{false};
  // Under the window's lock.
  Clock::time_point deadline;
  bool reported = false;
  uint64_t serial = 0;   // the loadfile's reply
  bool replied = false;  // mpv took the loadfile
  int64_t entry = -1;    // the playlist entry mpv started for it
  // A recording played from its file: its end is reported once, and not
  // while the recorder still writes it.
  bool fromFile = false;
  bool growing = false;
  bool atEnd = false;
  bool endReported = false;
  std::string path;
  // A seek by the file's runs until mpv has played from its new place:
  // before, mpv shows its old place or none, and in a file whose clock
  // repeats that clock is found in a run near the one asked for.
  uint64_t seekAwaited = 0;  // the seek's reply; 0 once landed
  bool seekTaken = false;    // mpv replied to it
  Clock::time_point landBy;
  // The file's clock runs. mpv takes a file's length and position from its
  // timestamps: over a restart of the clock that is a day-long file and a
  // jumping position. Where the clock breaks or wraps, length, position
  // and seeks come from the runs instead. Under its own lock.
  struct {
    std::mutex mutex;
    int fd = -1;
    bool read = false;  // a finished file was read to its end
    terracast::TsTimeline timeline;
    terracast::TsTimeline::Follow follow;
    uint32_t position = 0;
    // A finished file is read on a thread of its own, so that no call
    // waits for a long file's runs; until then its timestamps stand.
    bool scanning = false;
    std::condition_variable scanned;
    std::atomic<bool> stopScan{false};
    std::thread scan;
  } clock;
};

struct Window {
  void *native = nullptr;
  mpv_handle *mpv = nullptr;
  std::thread events;
  // mpv calls the wakeup callback with its own locks held, so it takes
  // only this lock, the innermost one; mpv may be called under mutex.
  std::mutex wakeMutex;
  std::condition_variable wake;
  bool woken = false;
  bool quit = false;
  std::mutex mutex;
  bool reselect = false;
  Output *current = nullptr;
  std::vector<uint16_t> pids;  // of the feeds to show and hear
  // Nobody sees the picture: no video track, so mpv neither decodes nor
  // draws while the sound plays on.
  bool videoHidden = false;
  std::shared_ptr<Feed> stopped;  // of the last start, until the window clears
  Clock::time_point stopAt = Clock::time_point::max();
  // When to read on at the end of a file the recorder still writes.
  Clock::time_point resumeAt = Clock::time_point::max();
  uint32_t reporting = 0;
  std::condition_variable reported;
  uint64_t serials = 0;
  int64_t playingEntry = -1;  // the entry of the last file mpv started
};

constexpr int64_t kAnyEntry = -2;
// Replies of seeks carry this bit; those of loadfile do not.
constexpr uint64_t kSeekReply = uint64_t{1} << 62;
// A seek that never tells of its landing (past a file's end) stops
// holding the position after this.
constexpr auto kLandingLimit = std::chrono::seconds(10);

std::mutex sinkLock;
// Windows by native handle; a start without a window gets its own handle,
// kept only for that start.
std::map<void *, std::unique_ptr<Window>> windows;
// The byte queue and the window of each player's current start.
std::map<zemta_player_handle, std::shared_ptr<Feed>> feedsByPlayer;
std::map<zemta_player_handle, Window *> windowsByPlayer;
uint32_t handleCount = 0;

void logMessage(const mpv_event_log_message *message) {
  uint32_t mask = PEMU_DEBUG_INFO;
  if (message->log_level <= MPV_LOG_LEVEL_ERROR)
    mask = PEMU_DEBUG_ERR;
  else if (message->log_level == MPV_LOG_LEVEL_WARN)
    mask = PEMU_DEBUG_WARN;
  std::string text = message->text != nullptr ? message->text : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  PEMU_LOG(mask | pemu_debug_category, "mpv %s: %s", message->prefix, text.c_str());
}

// Track ids of the loaded file whose src-id is one of the attached PIDs.
void chooseTracks(Window *window) {
  std::vector<uint16_t> pids;
  bool videoHidden = false;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    if (window->current == nullptr) return;
    pids = window->pids;
    videoHidden = window->videoHidden;
  }
  mpv_node list;
  if (mpv_get_property(window->mpv, "track-list", MPV_FORMAT_NODE, &list) < 0) return;
  const char *kinds[] = {"video", "audio", "sub"};
  const char *properties[] = {"vid", "aid", "sid"};
  int64_t chosen[3] = {-1, -1, -1};
  bool any[3] = {false, false, false};
  if (list.format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < list.u.list->num; ++i) {
      const mpv_node &track = list.u.list->values[i];
      if (track.format != MPV_FORMAT_NODE_MAP) continue;
      std::string type;
      int64_t id = -1;
      int64_t srcId = -1;
      for (int k = 0; k < track.u.list->num; ++k) {
        const char *key = track.u.list->keys[k];
        const mpv_node &value = track.u.list->values[k];
        if (std::strcmp(key, "type") == 0 && value.format == MPV_FORMAT_STRING) type = value.u.string;
        if (std::strcmp(key, "id") == 0 && value.format == MPV_FORMAT_INT64) id = value.u.int64;
        if (std::strcmp(key, "src-id") == 0 && value.format == MPV_FORMAT_INT64) srcId = value.u.int64;
      }
      for (int kind = 0; kind < 3; ++kind) {
        if (type != kinds[kind]) continue;
        any[kind] = true;
        const bool attached = std::find(pids.begin(), pids.end(), srcId) != pids.end();
        if (attached && chosen[kind] < 0) chosen[kind] = id;
      }
    }
  }
  mpv_free_node_contents(&list);
  for (int kind = 0; kind < 3; ++kind) {
    if (kind == 0 && videoHidden && any[0]) {
      const char *off = "no";
      mpv_set_property_async(window->mpv, 0, properties[kind], MPV_FORMAT_STRING, &off);
    } else if (chosen[kind] >= 0) {
      mpv_set_property_async(window->mpv, 0, properties[kind], MPV_FORMAT_INT64, &chosen[kind]);
    } else if (any[kind] && !pids.empty()) {
      // No feed of that kind is attached (a silent small picture, a
      // removed subtitle feed): its track off, or mpv would wait at the
      // start for packets that never come.
      const char *off = "no";
      mpv_set_property_async(window->mpv, 0, properties[kind], MPV_FORMAT_STRING, &off);
    }
  }
}

// Raises the current start's event once, outside the window's lock; an
// event of an earlier file (entry) in the handle is not the start's.
void report(Window *window, uint32_t event, int64_t entry) {
  zemta_player_handle player = 0;
  Output *output = nullptr;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    output = window->current;
    if (output == nullptr || output->reported) return;
    if (entry != kAnyEntry && (output->entry < 0 || output->entry != entry)) return;
    output->reported = true;
    player = output->player;
    ++window->reporting;
  }
  zemta_player_output_report(player, output, event);
  std::lock_guard<std::mutex> hold(window->mutex);
  --window->reporting;
  window->reported.notify_all();
}

// The end of the current file: 41 once, unless the recorder still writes
// it (then at file_finished).
void reportEnd(Window *window) {
  zemta_player_handle player = 0;
  Output *output = nullptr;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    output = window->current;
    if (output == nullptr || !output->fromFile || !output->atEnd || output->growing || output->endReported) return;
    output->endReported = true;
    player = output->player;
    ++window->reporting;
  }
  zemta_player_output_report(player, output, ZEMTA_PLAYER_EVENT_END_OF_MEDIA);
  std::lock_guard<std::mutex> hold(window->mutex);
  --window->reporting;
  window->reported.notify_all();
}

void noteEnd(Window *window) {
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    Output *output = window->current;
    if (output == nullptr || !output->fromFile || output->entry < 0 || output->entry != window->playingEntry) return;
    output->atEnd = true;
    if (output->growing) window->resumeAt = Clock::now() + kGrowthRetry;
  }
  reportEnd(window);
}

// Reads on at the end of a growing file: a seek to where playback stands
// has mpv look for new bytes again.
void resumeGrowing(Window *window) {
  double position = 0;
  if (mpv_get_property(window->mpv, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0) return;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    Output *output = window->current;
    if (output == nullptr || !output->fromFile || !output->growing || !output->atEnd) return;
    output->atEnd = false;
  }
  const std::string target = std::to_string(position);
  const char *command[] = {"seek", target.c_str(), "absolute+exact", nullptr};
  mpv_command_async(window->mpv, 0, command);
}

// mpv took the current start's seek by runs: the next playback restart is
// its landing. A seek mpv refused has nothing to wait for.
void noteSeekTaken(Window *window, const mpv_event *event) {
  std::lock_guard<std::mutex> hold(window->mutex);
  Output *output = window->current;
  if (output == nullptr || output->seekAwaited != event->reply_userdata) return;
  output->seekTaken = true;
  if (event->error < 0) output->seekAwaited = 0;
}

void noteRestart(Window *window) {
  std::lock_guard<std::mutex> hold(window->mutex);
  Output *output = window->current;
  if (output != nullptr && output->seekTaken) output->seekAwaited = 0;
}

// mpv took a start's loadfile: the file it starts next is the start's.
void noteLoaded(Window *window, const mpv_event *event) {
  if (event->reply_userdata == 0) return;
  if ((event->reply_userdata & kSeekReply) != 0) {
    noteSeekTaken(window, event);
    return;
  }
  if (event->error < 0) {
    PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "mpv did not load the stream: %s",
             mpv_error_string(event->error));
    bool current = false;
    {
      std::lock_guard<std::mutex> hold(window->mutex);
      current = window->current != nullptr && window->current->serial == event->reply_userdata;
    }
    if (current) report(window, ZEMTA_PLAYER_EVENT_FAILED, kAnyEntry);
    return;
  }
  std::lock_guard<std::mutex> hold(window->mutex);
  if (window->current != nullptr && window->current->serial == event->reply_userdata)
    window->current->replied = true;
}

void handleEvent(Window *window, const mpv_event *event) {
  switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE:
      logMessage(static_cast<const mpv_event_log_message *>(event->data));
      break;
    case MPV_EVENT_FILE_LOADED:
      chooseTracks(window);
      break;
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto *property = static_cast<const mpv_event_property *>(event->data);
      if (std::strcmp(property->name, "eof-reached") == 0) {
        if (property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data) != 0) noteEnd(window);
      } else {
        chooseTracks(window);
      }
      break;
    }
    case MPV_EVENT_COMMAND_REPLY:
      noteLoaded(window, event);
      break;
    case MPV_EVENT_START_FILE: {
      std::lock_guard<std::mutex> hold(window->mutex);
      window->playingEntry = static_cast<const mpv_event_start_file *>(event->data)->playlist_entry_id;
      if (window->current != nullptr && window->current->replied) window->current->entry = window->playingEntry;
      break;
    }
    case MPV_EVENT_PLAYBACK_RESTART: {
      noteRestart(window);
      int64_t playing = 0;
      {
        std::lock_guard<std::mutex> hold(window->mutex);
        playing = window->playingEntry;
      }
      report(window, ZEMTA_PLAYER_EVENT_STARTED, playing);
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto *end = static_cast<const mpv_event_end_file *>(event->data);
      if (end->reason == MPV_END_FILE_REASON_ERROR) {
        PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "mpv ended the stream: %s", mpv_error_string(end->error));
        report(window, ZEMTA_PLAYER_EVENT_FAILED, end->playlist_entry_id);
      }
      break;
    }
    default:
      break;
  }
}

// The window's events thread: drains mpv's queue when woken, raises the
// failure of a start that showed nothing in time, and clears the window
// after a stop.
void poke(Window *window) {
  std::lock_guard<std::mutex> hold(window->wakeMutex);
  window->woken = true;
  window->wake.notify_one();
}

void load(Window *window, Output *output);

// The last start's stream, which nothing feeds any more, ends its reads;
// under the window's lock.
void endStoppedReads(Window *window) {
  if (!window->stopped) return;
  {
    std::lock_guard<std::mutex> holdFeed(window->stopped->mutex);
    window->stopped->ended = true;
    window->stopped->ready.notify_all();
  }
  window->stopped.reset();
}

void runEvents(Window *window) {
  pemu_thread_set_name("mpv-events");
  std::unique_lock<std::mutex> hold(window->mutex);
  for (;;) {
    Clock::time_point until = std::min(window->stopAt, window->resumeAt);
    if (window->current != nullptr && !window->current->reported)
      until = std::min(until, window->current->deadline);
    hold.unlock();
    {
      std::unique_lock<std::mutex> holdWake(window->wakeMutex);
      window->wake.wait_until(holdWake, until, [window] { return window->quit || window->woken; });
      if (window->quit) return;
      window->woken = false;
    }
    hold.lock();
    const bool reselect = window->reselect;
    window->reselect = false;
    const Clock::time_point now = Clock::now();
    const bool late = window->current != nullptr && !window->current->reported && now >= window->current->deadline;
    const bool clear = window->current == nullptr && now >= window->stopAt;
    const bool resume = now >= window->resumeAt;
    if (resume) window->resumeAt = Clock::time_point::max();
    if (clear) {
      // Under the lock, so that no start comes between.
      window->stopAt = Clock::time_point::max();
      // The read mpv may wait in ends now, not once mpv gets to the stop.
      endStoppedReads(window);
      const char *stop[] = {"stop", nullptr};
      mpv_command_async(window->mpv, 0, stop);
    }
    hold.unlock();
    if (late) report(window, ZEMTA_PLAYER_EVENT_FAILED, kAnyEntry);
    if (reselect) chooseTracks(window);
    if (resume) resumeGrowing(window);
    for (;;) {
      mpv_event *event = mpv_wait_event(window->mpv, 0);
      if (event->event_id == MPV_EVENT_NONE) break;
      handleEvent(window, event);
    }
    hold.lock();
  }
}

void onWakeup(void *user) { poke(static_cast<Window *>(user)); }

int openStream(void *, char *uri, mpv_stream_cb_info *info) {
  const std::string text = uri;
  const std::string prefix = std::string(kProtocol) + "://";
  if (text.compare(0, prefix.size(), prefix) != 0) return MPV_ERROR_LOADING_FAILED;
  char *end = nullptr;
  const unsigned long player = std::strtoul(text.c_str() + prefix.size(), &end, 10);
  if (end == text.c_str() + prefix.size() || *end != '\0') return MPV_ERROR_LOADING_FAILED;
  std::shared_ptr<Feed> feed;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    auto found = feedsByPlayer.find(static_cast<zemta_player_handle>(player));
    if (found == feedsByPlayer.end()) return MPV_ERROR_LOADING_FAILED;
    feed = found->second;
  }
  info->cookie = registerStream(feed);
  info->read_fn = streamRead;
  info->seek_fn = nullptr;
  info->size_fn = nullptr;
  info->close_fn = streamClose;
  info->cancel_fn = streamCancel;
  return 0;
}

std::string environment(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// How long a start may show nothing before it fails; tests on loaded
// machines set ZEMTA_PLAYER_FIRST_FRAME_MS higher.
std::chrono::milliseconds nothingShownLimit() {
  const long given = std::strtol(environment("ZEMTA_PLAYER_FIRST_FRAME_MS", "0").c_str(), nullptr, 10);
  return given > 0 ? std::chrono::milliseconds(given) : kNothingShownLimit;
}

void setOption(mpv_handle *mpv, const char *name, const std::string &value) {
  if (mpv_set_option_string(mpv, name, value.c_str()) < 0)
    PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "mpv refused option %s=%s", name, value.c_str());
}

void configure(mpv_handle *mpv, void *native) {
  if (native != nullptr) {
    int64_t wid = static_cast<int64_t>(reinterpret_cast<uintptr_t>(native));
    mpv_set_option(mpv, "wid", MPV_FORMAT_INT64, &wid);
  }
  setOption(mpv, "vo", environment("ZEMTA_PLAYER_VO", "gpu,x11"));
  // Under Xvfb and on most X servers only the EGL context draws.
  setOption(mpv, "gpu-context", environment("ZEMTA_PLAYER_GPU_CONTEXT", "x11egl"));
  const std::string audioFile = environment("ZEMTA_PLAYER_AUDIO_FILE", "");
  if (!audioFile.empty()) {
    setOption(mpv, "ao", "pcm");
    setOption(mpv, "ao-pcm-file", audioFile);
    setOption(mpv, "ao-pcm-waveheader", "no");
    // A change of audio track opens the output anew.
    setOption(mpv, "ao-pcm-append", "yes");
    setOption(mpv, "audio-format", "s16");
    setOption(mpv, "audio-channels", "mono");
    setOption(mpv, "audio-samplerate", "48000");
  } else {
    const std::string audio = environment("ZEMTA_PLAYER_AO", "");
    if (!audio.empty()) setOption(mpv, "ao", audio);
  }
  // The picture plays on without a sound device.
  setOption(mpv, "audio-fallback-to-null", "yes");
  // The GUI owns keys and mouse; mpv's own scripts (stats, console, profiles)
  // would only start threads of their own.
  for (const char *name : {"input-default-bindings", "input-vo-keyboard", "input-cursor", "input-terminal", "osc",
                           "load-scripts", "config", "terminal", "cursor-autohide", "input-media-keys", "ytdl",
                           "stop-screensaver", "load-stats-overlay", "load-osd-console", "load-auto-profiles"})
    setOption(mpv, name, "no");
  setOption(mpv, "idle", "yes");
  setOption(mpv, "force-window", "no");
  setOption(mpv, "keep-open", "no");
  setOption(mpv, "cache", "no");
  setOption(mpv, "demuxer-readahead-secs", "0.5");
}

void destroyWindow(std::unique_ptr<Window> window) {
  if (!window) return;
  {
    std::lock_guard<std::mutex> hold(window->wakeMutex);
    window->quit = true;
    window->wake.notify_one();
  }
  if (window->events.joinable()) window->events.join();
  mpv_set_wakeup_callback(window->mpv, nullptr, nullptr);
  mpv_terminate_destroy(window->mpv);
  std::lock_guard<std::mutex> hold(sinkLock);
  --handleCount;
}

std::unique_ptr<Window> createWindow(void *native) {
  mpv_handle *mpv = mpv_create();
  if (mpv == nullptr) {
    PEMU_LOG(PEMU_DEBUG_ERR | pemu_debug_category, "mpv: no handle (is LC_NUMERIC \"C\"?)");
    return nullptr;
  }
  configure(mpv, native);
  if (mpv_initialize(mpv) < 0 || mpv_stream_cb_add_ro(mpv, kProtocol, nullptr, openStream) < 0) {
    PEMU_LOG(PEMU_DEBUG_ERR | pemu_debug_category, "mpv: the handle did not start");
    mpv_terminate_destroy(mpv);
    return nullptr;
  }
  mpv_request_log_messages(mpv, environment("ZEMTA_PLAYER_MPV_LOG", "info").c_str());
  mpv_observe_property(mpv, 0, "track-list", MPV_FORMAT_NONE);
  mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
  auto window = std::make_unique<Window>();
  window->native = native;
  window->mpv = mpv;
  mpv_set_wakeup_callback(mpv, onWakeup, window.get());
  window->events = std::thread(runEvents, window.get());
  std::lock_guard<std::mutex> hold(sinkLock);
  ++handleCount;
  return window;
}

// A file name mpv takes as it stands: no protocol prefix is read into it.
std::string plainPath(const std::string &path) { return path.empty() || path[0] == '/' ? path : "./" + path; }

// Has mpv play the start's live stream; under the window's lock.
void load(Window *window, Output *output) {
  output->serial = ++window->serials;
  output->replied = false;
  output->entry = -1;
  // A file being written is read on as it grows ("appending"); a file
  // stays on its last picture at its end, so that position and seek work.
  const std::string uri = !output->fromFile ? std::string(kProtocol) + "://" + std::to_string(output->player)
                          : output->growing ? "appending://" + output->path
                                            : plainPath(output->path);
  std::string options = !output->fromFile ? kLiveFileOptions : output->growing ? kGrowingFileOptions : kFileOptions;
  // A covered picture is not even opened: the last choice wins.
  if (window->videoHidden) options += ",vid=no";
  const char *command[] = {"loadfile", uri.c_str(), "replace", options.c_str(), nullptr};
  mpv_command_async(window->mpv, output->serial, command);
  // mpv replaces the last stream once its demuxer ends, which waits in a
  // read of that stream (and mpv cuts it off only after 0.1 s): the read
  // ends now, after mpv was told what comes next.
  endStoppedReads(window);
}

// A start that showed no picture leaves mpv's video output with a window it
// never mapped, and mpv takes the next map of our window (the GUI hides and
// shows it between starts) for a map of its own: the next start's pictures
// go to a window nobody sees. The output is made anew, with a window of its
// own that its first picture maps. Under the window's lock.
void renewUnshownOutput(Window *window) {
  int configured = 1;
  if (mpv_get_property(window->mpv, "vo-configured", MPV_FORMAT_FLAG, &configured) < 0 || configured != 0) return;
  // mpv makes a new output only when the list of drivers changes.
  const std::string drivers = environment("ZEMTA_PLAYER_VO", "gpu,x11");
  for (const char *value : {"null", drivers.c_str()})
    mpv_set_property_async(window->mpv, 0, "vo", MPV_FORMAT_STRING, &value);
}

void *mpvOpen(zemta_player_handle player, void *native) {
  Window *window = nullptr;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    auto found = native != nullptr ? windows.find(native) : windows.end();
    if (found != windows.end()) window = found->second.get();
  }
  if (window == nullptr) {
    std::unique_ptr<Window> made = createWindow(native);
    if (!made) return nullptr;
    window = made.get();
    if (native != nullptr) {
      std::lock_guard<std::mutex> hold(sinkLock);
      windows[native] = std::move(made);
    } else {
      made.release();
    }
  }
  auto *output = new Output;
  output->player = player;
  output->window = window;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    feedsByPlayer[player] = output->feed;
    windowsByPlayer[player] = window;
  }
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    window->current = output;
    window->pids.clear();
    window->reselect = false;
    window->videoHidden = false;
    window->stopAt = Clock::time_point::max();
    window->resumeAt = Clock::time_point::max();
    output->deadline = Clock::now() + nothingShownLimit();
    // The handle keeps its pause from start to start; a start plays. mpv
    // takes the requests in order, so the layer's own pause comes after.
    int playing = 0;
    mpv_set_property_async(window->mpv, 0, "pause", MPV_FORMAT_FLAG, &playing);
    // A handle without a window is made for its start alone.
    if (window->native != nullptr) renewUnshownOutput(window);
  }
  output->tap = terracast::openPlayerTap(player);
  // The deadline counts from now, whether packets come or not.
  poke(window);
  return output;
}

// Bytes the scan of a finished file reads between looks at a stop.
constexpr int64_t kScanStep = int64_t{256} << 20;

// The runs of a finished file, read outside the clock's lock.
void scanFile(Output *output) {
  pemu_thread_set_name("mpv-scan");
  auto &clock = output->clock;
  terracast::TsTimeline timeline;
  struct stat status {};
  if (::fstat(clock.fd, &status) == 0) {
    const auto size = static_cast<int64_t>(status.st_size);
    for (int64_t upTo = 0; upTo < size && !clock.stopScan.load();) {
      upTo = std::min(size, upTo + kScanStep);
      timeline.extend(clock.fd, upTo);
    }
  }
  std::lock_guard<std::mutex> hold(clock.mutex);
  clock.timeline = std::move(timeline);
  clock.read = true;
  clock.scanning = false;
  clock.scanned.notify_all();
}

// A recording: mpv reads the file itself; no live stream was opened.
int mpvOpenFile(void *opaque, const zemta_player_file *file) {
  auto *output = static_cast<Output *>(opaque);
  if (file == nullptr || file->path == nullptr || *file->path == '\0') return 1;
  Window *window = output->window;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    if (window->current != output || output->fromFile) return 1;
    output->fromFile = true;
    output->growing = file->growing != 0;
    output->path = file->path;
    window->pids.assign(file->pids, file->pids + file->pid_count);
    output->deadline = Clock::now() + nothingShownLimit();
    load(window, output);
  }
  {
    std::lock_guard<std::mutex> hold(output->clock.mutex);
    output->clock.fd = ::open(file->path, O_RDONLY | O_CLOEXEC);
    output->clock.scanning = output->clock.fd >= 0 && file->growing == 0;
    if (output->clock.scanning) output->clock.scan = std::thread(scanFile, output);
  }
  poke(window);
  return 0;
}

// The file's runs as far as it is written; under the clock's lock.
const terracast::TsTimeline &fileTimeline(Output *output) {
  bool growing = false;
  {
    std::lock_guard<std::mutex> hold(output->window->mutex);
    growing = output->growing;
  }
  auto &clock = output->clock;
  struct stat status {};
  if (clock.fd >= 0 && !clock.scanning && (growing || !clock.read) && ::fstat(clock.fd, &status) == 0) {
    clock.timeline.extend(clock.fd, static_cast<int64_t>(status.st_size));
    clock.read = !growing;
  }
  return clock.timeline;
}

int mpvSeek(void *opaque, uint32_t seconds) {
  auto *output = static_cast<Output *>(opaque);
  Window *window = output->window;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    if (!output->fromFile) return 1;
    // A seek back from the end plays on; the next end is reported anew.
    output->atEnd = false;
    output->endReported = false;
  }
  std::string target = std::to_string(seconds);
  const char *how = "absolute";
  bool byRuns = false;
  {
    // Where to go is known once the runs are.
    std::unique_lock<std::mutex> hold(output->clock.mutex);
    output->clock.scanned.wait(hold, [output] { return !output->clock.scanning; });
    const terracast::TsTimeline &timeline = fileTimeline(output);
    struct stat status {};
    const uint64_t played = uint64_t{seconds} * terracast::TsTimeline::kTicksPerSecond;
    const int64_t offset = timeline.offsetAt(played);
    if (timeline.irregular() && offset >= 0 && ::fstat(output->clock.fd, &status) == 0 && status.st_size > 0) {
      // mpv seeks a transport stream by its bytes when given a share of it.
      char share[32];
      const double percent = 100.0 * static_cast<double>(offset) / static_cast<double>(status.st_size);
      std::snprintf(share, sizeof share, "%.8f", percent);
      target = share;
      how = "absolute-percent";
      timeline.followFrom(&output->clock.follow, played);
      output->clock.position = seconds;
      byRuns = true;
    }
  }
  uint64_t reply = 0;
  if (byRuns) {
    std::lock_guard<std::mutex> hold(window->mutex);
    reply = kSeekReply | ++window->serials;
    output->seekAwaited = reply;
    output->seekTaken = false;
    output->landBy = Clock::now() + kLandingLimit;
  }
  const char *command[] = {"seek", target.c_str(), how, nullptr};
  if (mpv_command_async(window->mpv, reply, command) >= 0) return 0;
  std::lock_guard<std::mutex> hold(window->mutex);
  if (output->seekAwaited == reply) output->seekAwaited = 0;
  return 1;
}

int mpvDuration(void *opaque, uint32_t *seconds) {
  auto *output = static_cast<Output *>(opaque);
  {
    std::lock_guard<std::mutex> hold(output->clock.mutex);
    // Not known before the runs are: the timestamps may tell a day.
    if (output->clock.scanning) return 1;
    const terracast::TsTimeline &timeline = fileTimeline(output);
    if (timeline.irregular()) {
      const uint64_t ticks = timeline.ticks();
      *seconds = static_cast<uint32_t>((ticks + terracast::TsTimeline::kTicksPerSecond / 2) /
                                       terracast::TsTimeline::kTicksPerSecond);
      return 0;
    }
  }
  double duration = 0;
  if (mpv_get_property(output->window->mpv, "duration", MPV_FORMAT_DOUBLE, &duration) < 0 || duration < 0) return 1;
  *seconds = static_cast<uint32_t>(duration + 0.5);
  return 0;
}

void mpvFileFinished(void *opaque) {
  auto *output = static_cast<Output *>(opaque);
  Window *window = output->window;
  {
    std::lock_guard<std::mutex> hold(window->mutex);
    output->growing = false;
  }
  reportEnd(window);
}

// The live stream's first packets: mpv opens it now and finds them.
void startStream(Output *output) {
  Window *window = output->window;
  std::lock_guard<std::mutex> hold(window->mutex);
  if (window->current != output || output->fromFile || output->streaming.load()) return;
  output->streaming.store(true);
  load(window, output);
}

void mpvWrite(void *opaque, const uint8_t *packets, uint32_t count) {
  auto *output = static_cast<Output *>(opaque);
  pushBytes(output->feed.get(), packets, size_t{count} * ZEMTA_PLAYER_PACKET_SIZE);
  if (output->tap != nullptr) std::fwrite(packets, ZEMTA_PLAYER_PACKET_SIZE, count, output->tap);
  if (!output->streaming.load(std::memory_order_acquire)) startStream(output);
}

void mpvTracks(void *opaque, const uint16_t *pids, uint32_t count) {
  auto *output = static_cast<Output *>(opaque);
  Window *window = output->window;
  std::lock_guard<std::mutex> hold(window->mutex);
  if (window->current != output) return;
  window->pids.assign(pids, pids + count);
  window->reselect = true;
  poke(window);
}

// A seek by runs has not landed yet: its place stands for the position.
bool landing(Output *output) {
  std::lock_guard<std::mutex> hold(output->window->mutex);
  if (output->seekAwaited != 0 && Clock::now() >= output->landBy) output->seekAwaited = 0;
  return output->seekAwaited != 0;
}

// Taking the video track away ends decoding and drawing at once; giving
// it back has mpv decode again from the stream's next full frame.
void mpvVideo(void *opaque, uint32_t shown) {
  auto *output = static_cast<Output *>(opaque);
  Window *window = output->window;
  std::lock_guard<std::mutex> hold(window->mutex);
  if (window->current != output || window->videoHidden == (shown == 0)) return;
  window->videoHidden = shown == 0;
  window->reselect = true;
  if (shown != 0 && window->pids.empty()) {
    // No feeds named: mpv's own choice, as at the start.
    const char *any = "auto";
    mpv_set_property_async(window->mpv, 0, "vid", MPV_FORMAT_STRING, &any);
  }
  poke(window);
}

int mpvPosition(void *opaque, uint32_t *seconds) {
  auto *output = static_cast<Output *>(opaque);
  double position = 0;
  const bool known = !landing(output) &&
                     mpv_get_property(output->window->mpv, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0 &&
                     position >= 0;
  std::lock_guard<std::mutex> hold(output->clock.mutex);
  if (output->clock.fd < 0) {
    if (!known) return 1;
    *seconds = static_cast<uint32_t>(position);
    return 0;
  }
  // A file: while mpv seeks or starts over it has no position; the last
  // one stands.
  const terracast::TsTimeline &timeline = fileTimeline(output);
  if (known && !timeline.irregular()) {
    output->clock.position = static_cast<uint32_t>(position);
  } else if (known) {
    // mpv counts from the first timestamp, on over breaks and the wrap:
    // the clock value it shows is found in the runs. Where no run holds it
    // (a seek not yet done), the last position stands.
    constexpr uint64_t kWrap = terracast::TsTimeline::kWrap;
    const uint64_t ticks = static_cast<uint64_t>(position * terracast::TsTimeline::kTicksPerSecond + 0.5) % kWrap;
    const uint64_t clock = (timeline.runs().front().firstPcr + ticks) % kWrap;
    uint64_t played = 0;
    if (timeline.follow(&output->clock.follow, clock, &played))
      output->clock.position = static_cast<uint32_t>(played / terracast::TsTimeline::kTicksPerSecond);
  }
  *seconds = output->clock.position;
  return 0;
}

void mpvVolume(void *opaque, uint32_t level) {
  auto *output = static_cast<Output *>(opaque);
  int mute = level == 0;
  mpv_set_property_async(output->window->mpv, 0, "mute", MPV_FORMAT_FLAG, &mute);
  if (level == 0) return;
  double volume = std::min(level, ZEMTA_PLAYER_MAX_VOLUME);
  mpv_set_property_async(output->window->mpv, 0, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void mpvPause(void *opaque, uint32_t paused) {
  auto *output = static_cast<Output *>(opaque);
  int flag = paused != 0;
  mpv_set_property_async(output->window->mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void mpvClose(void *opaque) {
  auto *output = static_cast<Output *>(opaque);
  Window *window = output->window;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    auto feed = feedsByPlayer.find(output->player);
    if (feed != feedsByPlayer.end() && feed->second == output->feed) {
      feedsByPlayer.erase(feed);
      windowsByPlayer.erase(output->player);
    }
  }
  {
    std::unique_lock<std::mutex> hold(window->mutex);
    if (window->current == output) {
      window->current = nullptr;
      window->pids.clear();
      window->stopped = output->feed;
      window->stopAt = Clock::now() + kStopGrace;
      poke(window);
    }
    window->reported.wait(hold, [window] { return window->reporting == 0; });
  }
  // The stream mpv still reads waits for the next start or the stop.
  if (window->native == nullptr) {
    std::unique_ptr<Window> own(window);
    destroyWindow(std::move(own));
  }
  if (output->tap != nullptr) std::fclose(output->tap);
  output->clock.stopScan.store(true);
  if (output->clock.scan.joinable()) output->clock.scan.join();
  if (output->clock.fd >= 0) ::close(output->clock.fd);
  delete output;
}

// Windows without a start lose their handle: the given one, or all.
void mpvRelease(void *native) {
  std::vector<std::unique_ptr<Window>> gone;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    for (auto entry = windows.begin(); entry != windows.end();) {
      bool idle = native == nullptr || entry->first == native;
      if (idle) {
        std::lock_guard<std::mutex> holdWindow(entry->second->mutex);
        idle = entry->second->current == nullptr;
      }
      if (!idle) {
        ++entry;
        continue;
      }
      gone.push_back(std::move(entry->second));
      entry = windows.erase(entry);
    }
  }
  for (auto &window : gone) destroyWindow(std::move(window));
}

const zemta_player_output_ops mpvOps = {mpvOpen,     mpvWrite,        mpvPosition, mpvVolume,
                                        mpvPause,    mpvClose,        mpvOpenFile, mpvSeek,
                                        mpvDuration, mpvFileFinished, mpvTracks,   ZEMTA_PLAYER_OUTPUT_REPORTS_LIVE_START,
                                        mpvRelease,  mpvVideo};

}  // namespace

const zemta_player_output_ops *zemta_player_mpv_output(void) { return &mpvOps; }

const zemta_player_output_ops *zemta_player_default_output(void) {
  const std::string choice = environment("ZEMTA_PLAYER_OUTPUT", "");
  if (choice == "null") return zemta_player_null_output();
  if (choice == "mpv") return &mpvOps;
  return std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0' ? &mpvOps : zemta_player_null_output();
}

uint32_t zemta_player_mpv_stream_count(void) {
  std::lock_guard<std::mutex> hold(streamsMutex);
  return static_cast<uint32_t>(openStreamsById.size());
}

uint32_t zemta_player_mpv_waiting_reads(void) { return waitingReads.load(); }

uint32_t zemta_player_mpv_handle_count(void) {
  std::lock_guard<std::mutex> hold(sinkLock);
  return handleCount;
}

int zemta_player_mpv_property(zemta_player_handle player, const char *name, char *text, size_t size) {
  if (name == nullptr || text == nullptr || size == 0) return 1;
  mpv_handle *mpv = nullptr;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    auto found = windowsByPlayer.find(player);
    if (found == windowsByPlayer.end()) return 1;
    mpv = found->second->mpv;
  }
  // The handle lives while the player's start does; the caller does not
  // stop it meanwhile.
  char *value = mpv_get_property_string(mpv, name);
  if (value == nullptr) return 1;
  std::snprintf(text, size, "%s", value);
  mpv_free(value);
  return 0;
}
