// The player layer: one record per player with what the plug-in set on it.
// A started video player opens its feeds with the middleware, takes their
// packets from stream delivery into a ring and hands them to its output on
// a worker thread; a teletext player drives teleframe's teletext player.
#include "terracast/zemta_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "layers/live_handover.h"
#include "layers/player_output.h"
#include "layers/player_output_mpv.h"
#include "layers/player_state.h"
#include "teleframe/pemu_teletext_player.h"
#include "terracast/zemta_recorder.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

// Feed answers carry cookies of this range, apart from other clients'.
constexpr uint32_t kCookieBase = 0x7A500000u;
// The low 20 bits number the requests, so 0x7A500001 belongs to this layer and 0x7A600001 does
// not.
constexpr uint32_t kCookieMask = 0x000FFFFFu;
// Our own closes; their answers are not the middleware closing feeds.
constexpr uint32_t kCloseCookie = kCookieBase;
constexpr uint32_t kRingPackets = 4096;
// Feeds opened ahead of a start keep this many of their latest packets:
// more than one group of pictures at a high rate.
constexpr uint32_t kAheadRingPackets = 16384;
// What was opened ahead answers under this handle, which no player gets.
constexpr zemta_player_handle kAheadHandle = 0;
// Applies to outputs that leave the STARTED event to the worker; when it runs out the worker
// raises FAILED.
constexpr auto kFirstPacketLimit = std::chrono::seconds(5);
// A block of the multiplex reaches onPacket packet by packet within well
// under a millisecond: the worker gathers it for this long (or until the
// ring is half full) and takes it whole, rather than waking per packet.
constexpr auto kGatherWait = std::chrono::milliseconds(2);
// Must not exceed a ring's capacity: onPacket wakes the worker at exactly this count, here 2048 of
// 4096 slots, and a count out of reach would leave the worker to its timeout.
constexpr uint32_t kGatherEnough = kRingPackets / 2;
constexpr const char *kStreamDeliveryName = "BDA DVB";

// teleframe's player operations as its plug-in registers them.
struct TeletextOps {
  // teletextOps casts the registered pointers to these signatures, and a cast hides a mismatch
  // from the compiler, so both sides must change together.
  int (*create)(pemu_teletext_player **, const pemu_teletext_player_record *);
  int (*destroy)(pemu_teletext_player *);
  int (*feed_add)(pemu_teletext_player *, uint32_t, const pemu_teletext_feed_object *);
  int (*feed_remove)(pemu_teletext_player *, uint32_t, const pemu_teletext_feed_object *);
  int (*start)(pemu_teletext_player *, const pemu_teletext_start_parameters *);
  int (*stop)(pemu_teletext_player *, const pemu_teletext_feed_list *);
  int (*set_page)(pemu_teletext_player *, uint32_t, uint32_t, uint32_t);
  int (*change_page)(pemu_teletext_player *, uint32_t, uint32_t);
};

// The packets of one start, from stream delivery to the output.
struct Delivery {
  zemta_player_handle handle = 0;
  // Guards the ring and the flags that the packet callback, the worker and the middleware's
  // answers share. Where both locks are held, playersLock is taken first. The workers drop this
  // one around their calls to the output, which may report back and need both.
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<uint8_t> ring;
  size_t capacity = kRingPackets;
  // Slot of the oldest packet; the next free one is (head + count) % capacity, so head 4090 with
  // 10 packets in 4096 slots writes to slot 4.
  size_t head = 0;
  size_t count = 0;
  // Gathered ahead of a start, with no output yet: a full ring drops its
  // oldest packet, not the newest.
  bool keepLatest = false;
  // Written to the output before the ring: what was gathered ahead, from
  // its latest random access point. Set before the worker starts.
  std::vector<uint8_t> handover;
  uint64_t dropped = 0;
  // STARTED needs both this and openAnswered, in whichever order they come, since packets can flow
  // before the answer does.
  bool packetSeen = false;
  bool openAnswered = false;
  // At most one of announced and failed is set per start, and the first one wins: it keeps a later
  // refusal, timeout or report from raising a second outcome.
  bool announced = false;
  bool failed = false;
  bool quit = false;
  // The output raises STARTED and FAILED itself.
  bool outputAnnounces = false;
  // The worker sleeps until this point at the latest. time_point::max() means no limit, as once
  // the start is settled or where the output reports it.
  Clock::time_point deadline;
  // Runs runDelivery for live feeds or watchGrowth for a file still being written. A finished
  // recording and a delivery that gathers ahead have none, hence the joinable test in endDelivery.
  std::thread worker;
  // Null until the delivery gets an output, so code that can meet one still gathering ahead tests
  // this first, as tellTracks and endDelivery do.
  const zemta_player_output_ops *ops = nullptr;
  void *output = nullptr;
  // A recording played from its file: whether the recorder still writes
  // it, and how to ask it.
  bool fromFile = false;
  std::string path;
  // Written by watchGrowth and read by zemta_player_get_duration, both under the mutex; it goes
  // from true to false once and not back.
  bool growing = false;
  uint32_t fileStart = 0;
  const zemta_recorder_slot_context *recorder = nullptr;
  // One feed stands for the whole file when the recorder is asked, since resolveFile makes sure
  // that all of them name that file.
  uint32_t watchedFeed = 0;
};

// A recording's feeds, resolved to its file.
struct FileChoice {
  std::string path;
  std::vector<uint16_t> pids;
  bool growing = false;
  uint32_t start = 0;
  const zemta_recorder_slot_context *recorder = nullptr;
  uint32_t firstFeed = 0;
};

// Where teletext pictures go; its own lock, so that pictures never wait for
// the players' lock (teleframe's stop waits for its picture thread).
struct TeletextTarget {
  std::mutex mutex;
  bool active = false;
  zemta_player_picture_callback callback = nullptr;
  void *user = nullptr;
};

// Guarded by playersLock, while the delivery has a lock of its own. A record also stands for the
// feeds opened ahead of a start, so that the same attach, open and stop functions serve both.
struct PlayerRecord {
  zemta_player_handle handle = 0;
  zemta_player_params params{};
  void *listener = nullptr;
  std::vector<zemta_esg_object> feeds;
  bool started = false;
  bool timeshift = false;
  bool paused = false;
  uint32_t position = 0;
  uint32_t volume = ZEMTA_PLAYER_MAX_VOLUME;
  bool videoShown = true;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t page = 100;
  uint32_t subpage = 0;
  // Live playback, and the multiplex its feeds come from (-1 unknown).
  int32_t multiplex = -1;
  // Moved out of the record under playersLock and ended after that lock is dropped, because ending
  // it joins a worker.
  std::unique_ptr<Delivery> delivery;
  std::set<uint32_t> attached;
  // answerPlayer leaves the cookie of a granted request here, because onFeedsClosed finds the
  // playback to end by it; a refused one goes.
  std::set<uint32_t> cookies;
  // Teletext: teleframe keeps a pointer to the record until destroy.
  pemu_teletext_player *teletext = nullptr;
  std::unique_ptr<struct TeletextTarget> target;
  std::unique_ptr<pemu_teletext_player_record> teletextRecord;
  // The feeds as they were at the start. The stop closes just these, so feeds added or removed in
  // between do not change what is closed.
  std::vector<zemta_esg_object> teletextOpened;
};

// What one feeds-open request asked for.
struct OpenRequest {
  zemta_player_handle handle;
  std::vector<uint32_t> feedIds;
};

// Guards the players and the variables after them. Client events go out and workers are joined
// after it is dropped, since either can lead to code that waits for this lock. It is not
// recursive: a function called under it must not take it again.
std::mutex playersLock;
std::map<zemta_player_handle, std::unique_ptr<PlayerRecord>> players;
std::map<uint32_t, OpenRequest> openRequests;
// Feeds opened ahead of their start, under kAheadHandle; at most one set.
std::unique_ptr<PlayerRecord> ahead;
// Handles keep counting across init and deinit so that none is reused.
zemta_player_handle lastHandle = 0;
uint32_t lastCookie = 0;
bool initialised = false;
// Null means zemta_player_default_output(). Each delivery keeps the operations it was opened with,
// so a change here touches later starts only.
const zemta_player_output_ops *outputOps = nullptr;
// Tuners: one per receiver that came on; the multiplexes recordings hold.
uint32_t receiversOn = 0;
std::set<int32_t> recordingMultiplexes;

bool sameObject(const zemta_esg_object &a, const zemta_esg_object &b) {
  return a.type == b.type && a.id == b.id && a.slot == b.slot;
}

bool validParams(const zemta_player_params *params) {
  return params != nullptr &&
         (params->kind == ZEMTA_PLAYER_KIND_VIDEO || params->kind == ZEMTA_PLAYER_KIND_TELETEXT);
}

bool isTeletext(const PlayerRecord &player) { return player.params.kind == ZEMTA_PLAYER_KIND_TELETEXT; }

// Runs from 1 to 0xFFFFF and then from 1 again: after 0xFFFFF the remainder is 0 and the result 1.
// Zero is not given out, since kCookieBase itself marks this layer's own closes. Call under
// playersLock.
uint32_t newCookie() {
  lastCookie = lastCookie % kCookieMask + 1;
  return kCookieBase | lastCookie;
}

bool isOurCookie(uint32_t cookie) { return (cookie & ~kCookieMask) == kCookieBase && cookie != kCloseCookie; }

uint32_t eventWord(const zemta_event *event, size_t index) {
  uint32_t value = 0;
  std::memcpy(&value, event->data + index * sizeof value, sizeof value);
  return value;
}

// Call without playersLock or a delivery's mutex held, as a client may answer the event with a
// call into this layer.
void sendStateEvent(uint32_t id, zemta_player_handle handle, uint32_t status) {
  zemta_player_state_event event{id, status, handle};
  pemu_manager_dispatch_client_event(&event, sizeof event);
}

// Gives the first record of the type with this name, or null. Only the array is freed; the record
// is used after that, so it must live on with the plug-in that registered it.
template <typename Record>
Record *findInterface(uint32_t type, const char *name) {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(type, &records, &count) != 0) return nullptr;
  Record *found = nullptr;
  for (uint32_t i = 0; i < count && found == nullptr; ++i) {
    auto *record = static_cast<Record *>(records[i]);
    if (record != nullptr && record->name != nullptr && std::strcmp(record->name, name) == 0) found = record;
  }
  pemu_mem_free(records);
  return found;
}

// Looked up at each use and not kept, so an interface that comes or goes later is noticed. One
// without both attach and detach counts as absent, since what is attached must be detached again.
const pemu_stream_delivery_interface *streamDelivery() {
  const auto *delivery = findInterface<pemu_stream_delivery_interface>(PEMU_INTERFACE_STREAM_DELIVERY,
                                                                       kStreamDeliveryName);
  return delivery != nullptr && delivery->attach != nullptr && delivery->detach != nullptr ? delivery : nullptr;
}

// False when teleframe's player is not registered or lacks create or start. Callers then leave the
// teletext part out, so a teletext player can exist and count as started without teleframe.
bool teletextOps(TeletextOps *ops) {
  auto *record = findInterface<pemu_player_interface>(PEMU_INTERFACE_PLAYER, PEMU_TELETEXT_PLAYER_NAME);
  if (record == nullptr || record->create == nullptr || record->start == nullptr) return false;
  ops->create = reinterpret_cast<decltype(ops->create)>(record->create);
  ops->destroy = reinterpret_cast<decltype(ops->destroy)>(record->destroy);
  ops->feed_add = reinterpret_cast<decltype(ops->feed_add)>(record->feed_add);
  ops->feed_remove = reinterpret_cast<decltype(ops->feed_remove)>(record->feed_remove);
  ops->start = reinterpret_cast<decltype(ops->start)>(record->start);
  ops->stop = reinterpret_cast<decltype(ops->stop)>(record->stop);
  ops->set_page = reinterpret_cast<decltype(ops->set_page)>(record->teletext_set_page);
  ops->change_page = reinterpret_cast<decltype(ops->change_page)>(record->teletext_change_page);
  return true;
}

// ---- Live delivery ---------------------------------------------------------

// Runs under the demultiplexer's lock: copy and wake, nothing more.
void onPacket(const uint8_t *packet, uint32_t length, void *user) {
  if (length != ZEMTA_PLAYER_PACKET_SIZE) return;
  auto *delivery = static_cast<Delivery *>(user);
  std::lock_guard<std::mutex> hold(delivery->mutex);
  if (delivery->count == delivery->capacity) {
    if (!delivery->keepLatest) {
      ++delivery->dropped;
      return;
    }
    // Steps past the oldest packet: in a full ring of 16384 with head 16383, head becomes 0 and
    // the new packet goes into slot 16383.
    delivery->head = (delivery->head + 1) % delivery->capacity;
    --delivery->count;
  }
  const size_t slot = (delivery->head + delivery->count) % delivery->capacity;
  std::memcpy(delivery->ring.data() + slot * ZEMTA_PLAYER_PACKET_SIZE, packet, ZEMTA_PLAYER_PACKET_SIZE);
  // Rises by one per packet, and drainRing brings it back to 0, so neither of the two wake-up
  // counts below is stepped over.
  ++delivery->count;
  delivery->packetSeen = true;
  // The worker waits on an empty ring, or gathers until enough has come.
  if (delivery->count == 1 || delivery->count == kGatherEnough) delivery->wake.notify_one();
}

// Takes what the ring holds into the buffer; under the delivery's lock.
void drainRing(Delivery *delivery, std::vector<uint8_t> *buffer) {
  buffer->clear();
  while (delivery->count > 0) {
    // Copies up to the ring's end, then from its start: head 4090 with 10 packets in 4096 slots
    // gives a run of 6, then head 0 and a run of 4.
    const size_t run = std::min(delivery->count, delivery->capacity - delivery->head);
    const uint8_t *from = delivery->ring.data() + delivery->head * ZEMTA_PLAYER_PACKET_SIZE;
    buffer->insert(buffer->end(), from, from + run * ZEMTA_PLAYER_PACKET_SIZE);
    delivery->head = (delivery->head + run) % delivery->capacity;
    delivery->count -= run;
  }
}

// Call with the delivery's mutex held. The worker uses this both to wake and to decide; if the two
// differed, a wake-up that settles nothing would make its loop spin.
bool readyToAnnounce(const Delivery &delivery) {
  return !delivery.outputAnnounces && !delivery.announced && !delivery.failed && delivery.openAnswered &&
         delivery.packetSeen;
}

// Runs on the worker with no lock held and before the ring is read, so the gathered packets stay
// ahead of newer ones, which collect in the ring meanwhile.
void writeHandover(Delivery *delivery) {
  if (delivery->handover.empty()) return;
  delivery->ops->write(delivery->output, delivery->handover.data(),
                       static_cast<uint32_t>(delivery->handover.size() / ZEMTA_PLAYER_PACKET_SIZE));
  std::vector<uint8_t>().swap(delivery->handover);
}

// One round waits for work, gathers, settles the start if that is due, empties the ring and
// writes. The mutex is dropped for the event and the write, so onPacket can fill the ring while
// the output is busy. Packets still in the ring at quit are not written.
void runDelivery(Delivery *delivery) {
  pemu_thread_set_name("player-feed");
  writeHandover(delivery);
  std::vector<uint8_t> buffer;
  std::unique_lock<std::mutex> hold(delivery->mutex);
  while (!delivery->quit) {
    delivery->wake.wait_until(hold, delivery->deadline, [delivery] {
      return delivery->quit || delivery->count > 0 || readyToAnnounce(*delivery);
    });
    if (delivery->quit) break;
    if (delivery->count > 0 && delivery->count < kGatherEnough) {
      delivery->wake.wait_for(hold, kGatherWait,
                              [delivery] { return delivery->quit || delivery->count >= kGatherEnough; });
      if (delivery->quit) break;
    }
    uint32_t event = 0;
    // Tested before the deadline, so a start that becomes ready just as the limit passes still
    // counts as STARTED.
    if (readyToAnnounce(*delivery)) {
      delivery->announced = true;
      event = ZEMTA_PLAYER_EVENT_STARTED;
    } else if (!delivery->announced && !delivery->failed && Clock::now() >= delivery->deadline) {
      // Does not end the loop: packets that come later are still written until the player is
      // stopped.
      delivery->failed = true;
      event = ZEMTA_PLAYER_EVENT_FAILED;
    }
    // A deadline in the past would make wait_until return at once and the loop spin. This also
    // covers a failure set by answerPlayer, which leaves the deadline alone.
    if (delivery->announced || delivery->failed) delivery->deadline = Clock::time_point::max();
    drainRing(delivery, &buffer);
    hold.unlock();
    if (event != 0) sendStateEvent(event, delivery->handle, event == ZEMTA_PLAYER_EVENT_FAILED ? 1 : 0);
    if (!buffer.empty())
      delivery->ops->write(delivery->output, buffer.data(),
                           static_cast<uint32_t>(buffer.size() / ZEMTA_PLAYER_PACKET_SIZE));
    hold.lock();
  }
}

// Outputs open with the picture shown.
void tellVideo(const zemta_player_output_ops *ops, void *output, const PlayerRecord &player) {
  if (!player.videoShown && ops->video != nullptr) ops->video(output, 0);
}

// The whole ring is allocated here, so that onPacket, which runs under the demultiplexer's lock,
// does not have to allocate.
std::unique_ptr<Delivery> newDelivery(size_t capacity) {
  auto delivery = std::make_unique<Delivery>();
  delivery->capacity = capacity;
  delivery->ring.resize(capacity * ZEMTA_PLAYER_PACKET_SIZE);
  return delivery;
}

// Packets gathered for the feeds opened ahead: the output gets them from
// their latest random access point, and the ring goes on from there.
void handOver(Delivery *delivery) {
  // Packets go on arriving during this. The lock makes the cut between handover and ring exact,
  // with no packet in both or in neither.
  std::lock_guard<std::mutex> hold(delivery->mutex);
  std::vector<uint8_t> gathered;
  drainRing(delivery, &gathered);
  delivery->handover = terracast::handoverPackets(gathered.data(), gathered.size() / ZEMTA_PLAYER_PACKET_SIZE);
  delivery->keepLatest = false;
}

// A delivery to an output of its own: a new one, or the one that gathered
// the player's feeds ahead of the start.
// The gathered one is taken only when the output opens.
std::unique_ptr<Delivery> beginDelivery(const PlayerRecord &player, std::unique_ptr<Delivery> *gathered) {
  const zemta_player_output_ops *ops = outputOps != nullptr ? outputOps : zemta_player_default_output();
  void *output = ops->open(player.handle, player.params.window);
  if (output == nullptr) return nullptr;
  std::unique_ptr<Delivery> delivery = *gathered ? std::move(*gathered) : newDelivery(kRingPackets);
  if (delivery->keepLatest) handOver(delivery.get());
  delivery->handle = player.handle;
  delivery->outputAnnounces = (ops->flags & ZEMTA_PLAYER_OUTPUT_REPORTS_LIVE_START) != 0;
  // Set after the output has opened, so the time that took does not count against the limit.
  delivery->deadline = delivery->outputAnnounces ? Clock::time_point::max() : Clock::now() + kFirstPacketLimit;
  delivery->ops = ops;
  delivery->output = output;
  ops->volume(output, player.volume);
  tellVideo(ops, output, player);
  // Last, because the worker reads handover, handle, ops and output without the mutex; setting one
  // of them after this line would race with it.
  delivery->worker = std::thread(runDelivery, delivery.get());
  return delivery;
}

// After the detach no packet reaches the delivery; the worker ends.
void endDelivery(std::unique_ptr<Delivery> delivery) {
  // Null is accepted, so callers hand on whatever the locked part gave them. Call without
  // playersLock: the join waits for a worker whose output may be in zemta_player_output_report,
  // waiting for that lock.
  if (!delivery) return;
  {
    std::lock_guard<std::mutex> hold(delivery->mutex);
    // Set under the mutex, so a worker between its test and its sleep does not miss it.
    delivery->quit = true;
    delivery->wake.notify_one();
  }
  if (delivery->worker.joinable()) delivery->worker.join();
  // Closed after the join, so no write or file_finished call from the worker can reach a closed
  // output.
  if (delivery->ops != nullptr) delivery->ops->close(delivery->output);
}

int32_t intAttribute(const zemta_esg_object &object, uint32_t attribute, int32_t fallback) {
  int32_t value = 0;
  return zemta_attribute_get_int(&object, attribute, &value) == 0 ? value : fallback;
}

// Tells the output which feeds now reach it, by PID.
void tellTracks(const PlayerRecord &player) {
  if (!player.delivery || player.delivery->ops == nullptr || player.delivery->ops->tracks == nullptr) return;
  std::vector<uint16_t> pids;
  for (const zemta_esg_object &feed : player.feeds) {
    if (player.attached.count(feed.id) == 0) continue;
    const int32_t pid = intAttribute(feed, ZEMTA_ATTRIBUTE_PID, -1);
    // 0x1FFF is the PID of null packets in a transport stream, and -1 stands for a feed without
    // the attribute; neither names a track.
    if (pid < 0 || pid >= 0x1FFF) continue;
    pids.push_back(static_cast<uint16_t>(pid));
  }
  player.delivery->ops->tracks(player.delivery->output, pids.data(), static_cast<uint32_t>(pids.size()));
}

// ---- Recordings from their files --------------------------------------------

constexpr auto kGrowthPoll = std::chrono::milliseconds(250);

// The kind is tested before the context is read, and the magic before feed_file, because the
// context of another external slot may have another layout. Null means the feed is not the
// recorder's.
const zemta_recorder_slot_context *recorderContext(const zemta_esg_object &feed) {
  if (feed.slot == nullptr) return nullptr;
  const auto *slot = reinterpret_cast<const zemta_external_slot *>(feed.slot);
  if (slot->kind != ZEMTA_SLOT_KIND_EXTERNAL || slot->context == nullptr) return nullptr;
  const auto *context = static_cast<const zemta_recorder_slot_context *>(slot->context);
  return context->magic == ZEMTA_RECORDER_SLOT_MAGIC && context->feed_file != nullptr ? context : nullptr;
}

// Judges by the first feed alone. A list that starts with a recorded feed and goes on with a live
// one is turned down by resolveFile.
bool fromRecording(const std::vector<zemta_esg_object> &feeds) {
  return !feeds.empty() && recorderContext(feeds.front()) != nullptr;
}

// Every feed must name the same file. Takes the recorder's lock, which is
// never held while the recorder calls into this layer.
bool resolveFile(const std::vector<zemta_esg_object> &feeds, FileChoice *choice) {
  // Stops at the first feed that does not fit, with the choice possibly half filled, so callers
  // drop it on false. An empty list gives false too.
  for (const zemta_esg_object &feed : feeds) {
    const zemta_recorder_slot_context *context = recorderContext(feed);
    char *path = nullptr;
    uint32_t pid = 0, running = 0, start = 0;
    if (context == nullptr || context->feed_file(feed.id, &path, &pid, &running, &start) != 0 || path == nullptr) {
      pemu_mem_free(path);
      return false;
    }
    const std::string file = path;
    pemu_mem_free(path);
    if (choice->pids.empty()) {
      choice->path = file;
      choice->growing = running != 0;
      choice->start = start;
      choice->recorder = context;
      choice->firstFeed = feed.id;
    } else if (file != choice->path) {
      return false;
    }
    choice->pids.push_back(static_cast<uint16_t>(pid));
  }
  return !choice->pids.empty();
}

// A feed the recorder no longer knows counts as one it has stopped writing. The question takes the
// recorder's lock, so watchGrowth asks with the delivery's mutex dropped.
bool stillWritten(const Delivery &delivery) {
  char *path = nullptr;
  uint32_t pid = 0, running = 0, start = 0;
  const bool known = delivery.recorder->feed_file(delivery.watchedFeed, &path, &pid, &running, &start) == 0;
  pemu_mem_free(path);
  return known && running != 0;
}

// While the recorder writes the file, asks now and then whether it still
// does; once it stops, the file's end is the end of playback.
void watchGrowth(Delivery *delivery) {
  pemu_thread_set_name("player-growth");
  std::unique_lock<std::mutex> hold(delivery->mutex);
  while (!delivery->quit && delivery->growing) {
    delivery->wake.wait_for(hold, kGrowthPoll, [delivery] { return delivery->quit; });
    if (delivery->quit) break;
    hold.unlock();
    const bool growing = stillWritten(*delivery);
    // Told before growing becomes false, so zemta_player_get_duration turns to the output's own
    // figure only after the output knows that the file is complete.
    if (!growing) delivery->ops->file_finished(delivery->output);
    hold.lock();
    delivery->growing = growing;
  }
}

// Hands the file to the output, with no ring and no feeds opened; a thread is needed only while
// the recorder still writes. Null when the output cannot play files, does not open or turns the
// file down.
std::unique_ptr<Delivery> beginFilePlayback(const PlayerRecord &player, const FileChoice &choice) {
  const zemta_player_output_ops *ops = outputOps != nullptr ? outputOps : zemta_player_default_output();
  if (ops->open_file == nullptr) return nullptr;
  void *output = ops->open(player.handle, player.params.window);
  if (output == nullptr) return nullptr;
  auto delivery = std::make_unique<Delivery>();
  delivery->handle = player.handle;
  delivery->ops = ops;
  delivery->output = output;
  delivery->fromFile = true;
  delivery->path = choice.path;
  delivery->growing = choice.growing;
  delivery->fileStart = choice.start;
  delivery->recorder = choice.recorder;
  delivery->watchedFeed = choice.firstFeed;
  delivery->deadline = Clock::time_point::max();
  ops->volume(output, player.volume);
  tellVideo(ops, output, player);
  // The path and PIDs point into choice, which ends with the caller's start, so they are good for
  // the open_file call and not beyond.
  const zemta_player_file file{choice.path.c_str(), choice.growing ? 1u : 0u, choice.pids.data(),
                               static_cast<uint32_t>(choice.pids.size())};
  if (ops->open_file(output, &file) != 0) {
    ops->close(output);
    return nullptr;
  }
  if (choice.growing) delivery->worker = std::thread(watchGrowth, delivery.get());
  return delivery;
}

bool sameFile(const FileChoice &choice, const Delivery &delivery) { return choice.path == delivery.path; }

// Gives 0 when the clock stands at or before the start, so a clock set back does not wrap to a
// huge number.
uint32_t secondsSince(uint32_t start) {
  uint32_t second = 0;
  pemu_time_get_system_time(&second);
  return second > start ? second - start : 0;
}

// An attachment is named by onPacket and the delivery's address, so both must be what attachFeeds
// gave. A start that takes over a delivery therefore moves the pointer and not the object.
void detachFeeds(PlayerRecord &player, const std::vector<uint32_t> &ids) {
  std::vector<uint32_t> held;
  for (uint32_t id : ids)
    if (player.attached.erase(id) == 1) held.push_back(id);
  if (held.empty() || !player.delivery) return;
  if (const pemu_stream_delivery_interface *stream = streamDelivery())
    stream->detach(held.data(), static_cast<uint32_t>(held.size()), onPacket, player.delivery.get());
  tellTracks(player);
}

// Takes ids that are among the player's feeds and not attached yet. So the answer to an open can
// call it again: it picks up feeds whose first attach failed and leaves out one removed in the
// meantime.
void attachFeeds(PlayerRecord &player, const std::vector<uint32_t> &ids) {
  if (!player.delivery) return;
  std::vector<uint32_t> wanted;
  for (uint32_t id : ids) {
    const bool held = std::any_of(player.feeds.begin(), player.feeds.end(),
                                  [id](const zemta_esg_object &feed) { return feed.id == id; });
    if (held && player.attached.count(id) == 0) wanted.push_back(id);
  }
  if (wanted.empty()) return;
  const pemu_stream_delivery_interface *stream = streamDelivery();
  if (stream == nullptr) return;
  // One call per id, so a feed that is refused does not keep the others from being attached.
  for (uint32_t id : wanted)
    if (stream->attach(&id, 1, onPacket, player.delivery.get()) == 0) player.attached.insert(id);
  tellTracks(player);
}

std::vector<uint32_t> idsOf(const std::vector<zemta_esg_object> &feeds) {
  std::vector<uint32_t> ids;
  for (const zemta_esg_object &feed : feeds) ids.push_back(feed.id);
  return ids;
}

// Asks the middleware for the feeds under a new cookie of the player.
// The player listens before it asks: after a tune the first packets of the
// new multiplex flow as soon as the feeds are set, before the answer comes.
int requestOpen(PlayerRecord &player, const std::vector<zemta_esg_object> &feeds) {
  // Nothing to ask is a success: a start whose feeds were all opened ahead comes here with an
  // empty list.
  if (feeds.empty()) return ZEMTA_PLAYER_OK;
  const std::set<uint32_t> attachedBefore = player.attached;
  attachFeeds(player, idsOf(feeds));
  for (size_t from = 0; from < feeds.size(); from += ZEMTA_FEEDS_MAX_PER_REQUEST) {
    const size_t count = std::min<size_t>(ZEMTA_FEEDS_MAX_PER_REQUEST, feeds.size() - from);
    const uint32_t cookie = newCookie();
    // Entered before the request goes out and taken back if that fails at once. playersLock is
    // held throughout, so onFeedsOpen waits until the player's cookies are complete.
    openRequests[cookie] = OpenRequest{player.handle, idsOf({feeds.begin() + from, feeds.begin() + from + count})};
    if (zemta_feeds_open(feeds.data() + from, static_cast<uint32_t>(count), cookie) != 0) {
      openRequests.erase(cookie);
      std::vector<uint32_t> attachedNow;
      for (uint32_t id : player.attached)
        if (attachedBefore.count(id) == 0) attachedNow.push_back(id);
      detachFeeds(player, attachedNow);
      return ZEMTA_PLAYER_ERROR;
    }
    player.cookies.insert(cookie);
  }
  return ZEMTA_PLAYER_OK;
}

void requestClose(const std::vector<zemta_esg_object> &feeds) {
  for (size_t from = 0; from < feeds.size(); from += ZEMTA_FEEDS_MAX_PER_REQUEST) {
    const size_t count = std::min<size_t>(ZEMTA_FEEDS_MAX_PER_REQUEST, feeds.size() - from);
    zemta_feeds_close(feeds.data() + from, static_cast<uint32_t>(count), kCloseCookie);
  }
}

void forgetCookies(PlayerRecord &player) {
  for (uint32_t cookie : player.cookies) openRequests.erase(cookie);
  player.cookies.clear();
}

// Everything a started video player holds on the middleware goes; the
// delivery is handed back to be ended outside the lock.
std::unique_ptr<Delivery> stopLive(PlayerRecord &player) {
  if (player.delivery && player.delivery->fromFile) return std::move(player.delivery);
  forgetCookies(player);
  detachFeeds(player, std::vector<uint32_t>(player.attached.begin(), player.attached.end()));
  requestClose(player.feeds);
  // Moved out last, because detachFeeds needs the delivery's address to name the attachments.
  return std::move(player.delivery);
}

// At least one, so that live playback also works before a receiver has reported itself.
uint32_t tunerCount() { return std::max<uint32_t>(1, receiversOn); }

// No tuner is left for the multiplex when recordings hold every one and it
// is none of theirs. Under the lock.
bool tunerTaken(int32_t multiplex) {
  // With two receivers and recordings on multiplexes 5 and 9, multiplex 5 can still be shared but
  // 7 is refused; an unknown one (-1) is let through.
  return multiplex >= 0 && recordingMultiplexes.size() >= tunerCount() && recordingMultiplexes.count(multiplex) == 0;
}

int32_t multiplexOf(const std::vector<zemta_esg_object> &feeds) {
  for (const zemta_esg_object &feed : feeds) {
    int32_t multiplex = -1;
    if (zemta_attribute_get_int(&feed, ZEMTA_ATTRIBUTE_NUMBER, &multiplex) == 0) return multiplex;
  }
  return -1;
}

// ---- Feeds opened ahead of a start -------------------------------------------

bool playsLiveOn(int32_t multiplex) {
  return multiplex >= 0 && std::any_of(players.begin(), players.end(), [multiplex](const auto &entry) {
           const PlayerRecord &player = *entry.second;
           return player.started && !isTeletext(player) && player.delivery && !player.delivery->fromFile &&
                  player.multiplex == multiplex;
         });
}

// The feeds opened ahead close; their delivery is ended by the caller.
std::unique_ptr<Delivery> releaseAhead() {
  if (!ahead) return nullptr;
  std::unique_ptr<Delivery> delivery = stopLive(*ahead);
  ahead.reset();
  return delivery;
}

bool sameFeeds(const std::vector<zemta_esg_object> &a, const std::vector<zemta_esg_object> &b) {
  // The size test comes first, since this form of is_permutation reads as many elements from b as
  // a has. Order does not matter.
  return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin(), sameObject);
}

bool holdsFeed(const std::vector<zemta_esg_object> &feeds, const zemta_esg_object &feed) {
  return std::any_of(feeds.begin(), feeds.end(), [&feed](const zemta_esg_object &held) { return sameObject(held, feed); });
}

// The start takes the feeds opened ahead when it adds them all.
bool takesAhead(const PlayerRecord &player) {
  // A feed opened ahead that the player did not add would stay open with nobody to close it, hence
  // the demand for all. Extra feeds of the player are opened by the start.
  if (!ahead || !ahead->delivery || ahead->multiplex != player.multiplex) return false;
  return std::all_of(ahead->feeds.begin(), ahead->feeds.end(),
                     [&player](const zemta_esg_object &feed) { return holdsFeed(player.feeds, feed); });
}

// The player goes on with the same delivery and attachments, so that its
// packets follow those gathered without a gap or a repeat.
void takeOverAhead(PlayerRecord &player, std::unique_ptr<Delivery> *gathered) {
  player.attached = std::move(ahead->attached);
  player.cookies = std::move(ahead->cookies);
  // An answer still due would otherwise go to kAheadHandle and, with ahead gone, be lost;
  // openAnswered would then stay false.
  for (uint32_t cookie : player.cookies) {
    auto request = openRequests.find(cookie);
    if (request != openRequests.end()) request->second.handle = player.handle;
  }
  *gathered = std::move(ahead->delivery);
}

// The feeds of the start that were not opened ahead.
std::vector<zemta_esg_object> feedsBeyond(const std::vector<zemta_esg_object> &feeds,
                                          const std::vector<zemta_esg_object> &opened) {
  std::vector<zemta_esg_object> rest;
  for (const zemta_esg_object &feed : feeds)
    if (!holdsFeed(opened, feed)) rest.push_back(feed);
  return rest;
}

// The record looks like a started player with a delivery but no output or worker, so requestOpen
// and stopLive work on it unchanged. On failure the delivery goes to the caller, to be ended
// outside the lock.
int openAhead(const std::vector<zemta_esg_object> &feeds, std::unique_ptr<Delivery> *failed) {
  const int32_t multiplex = multiplexOf(feeds);
  // Only a multiplex that a player already receives will do, so opening ahead does not ask for one
  // that is not in use.
  if (fromRecording(feeds) || !playsLiveOn(multiplex) || tunerTaken(multiplex)) return ZEMTA_PLAYER_ERROR;
  auto record = std::make_unique<PlayerRecord>();
  record->handle = kAheadHandle;
  record->params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  record->feeds = feeds;
  record->multiplex = multiplex;
  record->started = true;
  record->delivery = newDelivery(kAheadRingPackets);
  record->delivery->keepLatest = true;
  record->delivery->deadline = Clock::time_point::max();
  if (requestOpen(*record, record->feeds) != ZEMTA_PLAYER_OK) {
    forgetCookies(*record);
    requestClose(record->feeds);
    *failed = std::move(record->delivery);
    return ZEMTA_PLAYER_ERROR;
  }
  ahead = std::move(record);
  return ZEMTA_PLAYER_OK;
}

// ---- Teletext ------------------------------------------------------------

}  // namespace

// The head of the catalogue's picture record, field for field and by name:
// its receiver calls release through an OvPic pointer, so the function's
// type must be the one it expects (hence outside the unnamed namespace).
struct OvPic {
  // Order and widths of the fields are the layout the receiver reads. Reserved fields are zero, as
  // onTeletextPicture value-initialises the box.
  uint32_t reserved0;
  void *reserved1;
  uint32_t *pixels;
  uint32_t reserved3;
  uint32_t width;
  uint32_t height;
  uint32_t reserved6;
  uint32_t reserved7;
  void (*release)(OvPic *picture);
};

namespace {

// A picture handed up over teleframe's picture record; the first release
// frees both.
struct PictureBox {
  // Must stay the first member: releasePicture gets a pointer to the head and casts it to the box,
  // which works only when both have the same address.
  OvPic head;
  pemu_teletext_picture_record *record;
};

void releasePicture(OvPic *picture) {
  auto *box = reinterpret_cast<PictureBox *>(picture);
  pemu_teletext_picture_record *record = box->record;
  delete box;
  if (record != nullptr && record->release != nullptr) record->release(record);
}

// Copies callback and user under the target's mutex and calls after dropping it, so a callback
// that changes the render data does not lock itself out. The pixels are not copied, so the record
// must live until the receiver calls release.
void onTeletextPicture(pemu_teletext_picture_record *record, void *user) {
  auto *target = static_cast<TeletextTarget *>(user);
  zemta_player_picture_callback callback = nullptr;
  void *callbackUser = nullptr;
  {
    std::lock_guard<std::mutex> hold(target->mutex);
    if (target->active) {
      callback = target->callback;
      callbackUser = target->user;
    }
  }
  if (callback == nullptr) {
    record->release(record);
    return;
  }
  auto *box = new PictureBox{};
  box->head.pixels = record->pixels;
  box->head.width = record->width;
  box->head.height = record->height;
  box->head.release = releasePicture;
  box->record = record;
  callback(&box->head, callbackUser);
}

// A video player has no target. Callback and user change together under the mutex, so a picture
// does not meet a new callback with the old user pointer.
void setTarget(PlayerRecord &player, bool active) {
  if (!player.target) return;
  std::lock_guard<std::mutex> hold(player.target->mutex);
  player.target->active = active;
  player.target->callback = player.params.picture;
  player.target->user = player.params.user;
}

std::vector<zemta_esg_object> teletextFeeds(const PlayerRecord &player) { return player.feeds; }

int startTeletext(PlayerRecord &player) {
  TeletextOps ops{};
  // Without teleframe's player the start still succeeds, with no feeds opened and no pictures.
  if (player.teletext == nullptr || !teletextOps(&ops)) return ZEMTA_PLAYER_OK;
  player.teletextOpened = teletextFeeds(player);
  if (requestOpen(player, player.teletextOpened) != ZEMTA_PLAYER_OK) {
    player.teletextOpened.clear();
    return ZEMTA_PLAYER_ERROR;
  }
  pemu_teletext_start_parameters start{};
  start.mode = PEMU_TELETEXT_PLAYER_MODE;
  start.feeds.count = static_cast<uint32_t>(player.teletextOpened.size());
  start.feeds.feeds = player.teletextOpened.data();
  start.render = onTeletextPicture;
  start.render_user = player.target.get();
  // Switched on before the start, since the first picture can come from teleframe's thread before
  // the call returns.
  setTarget(player, true);
  start.window = player.params.window;
  if (ops.start(player.teletext, &start) != 0) {
    setTarget(player, false);
    forgetCookies(player);
    requestClose(player.teletextOpened);
    player.teletextOpened.clear();
    return ZEMTA_PLAYER_ERROR;
  }
  return ZEMTA_PLAYER_OK;
}

void stopTeletext(PlayerRecord &player) {
  TeletextOps ops{};
  if (player.teletext == nullptr || !teletextOps(&ops)) return;
  // Comes first, so pictures that still arrive while teleframe stops are released at once and not
  // passed up.
  setTarget(player, false);
  pemu_teletext_feed_list list{static_cast<uint32_t>(player.teletextOpened.size()), player.teletextOpened.data()};
  ops.stop(player.teletext, &list);
  forgetCookies(player);
  requestClose(player.teletextOpened);
  player.teletextOpened.clear();
}

// A failure leaves teletext null and is not reported: the player is created all the same, and
// later calls skip teleframe.
void createTeletext(PlayerRecord &player) {
  TeletextOps ops{};
  if (!teletextOps(&ops)) return;
  player.target = std::make_unique<TeletextTarget>();
  player.teletextRecord = std::make_unique<pemu_teletext_player_record>();
  player.teletextRecord->words[PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD] = player.handle;
  if (ops.create(&player.teletext, player.teletextRecord.get()) != 0) player.teletext = nullptr;
}

void destroyTeletext(PlayerRecord &player) {
  TeletextOps ops{};
  if (player.teletext != nullptr && teletextOps(&ops) && ops.destroy != nullptr) ops.destroy(player.teletext);
  player.teletext = nullptr;
}

// ---- Middleware answers (MANAGER thread) -----------------------------------

// A refused open lets go of the feeds opened ahead, handed back to be
// ended outside the lock. Under the lock.
std::unique_ptr<Delivery> answerAhead(uint32_t status, uint32_t cookie, const std::vector<uint32_t> &feedIds) {
  if (!ahead) return nullptr;
  ahead->cookies.erase(cookie);
  if (status != 0) return releaseAhead();
  attachFeeds(*ahead, feedIds);
  std::lock_guard<std::mutex> holdDelivery(ahead->delivery->mutex);
  // Kept for the start that takes this delivery over: with packets already seen, its worker can
  // then announce STARTED without waiting for an answer.
  ahead->delivery->openAnswered = true;
  return nullptr;
}

// The player whose start failed, to report; 0 for none. Under the lock.
zemta_player_handle answerPlayer(uint32_t status, uint32_t cookie, const OpenRequest &asked) {
  auto found = players.find(asked.handle);
  if (found == players.end() || !found->second->started) return 0;
  PlayerRecord &player = *found->second;
  if (status != 0) {
    player.cookies.erase(cookie);
    if (isTeletext(player)) return player.handle;
    if (!player.delivery) return 0;
    // One failure per start: the worker's first-packet limit stays quiet.
    std::lock_guard<std::mutex> holdDelivery(player.delivery->mutex);
    if (player.delivery->announced || player.delivery->failed) return 0;
    // The player stays started after this. The event tells the client, and feeds and worker go
    // when the playback is stopped or ended.
    player.delivery->failed = true;
    return player.handle;
  }
  if (player.delivery) {
    attachFeeds(player, asked.feedIds);
    std::lock_guard<std::mutex> holdDelivery(player.delivery->mutex);
    player.delivery->openAnswered = true;
    // Wakes a worker whose packets came before the answer.
    player.delivery->wake.notify_one();
  }
  return 0;
}

void onFeedsOpen(const zemta_event *event, void *) {
  const uint32_t status = eventWord(event, 0);
  const uint32_t cookie = eventWord(event, 1);
  if (!isOurCookie(cookie)) return;
  zemta_player_handle refused = 0;
  std::unique_ptr<Delivery> refusedAhead;
  {
    std::lock_guard<std::mutex> hold(playersLock);
    auto request = openRequests.find(cookie);
    if (request == openRequests.end()) return;
    const OpenRequest asked = request->second;
    openRequests.erase(request);
    if (asked.handle == kAheadHandle) {
      refusedAhead = answerAhead(status, cookie, asked.feedIds);
    } else {
      refused = answerPlayer(status, cookie, asked);
    }
  }
  endDelivery(std::move(refusedAhead));
  if (refused != 0) sendStateEvent(ZEMTA_PLAYER_EVENT_FAILED, refused, 1);
}

// Playback that the middleware ended: the player stops and says so.
void endByItself(const std::function<bool(const PlayerRecord &)> &ended) {
  // Collects under the lock and acts after it, as ending joins workers and clients may call back
  // on CLOSED. The predicate runs under playersLock and must not take it.
  std::vector<std::unique_ptr<Delivery>> gone;
  std::vector<zemta_player_handle> handles;
  {
    std::lock_guard<std::mutex> hold(playersLock);
    // No client was told of feeds opened ahead, so they go without a CLOSED event.
    if (ahead && ended(*ahead)) gone.push_back(releaseAhead());
    for (auto &entry : players) {
      PlayerRecord &player = *entry.second;
      if (!player.started || isTeletext(player) || !ended(player)) continue;
      player.started = false;
      gone.push_back(stopLive(player));
      handles.push_back(player.handle);
    }
  }
  // Ended before the events go out, so a client told of CLOSED finds the output closed already.
  for (auto &delivery : gone) endDelivery(std::move(delivery));
  for (zemta_player_handle handle : handles) sendStateEvent(ZEMTA_PLAYER_EVENT_CLOSED, handle, 0);
}

void onFeedsClosed(const zemta_event *event, void *) {
  const uint32_t cookie = eventWord(event, 1);
  if (!isOurCookie(cookie)) return;
  endByItself([cookie](const PlayerRecord &player) { return player.cookies.count(cookie) == 1; });
}

void onReceiverOff(const zemta_event *, void *) {
  {
    std::lock_guard<std::mutex> hold(playersLock);
    // The test keeps the unsigned count from wrapping to 4294967295 when more receivers go off
    // than came on.
    if (receiversOn > 0) --receiversOn;
  }
  endByItself([](const PlayerRecord &player) { return !player.delivery || !player.delivery->fromFile; });
}

void onReceiverOn(const zemta_event *, void *) {
  std::lock_guard<std::mutex> hold(playersLock);
  ++receiversOn;
}

// zemta_player_init adds and zemta_player_deinit removes from this one table, so the two stay in
// step.
const struct {
  uint32_t id;
  zemta_callback callback;
} kCallbacks[] = {{ZEMTA_EVENT_FEEDS_OPEN, onFeedsOpen},
                  {ZEMTA_EVENT_FEEDS_CLOSED, onFeedsClosed},
                  {ZEMTA_EVENT_RECEIVER_OFF, onReceiverOff},
                  {ZEMTA_EVENT_RECEIVER_ON, onReceiverOn}};

// Runs the change on the player's record under the lock.
template <typename Change>
int withPlayer(zemta_player_handle handle, Change change) {
  // The change runs with playersLock held, so it must not send events, end a delivery or call a
  // public function of this layer. Changes that stop playback move the delivery out through a
  // captured reference instead.
  std::lock_guard<std::mutex> hold(playersLock);
  auto found = players.find(handle);
  if (found == players.end()) return ZEMTA_PLAYER_UNKNOWN_HANDLE;
  return change(*found->second);
}

bool playsFile(const PlayerRecord &player) { return player.started && player.delivery && player.delivery->fromFile; }

// Tells the output which of the file's streams the feeds now name.
bool chooseTracks(PlayerRecord &player, const std::vector<zemta_esg_object> &feeds) {
  FileChoice choice;
  // A running output plays one file, so a feed of another recording is refused and the tracks stay
  // as they were. No feeds at all is allowed and passes an empty PID list.
  if (!feeds.empty() && (!resolveFile(feeds, &choice) || !sameFile(choice, *player.delivery))) return false;
  if (player.delivery->ops->tracks != nullptr)
    player.delivery->ops->tracks(player.delivery->output, choice.pids.data(), static_cast<uint32_t>(choice.pids.size()));
  return true;
}

// Stops the player's playback; the delivery is ended by the caller.
std::unique_ptr<Delivery> stopPlayer(PlayerRecord &player) {
  // A player that is not started gives null and keeps its position and paused flag.
  if (!player.started) return nullptr;
  player.started = false;
  player.paused = false;
  player.position = 0;
  if (isTeletext(player)) {
    stopTeletext(player);
    return nullptr;
  }
  return stopLive(player);
}

}  // namespace

void zemta_player_output_set(const zemta_player_output_ops *ops) {
  std::lock_guard<std::mutex> hold(playersLock);
  outputOps = ops;
}

void zemta_player_output_report(zemta_player_handle handle, void *output, uint32_t event) {
  {
    std::lock_guard<std::mutex> hold(playersLock);
    auto found = players.find(handle);
    if (found == players.end()) return;
    PlayerRecord &player = *found->second;
    // A late report from an output that was stopped, or replaced by a new start, does not match
    // and is dropped.
    if (!player.started || !player.delivery || player.delivery->output != output) return;
    if (event == ZEMTA_PLAYER_EVENT_STARTED || event == ZEMTA_PLAYER_EVENT_FAILED) {
      Delivery &delivery = *player.delivery;
      std::lock_guard<std::mutex> holdDelivery(delivery.mutex);
      if (delivery.announced || delivery.failed) return;
      delivery.announced = event == ZEMTA_PLAYER_EVENT_STARTED;
      delivery.failed = event == ZEMTA_PLAYER_EVENT_FAILED;
      delivery.deadline = Clock::time_point::max();
      delivery.wake.notify_one();
    } else if (event != ZEMTA_PLAYER_EVENT_END_OF_MEDIA) {
      return;
    }
  }
  // The end of media is no outcome of a start, so it passes the announced and failed flags by and
  // goes out in a record of its own, without a status.
  if (event == ZEMTA_PLAYER_EVENT_END_OF_MEDIA) {
    zemta_player_end_of_media_event ended{event, handle};
    pemu_manager_dispatch_client_event(&ended, sizeof ended);
  } else {
    sendStateEvent(event, handle, event == ZEMTA_PLAYER_EVENT_FAILED ? 1 : 0);
  }
}

void zemta_player_recordings_hold(const int32_t *multiplexes, uint32_t count) {
  {
    std::lock_guard<std::mutex> hold(playersLock);
    // The call gives the full set, not a change to it; a null pointer or a count of 0 clears it.
    recordingMultiplexes.clear();
    for (uint32_t i = 0; multiplexes != nullptr && i < count; ++i)
      if (multiplexes[i] >= 0) recordingMultiplexes.insert(multiplexes[i]);
  }
  // The lock is dropped before this because endByItself takes it again; tunerTaken then reads the
  // set as it is at that moment.
  endByItself([](const PlayerRecord &player) { return player.delivery && !player.delivery->fromFile &&
                                                      tunerTaken(player.multiplex); });
}

int zemta_player_init(void) {
  {
    std::lock_guard<std::mutex> hold(playersLock);
    if (initialised) return ZEMTA_PLAYER_OK;
    initialised = true;
    // Each start of the middleware announces its receivers anew.
    receiversOn = 0;
    recordingMultiplexes.clear();
  }
  for (const auto &entry : kCallbacks) zemta_callback_add(nullptr, entry.id, entry.callback, nullptr);
  return ZEMTA_PLAYER_OK;
}

// Takes the players apart under the lock, then removes callbacks, ends deliveries and releases
// outputs outside it. The second call in a row finds nothing to do and succeeds.
int zemta_player_deinit(void) {
  std::vector<std::unique_ptr<Delivery>> gone;
  const zemta_player_output_ops *released = nullptr;
  {
    std::lock_guard<std::mutex> hold(playersLock);
    if (!initialised) return ZEMTA_PLAYER_OK;
    initialised = false;
    gone.push_back(releaseAhead());
    for (auto &entry : players) {
      gone.push_back(stopPlayer(*entry.second));
      destroyTeletext(*entry.second);
    }
    players.clear();
    openRequests.clear();
    released = outputOps;
  }
  for (const auto &entry : kCallbacks) zemta_callback_remove(nullptr, entry.id, entry.callback);
  // Done before release(nullptr) below, so that no worker still writes to an output when its
  // handles are let go.
  for (auto &delivery : gone) endDelivery(std::move(delivery));
  // Outside the lock: the outputs' threads may be waiting for it. The
  // choice of output may have changed since the handles were made.
  for (const zemta_player_output_ops *ops : {released, zemta_player_mpv_output()})
    if (ops != nullptr && ops->release != nullptr) ops->release(nullptr);
  return ZEMTA_PLAYER_OK;
}

int zemta_player_release_window(void *window) {
  if (window == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  const zemta_player_output_ops *chosen = nullptr;
  {
    std::lock_guard<std::mutex> hold(playersLock);
    if (!initialised) return ZEMTA_PLAYER_NOT_INITIALISED;
    chosen = outputOps;
  }
  // Outside the lock, as at deinit; the choice may have changed since the
  // window's handle was made.
  const zemta_player_output_ops *mpv = zemta_player_mpv_output();
  // The test against mpv keeps its release from being called twice for one window.
  if (chosen != nullptr && chosen != mpv && chosen->release != nullptr) chosen->release(window);
  if (mpv->release != nullptr) mpv->release(window);
  return ZEMTA_PLAYER_OK;
}

int zemta_player_create(zemta_player_handle *handle, const zemta_player_params *params, void *listener) {
  if (handle == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  *handle = 0;
  if (!validParams(params)) return ZEMTA_PLAYER_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(playersLock);
  if (!initialised) return ZEMTA_PLAYER_NOT_INITIALISED;
  // Handles are not reused and 0 is kept for feeds opened ahead, so creation stops when the
  // numbers run out instead of wrapping.
  if (lastHandle == UINT32_MAX) return ZEMTA_PLAYER_ERROR;
  auto record = std::make_unique<PlayerRecord>();
  record->params = *params;
  if (params->kind != ZEMTA_PLAYER_KIND_TELETEXT) {
    record->params.picture = nullptr;
    record->params.user = nullptr;
  }
  record->listener = listener;
  record->handle = ++lastHandle;
  if (params->kind == ZEMTA_PLAYER_KIND_TELETEXT) createTeletext(*record);
  *handle = record->handle;
  players.emplace(*handle, std::move(record));
  return ZEMTA_PLAYER_OK;
}

int zemta_player_destroy(zemta_player_handle handle) {
  std::unique_ptr<PlayerRecord> record;
  std::unique_ptr<Delivery> delivery;
  {
    std::lock_guard<std::mutex> hold(playersLock);
    auto found = players.find(handle);
    if (found == players.end()) return ZEMTA_PLAYER_UNKNOWN_HANDLE;
    // Taken out of the map first, so no later call finds the player. The record itself lives to
    // the end of the function, past destroyTeletext and endDelivery.
    record = std::move(found->second);
    players.erase(found);
    delivery = stopPlayer(*record);
    destroyTeletext(*record);
  }
  endDelivery(std::move(delivery));
  return ZEMTA_PLAYER_OK;
}

int zemta_player_feed_add(zemta_player_handle handle, const zemta_esg_object *feed) {
  if (feed == nullptr || feed->type != ZEMTA_OBJECT_FEED) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [feed](PlayerRecord &player) {
    for (const zemta_esg_object &held : player.feeds)
      if (sameObject(held, *feed)) return ZEMTA_PLAYER_ERROR;
    if (playsFile(player)) {
      std::vector<zemta_esg_object> wanted = player.feeds;
      wanted.push_back(*feed);
      if (!chooseTracks(player, wanted)) return ZEMTA_PLAYER_ERROR;
    } else if (player.started && !isTeletext(player) && requestOpen(player, {*feed}) != ZEMTA_PLAYER_OK) {
      return ZEMTA_PLAYER_ERROR;
    }
    // Added last, so a refusal leaves the list as it was. For a live player the attachment comes
    // with the answer to the open, because attachFeeds passes over a feed not in the list yet.
    player.feeds.push_back(*feed);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_feed_remove(zemta_player_handle handle, const zemta_esg_object *feed) {
  if (feed == nullptr || feed->type != ZEMTA_OBJECT_FEED) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [feed](PlayerRecord &player) {
    auto held = std::find_if(player.feeds.begin(), player.feeds.end(),
                             [feed](const zemta_esg_object &each) { return sameObject(each, *feed); });
    if (held == player.feeds.end()) return ZEMTA_PLAYER_ERROR;
    // Erased before the output is told, so that chooseTracks gets the remaining feeds. The removal
    // stands whatever it returns.
    player.feeds.erase(held);
    if (playsFile(player)) {
      chooseTracks(player, player.feeds);
    } else if (player.started && !isTeletext(player)) {
      detachFeeds(player, {feed->id});
      requestClose({*feed});
    }
    return ZEMTA_PLAYER_OK;
  });
}

// Three ways to play: teletext through teleframe, a recording from its file, live feeds through a
// ring. Deliveries that are no longer wanted are collected and ended after the lock is dropped. A
// player already started gives success and is left alone.
int zemta_player_start(zemta_player_handle handle, uint32_t timeshift) {
  std::unique_ptr<Delivery> failed;
  std::unique_ptr<Delivery> released;
  int result = withPlayer(handle, [timeshift, &failed, &released](PlayerRecord &player) {
    if (player.started) return ZEMTA_PLAYER_OK;
    player.timeshift = timeshift != 0;
    player.paused = false;
    if (isTeletext(player)) {
      if (startTeletext(player) != ZEMTA_PLAYER_OK) return ZEMTA_PLAYER_ERROR;
      player.started = true;
      return ZEMTA_PLAYER_OK;
    }
    if (fromRecording(player.feeds)) {
      // File playback cannot take over live feeds, so those opened ahead are let go, even if this
      // start then fails.
      released = releaseAhead();
      FileChoice choice;
      if (!resolveFile(player.feeds, &choice)) return ZEMTA_PLAYER_ERROR;
      player.delivery = beginFilePlayback(player, choice);
      if (!player.delivery) return ZEMTA_PLAYER_ERROR;
      player.started = true;
      return ZEMTA_PLAYER_OK;
    }
    player.multiplex = multiplexOf(player.feeds);
    // After this line ahead is either null or fit to be taken over by this player, which takenOver
    // below relies on. It runs before the refusal for want of a tuner, so that a refused start
    // lets go of them too.
    if (tunerTaken(player.multiplex) || !takesAhead(player)) released = releaseAhead();
    if (tunerTaken(player.multiplex)) return ZEMTA_PLAYER_ERROR;
    std::unique_ptr<Delivery> gathered;
    std::vector<zemta_esg_object> toOpen = player.feeds;
    const bool takenOver = ahead != nullptr;
    if (takenOver) {
      toOpen = feedsBeyond(player.feeds, ahead->feeds);
      takeOverAhead(player, &gathered);
      // Attachments, cookies and delivery now belong to the player, so the record is dropped
      // without closing anything.
      ahead.reset();
    }
    // Set before requestOpen, because attachFeeds does nothing for a player without a delivery.
    player.delivery = beginDelivery(player, &gathered);
    if (!player.delivery) {
      // What was taken over closes with the player's feeds.
      player.delivery = std::move(gathered);
      if (player.delivery) failed = stopLive(player);
      return ZEMTA_PLAYER_ERROR;
    }
    player.started = true;
    if (requestOpen(player, toOpen) != ZEMTA_PLAYER_OK) {
      player.started = false;
      // Closes all of the player's feeds, those taken over included, and leaves the running worker
      // to be joined after the lock is dropped.
      failed = stopLive(player);
      return ZEMTA_PLAYER_ERROR;
    }
    // The feeds taken over were attached before the output was there.
    if (takenOver) tellTracks(player);
    return ZEMTA_PLAYER_OK;
  });
  endDelivery(std::move(failed));
  endDelivery(std::move(released));
  return result;
}

// Holds one set at a time: another set replaces the old one, and an empty one only lets it go. If
// the new set cannot be opened, nothing stays opened ahead and a later start opens its feeds
// itself.
int zemta_player_prepare(const zemta_esg_object *feeds, uint32_t count) {
  if (count > 0 && feeds == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  const std::vector<zemta_esg_object> wanted(feeds, feeds + count);
  std::unique_ptr<Delivery> released;
  std::unique_ptr<Delivery> failed;
  int result = ZEMTA_PLAYER_OK;
  {
    std::lock_guard<std::mutex> hold(playersLock);
    if (!initialised) return ZEMTA_PLAYER_NOT_INITIALISED;
    // The same feeds again (a zap back within the delay) stay open.
    if (ahead && sameFeeds(ahead->feeds, wanted)) return ZEMTA_PLAYER_OK;
    released = releaseAhead();
    if (!wanted.empty()) result = openAhead(wanted, &failed);
  }
  endDelivery(std::move(released));
  endDelivery(std::move(failed));
  return result;
}

// Either pointer may be null. Both figures are 0 with nothing opened ahead; packets is what the
// ring holds now, at most 16384.
void zemta_player_prepared_get(uint32_t *feeds, uint32_t *packets) {
  std::lock_guard<std::mutex> hold(playersLock);
  uint32_t attached = 0, gathered = 0;
  if (ahead) {
    attached = static_cast<uint32_t>(ahead->attached.size());
    std::lock_guard<std::mutex> holdDelivery(ahead->delivery->mutex);
    gathered = static_cast<uint32_t>(ahead->delivery->count);
  }
  if (feeds != nullptr) *feeds = attached;
  if (packets != nullptr) *packets = gathered;
}

int zemta_player_stop(zemta_player_handle handle) {
  std::unique_ptr<Delivery> delivery;
  const int result = withPlayer(handle, [&delivery](PlayerRecord &player) {
    delivery = stopPlayer(player);
    return ZEMTA_PLAYER_OK;
  });
  endDelivery(std::move(delivery));
  return result;
}

int zemta_player_pause(zemta_player_handle handle, uint32_t paused) {
  return withPlayer(handle, [paused](PlayerRecord &player) {
    // Kept also while nothing plays, but zemta_player_start clears it, so a pause does not carry
    // over into the next playback. For live feeds the worker goes on writing; holding the picture
    // is left to the output.
    player.paused = paused != 0;
    if (player.delivery) player.delivery->ops->pause(player.delivery->output, paused != 0);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_seek(zemta_player_handle handle, uint32_t seconds) {
  return withPlayer(handle, [seconds](PlayerRecord &player) {
    if (playsFile(player)) {
      if (player.delivery->ops->seek(player.delivery->output, seconds) != 0) return ZEMTA_PLAYER_ERROR;
      return ZEMTA_PLAYER_OK;
    }
    // Without file playback the number is only kept, as an offset for zemta_player_get_position: a
    // seek to 30 and 12 seconds played give 42.
    player.position = seconds;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_get_position(zemta_player_handle handle, uint32_t *seconds) {
  if (seconds == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [seconds](PlayerRecord &player) {
    uint32_t played = 0;
    if (player.delivery && player.delivery->ops->position(player.delivery->output, &played) != 0) played = 0;
    *seconds = playsFile(player) ? played : player.position + played;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_get_duration(zemta_player_handle handle, uint32_t *seconds) {
  if (seconds == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [seconds](PlayerRecord &player) {
    *seconds = 0;
    // Live services have no duration; a file being written lasts as long
    // as it has been written.
    if (!playsFile(player)) return ZEMTA_PLAYER_OK;
    Delivery &delivery = *player.delivery;
    bool growing = false;
    {
      // watchGrowth changes growing under this mutex, which is dropped again before the output is
      // asked for its duration.
      std::lock_guard<std::mutex> hold(delivery.mutex);
      growing = delivery.growing;
    }
    // While the file grows the system clock gives the length: begun at second 1000 and asked at
    // 1600, it is 600.
    if (growing) {
      *seconds = secondsSince(delivery.fileStart);
    } else if (delivery.ops->duration(delivery.output, seconds) != 0) {
      *seconds = 0;
    }
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_volume_set(zemta_player_handle handle, uint32_t level) {
  return withPlayer(handle, [level](PlayerRecord &player) {
    // A level above the maximum is lowered to it, not refused. It is kept, so the next output
    // opened gets it as well.
    player.volume = std::min(level, ZEMTA_PLAYER_MAX_VOLUME);
    if (player.delivery) player.delivery->ops->volume(player.delivery->output, player.volume);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_video_set(zemta_player_handle handle, uint32_t shown) {
  return withPlayer(handle, [shown](PlayerRecord &player) {
    // Comparing with shown != 0 makes 1 and 5 the same, and an unchanged state does not reach the
    // output.
    if (player.videoShown == (shown != 0)) return ZEMTA_PLAYER_OK;
    player.videoShown = shown != 0;
    if (player.delivery && player.delivery->ops->video != nullptr)
      player.delivery->ops->video(player.delivery->output, shown != 0);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_size_set(zemta_player_handle handle, uint32_t width, uint32_t height) {
  return withPlayer(handle, [width, height](PlayerRecord &player) {
    player.width = width;
    player.height = height;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_render_data_set(zemta_player_handle handle, const zemta_player_params *params) {
  if (!validParams(params)) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [params](PlayerRecord &player) {
    // The kind is not taken over: a player keeps the one it was created with. The window counts
    // from the next start, while setTarget makes a new picture callback count at once.
    player.params.window = params->window;
    player.params.picture = params->picture;
    player.params.user = params->user;
    setTarget(player, player.started);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_teletext_set_page(zemta_player_handle handle, uint32_t page, uint32_t subpage) {
  if (page < 100 || page > 899) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [page, subpage](PlayerRecord &player) {
    TeletextOps ops{};
    // Without teleframe's player or its set_page the page is still recorded; when teleframe
    // refuses it, the record keeps the old one.
    if (player.teletext != nullptr && teletextOps(&ops) && ops.set_page != nullptr &&
        ops.set_page(player.teletext, 0, page, subpage) != 0)
      return ZEMTA_PLAYER_ERROR;
    player.page = page;
    player.subpage = subpage;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_teletext_change_page(zemta_player_handle handle, uint32_t command) {
  if (command > ZEMTA_PLAYER_SUBPAGE_PREVIOUS) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [command](PlayerRecord &player) {
    TeletextOps ops{};
    if (player.teletext != nullptr && teletextOps(&ops) && ops.change_page != nullptr &&
        ops.change_page(player.teletext, 0, command) != 0)
      return ZEMTA_PLAYER_ERROR;
    // Follows the move in the record by number alone, without knowing which pages are on air: 899
    // is followed by 100, and 100 is preceded by 899.
    switch (command) {
      case ZEMTA_PLAYER_PAGE_NEXT:
        player.page = player.page >= 899 ? 100 : player.page + 1;
        player.subpage = 0;
        break;
      case ZEMTA_PLAYER_PAGE_PREVIOUS:
        player.page = player.page <= 100 ? 899 : player.page - 1;
        player.subpage = 0;
        break;
      case ZEMTA_PLAYER_SUBPAGE_NEXT:
        player.subpage = player.subpage + 1;
        break;
      default:
        // Stops at 0, where the unsigned number would wrap.
        player.subpage = player.subpage > 0 ? player.subpage - 1 : 0;
        break;
    }
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_state_get(zemta_player_handle handle, zemta_player_state *state) {
  if (state == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [state](PlayerRecord &player) {
    state->params = player.params;
    state->listener = player.listener;
    state->feed_count = static_cast<uint32_t>(player.feeds.size());
    state->started = player.started;
    state->timeshift = player.timeshift;
    state->paused = player.paused;
    state->position = player.position;
    state->volume = player.volume;
    state->width = player.width;
    state->height = player.height;
    state->page = player.page;
    state->subpage = player.subpage;
    state->attached_count = static_cast<uint32_t>(player.attached.size());
    state->teletext = player.teletext != nullptr;
    if (player.delivery) {
      // onPacket raises dropped under this mutex, so it is read under it; the record's own fields
      // need only playersLock.
      std::lock_guard<std::mutex> hold(player.delivery->mutex);
      state->dropped = static_cast<uint32_t>(player.delivery->dropped);
    }
    return ZEMTA_PLAYER_OK;
  });
}
