// The broadcast plug-in's player for live services, programmes and
// recordings over the player layer.
#include "broadcast_player.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "broadcast_plugin_impl.h"
#include "broadcast_recorder.h"
#include "broadcast_recording.h"
#include "program_impl.h"
#include "service_impl.h"
#include "terracast/zemta_player.h"
#include "vimbal/canvas.h"
#include "vimbal/option_group.h"
#include "vimbal/program.h"
#include "vimbal/service.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_runtime.h"

namespace {

const char *const kParentalControlId = "vimbal.option.parentalcontrol.id";
const char *const kParentalEnabledId = "vimbal.option.parentalcontrol.enabled.id";
// Both are kept as text in the engine's properties: the level as a decimal number, the mute as
// "true", where any other text counts as not muted.
const char *const kVolumeProperty = "system.player_volume";
const char *const kMuteProperty = "system.player_mute";

// Values of ZEMTA_ATTRIBUTE_FEED_TYPE. Live items and recordings use different numbers for their
// sound and subtitles, so code that serves both asks for both kinds.
enum FeedKind {
  kAudio = 1,
  kVideo = 2,
  kSubtitles = 3,
  kVideoSecond = 6,
  kRecordingAudio = 7,
  kRecordingSubtitles = 8,
  kTeletextSubtitles = 12,
  kOtherSubtitles = 13
};

// Guards both registries, the registered flags and the one feeds-changed
// registration.
std::mutex registryLock;
// Keyed by player handle. A listener stays here until its player is destroyed, so it can still be
// told of a block or an end after stop() has taken the player out of playerRegistry.
std::map<uint32_t, PlayerListener *> listenerRegistry;
std::map<uint32_t, BroadcastPlayer *> playerRegistry;
// True while onFeedsChanged is registered with the library. One registration serves all players;
// each player's own registered flag tells whether it still needs it.
bool feedsCallbackRegistered = false;
// Every player made, whether started or not, so that an item that goes
// can take itself out of them first. Held while such a player stops.
std::mutex contentLock;
std::set<BroadcastPlayer *> allPlayers;
uint8_t sharedVolume = 0;
bool sharedMute = false;

// Marks an empty feed slot. isSet() looks at the type alone, so a real feed must have a type other
// than 0.
const zemta_esg_object kNoFeed{0, 0, nullptr};

bool isSet(const zemta_esg_object &feed) { return feed.type != 0; }

// Gives an empty list for a null item or a recording, since neither cast succeeds; recordings are
// handled in itemFeeds().
std::vector<zemta_esg_object> liveFeeds(AvContent *item) {
  if (auto *service = dynamic_cast<ServiceImpl *>(item)) return service->getFeeds();
  if (auto *program = dynamic_cast<ProgramImpl *>(item)) return program->getFeeds();
  return {};
}

// Each write saves the engine's database: a channel change writes nothing
// that is already stored.
void storeProperty(const char *key, const std::string &value) {
  Vimbal *engine = Vimbal::getInstance();
  if (engine->getProperty(key) != value) engine->setProperty(key, value);
}

// Reads a stored level as 0 to 100. Text that does not begin with a number, such as a property
// that is empty, gives 100, and so does "250"; "35" gives 35.
unsigned int decimalProperty(const std::string &text) {
  char *end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str()) return 100;
  return value > 100 ? 100 : static_cast<unsigned int>(value);
}

}  // namespace

// ---- Listeners ---------------------------------------------------------------

void BroadcastPlayer::PlayerPluginListener::notifyProgramStarted(Plugin *, Service *service, Program *program) {
  player->checkProgramBlocked(service, program);
}

void BroadcastPlayer::PlayerPluginListener::notifyCurrentProgram(Plugin *, Service *service, Program *program) {
  player->checkProgramBlocked(service, program);
}

void BroadcastPlayer::PlayerPluginListener::notifyProgramEnded(Plugin *, Service *service, Program *) {
  // The end of a programme is judged by the one that follows it, so the ended programme itself is
  // not passed on.
  player->checkProgramUnblocked(service);
}

void BroadcastPlayer::PlayerOptionListener::optionChanged(Option *option) { player->parentalControlChanged(option); }

// ---- Construction ------------------------------------------------------------

BroadcastPlayer::BroadcastPlayer(BroadcastPluginImpl *plugin, AvContent *item, void *window,
                                 PlayerListener *listener, bool subtitlesEnabled, bool secondary)
    : plugin(plugin),
      handle(0),
      window(window),
      audioFeed(kNoFeed),
      subtitleFeed(kNoFeed),
      videoFeed(kNoFeed),
      secondary(secondary),
      lastPosition(0),
      lastBufferEnd(0),
      itemDuration(0),
      volume(0),
      bufferMargin(4),
      subtitlesEnabled(subtitlesEnabled),
      started(false),
      blocked(false),
      parentalControlOption(nullptr),
      registered(false),
      pluginListener(nullptr),
      optionListener(nullptr) {
  content = item;
  {
    // Entered even without an item, matching the destructor, which takes every player out again.
    std::lock_guard<std::mutex> hold(contentLock);
    allPlayers.insert(this);
  }
  // Without an item there is no layer player and there are no listeners: the handle stays 0,
  // start() refuses, and the destructor skips the listener cleanup because pluginListener is null.
  if (item == nullptr) return;
  pluginListener = new PlayerPluginListener(this);
  plugin->addListener(pluginListener);
  optionListener = new PlayerOptionListener(this);
  listenToParentalControl();
  zemta_player_params params{ZEMTA_PLAYER_KIND_VIDEO, window, nullptr, nullptr};
  // Handles are numbered from 1, so 0 stands for a player that could not be created.
  if (zemta_player_create(&handle, &params, listener) != 0) handle = 0;
  // A recording's length may still be growing, so itemDuration stays 0 for it and getDuration()
  // works it out on each call.
  if (item->getAvType() != AvContent::AV_TYPE_RECORDING) itemDuration = item->getDuration();
  if (listener != nullptr && handle != 0) {
    std::lock_guard<std::mutex> hold(registryLock);
    listenerRegistry[handle] = listener;
  }
  // A secondary player is silenced directly in the layer. Going through setMute() or setVolume()
  // would overwrite the stored settings that the main player uses.
  if (secondary) {
    zemta_player_volume_set(handle, 0);
  } else {
    applyStoredVolume();
  }
  if (handle != 0) {
    std::lock_guard<std::mutex> hold(registryLock);
    playerRegistry[handle] = this;
  }
}

// Adds optionListener to the parental control option of each group that has one. listenedOptions
// remembers them all for the destructor, while parentalControlOption ends up as the last one
// found, the one parentalControlChanged() reads.
void BroadcastPlayer::listenToParentalControl() {
  Vimbal *engine = Vimbal::getInstance();
  std::vector<OptionGroup *> *groups = engine != nullptr ? engine->getOptions() : nullptr;
  if (groups == nullptr) return;
  for (OptionGroup *group : *groups) {
    Option *found = group != nullptr ? group->getOption(kParentalControlId) : nullptr;
    if (found == nullptr) continue;
    found->addOptionListener(optionListener);
    listenedOptions.push_back(found);
    parentalControlOption = found;
  }
}

// The engine's stored mute and volume become this player's.
void BroadcastPlayer::applyStoredVolume() {
  Vimbal *engine = Vimbal::getInstance();
  // Mute comes first because setVolume() checks it: with mute on and "40" stored, the layer is
  // sent 0 and the 40 is only remembered, ready for the next setMute(false).
  setMute(engine->getProperty(kMuteProperty) == "true");
  sharedVolume = static_cast<uint8_t>(decimalProperty(engine->getProperty(kVolumeProperty)));
  setVolume(sharedVolume);
}

BroadcastPlayer::~BroadcastPlayer() {
  {
    // Leaving the set first means releaseContent() can no longer pick this player. If it is
    // already working on it, the lock makes the destructor wait until it has finished.
    std::lock_guard<std::mutex> hold(contentLock);
    allPlayers.erase(this);
  }
  // Stops while the handle, the plug-in pointer and the registries are still valid, because stop()
  // uses all of them.
  stop();
  if (plugin != nullptr) plugin->forgetPlayer(this);
  // Non-null only when the constructor was given an item, and then optionListener exists too. Both
  // are removed from their sources before they are deleted, so no notification reaches a freed
  // listener.
  if (pluginListener != nullptr) {
    // The listener goes from every option it was added to, not only the last.
    for (Option *option : listenedOptions) option->removeOptionListener(optionListener);
    listenedOptions.clear();
    plugin->removeListener(pluginListener);
    delete pluginListener;
    delete optionListener;
    pluginListener = nullptr;
    optionListener = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(registryLock);
    // stop() leaves the listener entry in place, so it has to go here, before the handle is
    // destroyed.
    listenerRegistry.erase(handle);
    auto found = playerRegistry.find(handle);
    if (found != playerRegistry.end() && found->second == this) playerRegistry.erase(found);
  }
  if (handle != 0) zemta_player_destroy(handle);
  // A small picture's window is made for its player alone and destroyed
  // right after it. mpv drawing into a destroyed window is an X error,
  // which ends the process once another output has put Xlib's default
  // handler back: the window's handle goes first.
  if (secondary && window != nullptr) zemta_player_release_window(window);
}

// ---- Feeds ---------------------------------------------------------------------

int BroadcastPlayer::feedKind(const zemta_esg_object &feed) {
  // Gives -1 when the attribute cannot be read; no FeedKind has that value, so such a feed is
  // never selected.
  int32_t kind = -1;
  if (zemta_attribute_get_int(&feed, ZEMTA_ATTRIBUTE_FEED_TYPE, &kind) != 0) return -1;
  return kind;
}

// Picks a feed of the given kind in three grades: an exact language match, then the bibliographic
// form of the code, then the first feed of the kind. For "deu", whose bibliographic form is "ger",
// the feeds "eng" and "ger" give "ger", while "eng" and "fra" give "eng". An empty language takes
// the first feed of the kind. The result is unset only when no feed has that kind.
zemta_esg_object BroadcastPlayer::selectFeed(BroadcastPluginImpl *plugin, const std::vector<zemta_esg_object> &feeds,
                                             const std::string &language, int kind) {
  zemta_esg_object fallback = kNoFeed;
  const std::string bibliographic = language.empty() ? "" : Vimbal::getIso6392bFromIso6392t(language);
  zemta_esg_object byBibliographic = kNoFeed;
  for (const zemta_esg_object &feed : feeds) {
    if (feedKind(feed) != kind) continue;
    if (!isSet(fallback)) fallback = feed;
    if (language.empty()) break;
    const std::string code = plugin->getAttributeString(&feed, ZEMTA_ATTRIBUTE_LANGUAGE);
    // An exact match ends the search at once, even after a bibliographic match has been noted, so
    // the order of the feeds does not decide between the two forms.
    if (code == language) return feed;
    if (!isSet(byBibliographic) && !bibliographic.empty() && code == bibliographic) byBibliographic = feed;
  }
  return isSet(byBibliographic) ? byBibliographic : fallback;
}

// Asks the item anew on each call instead of keeping a copy, so a language change works with the
// feeds the item has at that moment.
std::vector<zemta_esg_object> BroadcastPlayer::itemFeeds() {
  if (content == nullptr) return {};
  switch (content->getAvType()) {
    case AvContent::AV_TYPE_SERVICE:
    case AvContent::AV_TYPE_PROGRAM:
      return liveFeeds(content);
    case AvContent::AV_TYPE_RECORDING:
      // A recording's feeds resolve to its file through the recorder layer.
      if (auto *recording = dynamic_cast<BroadcastRecording *>(content)) return recording->getFeeds();
      return {};
    default:
      return {};
  }
}

std::string BroadcastPlayer::languageOf(const zemta_esg_object &feed) {
  return isSet(feed) ? plugin->getAttributeString(&feed, ZEMTA_ATTRIBUTE_LANGUAGE) : "";
}

// ---- Start and stop ------------------------------------------------------------

// What a start adds first: the preferred sound and the picture. A blocked
// item shows neither; one that plays needs nothing ahead.
bool BroadcastPlayer::prepare(BroadcastPluginImpl *plugin, AvContent *item) {
  std::vector<zemta_esg_object> wanted;
  if (item != nullptr && !item->isBlockedByParentalControl() && !item->isPlaying()) {
    const std::vector<zemta_esg_object> feeds = liveFeeds(item);
    // Uses the same languages and kinds as start(), since the layer hands prepared feeds over only
    // to a start whose feeds include them all.
    const zemta_esg_object audio = selectFeed(plugin, feeds, plugin->getPreferredAudioLanguage(), kAudio);
    const zemta_esg_object video = selectFeed(plugin, feeds, "", kVideo);
    for (const zemta_esg_object &feed : {audio, video})
      if (isSet(feed)) wanted.push_back(feed);
  }
  // Called even with nothing wanted: a count of 0 makes the layer let go of the feeds prepared
  // before. That call may succeed, but the result is still false because nothing is held ready.
  const int opened = zemta_player_prepare(wanted.data(), static_cast<uint32_t>(wanted.size()));
  return opened == ZEMTA_PLAYER_OK && !wanted.empty();
}

bool BroadcastPlayer::start(bool timeShift) {
  if (content == nullptr) return false;
  // An inactive plug-in is enough to refuse only when there is no recorder either.
  if (plugin->getState() != Plugin::PLUGIN_ACTIVE && plugin->getRecorder() == nullptr) return false;
  // The playing mark belongs to the item, not to this player, so an item already playing counts as
  // success. A secondary player goes on, as it may show an item that the main player is playing,
  // and it never changes the mark.
  if (!secondary && content->isPlaying()) return true;
  if (plugin->isClosingNow()) return false;
  // A blocked item counts as handled once the listener has been told: the result is true, yet
  // started stays false and no feed is added. Without a listener nobody could be told, so the
  // start fails.
  if (content->isBlockedByParentalControl()) {
    PlayerListener *listener = registeredListener();
    if (listener == nullptr) return false;
    listener->playerBlocked();
    blocked = true;
    // Remembered so that checkProgramBlocked() does not announce the same programme a second time.
    blockedProgram = currentProgramOf(content);
    return true;
  }
  // The guide rotation leaves the tuner before the feeds are added.
  plugin->holdTunerFor(this);
  const unsigned int storedLength = finishedRecordingLength(content);
  const std::vector<zemta_esg_object> feeds = itemFeeds();
  const std::string audioLanguage = plugin->getPreferredAudioLanguage();
  const std::string subtitleLanguage = plugin->getPreferredSubtitleLanguage();
  std::vector<zemta_esg_object> toAdd;
  // Fills a slot and queues the feed for adding. When no feed has the kind, slot and list stay as
  // they are, so the live kind and the recording kind can be tried one after the other on the same
  // slot.
  auto pick = [&](zemta_esg_object *slot, const std::string &language, int kind) {
    const zemta_esg_object found = selectFeed(plugin, feeds, language, kind);
    if (!isSet(found)) return;
    *slot = found;
    toAdd.push_back(found);
  };
  // A secondary player takes no sound feed at all; its picture and, when enabled, its subtitles
  // are chosen like the main player's.
  if (!secondary) pick(&audioFeed, audioLanguage, kAudio);
  pick(&videoFeed, "", kVideo);
  if (!secondary) pick(&audioFeed, audioLanguage, kRecordingAudio);
  pick(&videoFeed, "", kVideoSecond);
  if (subtitlesEnabled) {
    pick(&subtitleFeed, subtitleLanguage, kSubtitles);
    pick(&subtitleFeed, subtitleLanguage, kRecordingSubtitles);
  }
  for (const zemta_esg_object &feed : toAdd)
    if (zemta_player_feed_add(handle, &feed) != 0) return false;
  if (zemta_player_start(handle, timeShift ? 1 : 0) != 0) return false;
  {
    CeMutexLocker hold(lock);
    // Keeps the languages of the feeds actually chosen, which may differ from the preferred ones
    // after a fallback. onFeedsChanged() uses them to find the same languages again.
    selectedAudioLanguage = languageOf(audioFeed);
    selectedSubtitleLanguage = subtitlesEnabled && isSet(subtitleFeed) ? languageOf(subtitleFeed) : "";
  }
  if (!secondary) {
    applyStoredVolume();
    // Marks the item as playing only after the layer has accepted the start. Later calls of
    // start() and prepare() read this mark.
    content->setPlaying(true);
  }
  {
    std::lock_guard<std::mutex> hold(registryLock);
    // stop() removed the entry, so a player that is started again must be put back, or library
    // events would no longer find it.
    if (handle != 0) playerRegistry[handle] = this;
  }
  CeMutexLocker hold(lock);
  recordedLength = storedLength;
  started = true;
  return true;
}

// A finished recording lasts what the recorder stored for it, the length its
// card and row show; a recording still being written (a running timer or the
// time-shift) lasts as far as its file goes.
unsigned int BroadcastPlayer::finishedRecordingLength(AvContent *item) {
  // A result of 0 means that no fixed length is known, and getDuration() then falls back to the
  // end of the buffer.
  auto *recording = dynamic_cast<Recording *>(item);
  if (recording == nullptr || recording->isActive()) return 0;
  auto *recorder = dynamic_cast<BroadcastRecorder *>(plugin->getRecorder());
  // The time-shift recording is recognised by comparing it with the recorder's own; its stored
  // length is not used.
  if (recorder == nullptr || recorder->getTimeshiftRecording() == recording) return 0;
  return recording->getDuration();
}

bool BroadcastPlayer::isStarted() {
  CeMutexLocker hold(lock);
  return started;
}

bool BroadcastPlayer::stop() {
  // Comes before the check of started because start() takes the tuner early and can still fail
  // afterwards; such a player holds the tuner without being started.
  if (plugin != nullptr) plugin->releaseTunerOf(this);
  if (!started) return true;
  bool lastRegistration = false;
  {
    std::lock_guard<std::mutex> hold(registryLock);
    auto found = playerRegistry.find(handle);
    // Only this player's own entry is removed. Once it is gone, markContentStopped() and
    // onFeedsChanged() no longer touch this player.
    if (found != playerRegistry.end() && found->second == this) playerRegistry.erase(found);
    registered = false;
    // The one registration goes with the last player that needed it.
    bool anyRegistered = false;
    // This player has already left the map, so the loop sees only the others. The flag is cleared
    // under the lock and the callback is removed after it.
    for (const auto &entry : playerRegistry) anyRegistered = anyRegistered || entry.second->registered;
    if (feedsCallbackRegistered && !anyRegistered) {
      feedsCallbackRegistered = false;
      lastRegistration = true;
    }
  }
  // Outside the lock: the removal waits for the MANAGER, whose callback
  // takes the lock.
  if (lastRegistration) zemta_callback_remove(nullptr, ZEMTA_EVENT_FEEDS_CHANGED, onFeedsChanged);
  // The feeds are copied out and the slots emptied under the player's lock; the layer is then
  // called without it, using the copies.
  std::vector<zemta_esg_object> held;
  {
    CeMutexLocker hold(lock);
    started = false;
    if (!secondary && content != nullptr) content->setPlaying(false);
    for (zemta_esg_object *slot : {&audioFeed, &subtitleFeed, &videoFeed}) {
      if (isSet(*slot)) held.push_back(*slot);
      *slot = kNoFeed;
    }
  }
  // The result reports the layer's stop alone. The feeds are given back whether or not it
  // succeeded.
  const bool stopped = zemta_player_stop(handle) == 0;
  // The next start adds its feeds anew; the layer refuses ones it holds.
  for (const zemta_esg_object &feed : held) zemta_player_feed_remove(handle, &feed);
  return stopped;
}

void BroadcastPlayer::releaseContent(AvContent *item) {
  if (item == nullptr) return;
  // Held for the whole loop, so no player in the set can be destroyed meanwhile: its destructor
  // needs this lock first.
  std::lock_guard<std::mutex> hold(contentLock);
  for (BroadcastPlayer *player : allPlayers) {
    if (player->content != item) continue;
    // Read before stop(), which clears it. A player that was not running gets no playerStopped().
    const bool wasStarted = player->started;
    // The content pointer must still be set here, because stop() uses it to take the playing mark
    // off the item. Only then is it cleared, after which start() refuses.
    player->stop();
    {
      CeMutexLocker locked(player->lock);
      player->content = nullptr;
    }
    // An explicit stop sends no event of the layer: its listener hears it here.
    if (wasStarted)
      if (PlayerListener *listener = player->registeredListener()) listener->playerStopped();
  }
}

bool BroadcastPlayer::pause(bool paused) { return zemta_player_pause(handle, paused ? 1 : 0) == 0; }

void BroadcastPlayer::seek(unsigned int position) { zemta_player_seek(handle, position); }

void BroadcastPlayer::setCanvas(Canvas *newCanvas) { canvas = newCanvas; }

Canvas *BroadcastPlayer::getCanvas() { return canvas; }

bool BroadcastPlayer::setSize(unsigned int newWidth, unsigned int newHeight) {
  // Width and height are remembered only when the layer has accepted them.
  if (zemta_player_size_set(handle, newWidth, newHeight) != 0) return false;
  width = newWidth;
  height = newHeight;
  return true;
}

// ---- Volume and mute -------------------------------------------------------------

bool BroadcastPlayer::setMute(bool mute) {
  // The shared level is left alone, so it returns when mute ends: at level 40, muting sends 0 to
  // the layer and unmuting sends 40 again.
  sharedMute = mute;
  storeProperty(kMuteProperty, mute ? "true" : "false");
  return zemta_player_volume_set(handle, mute ? 0 : sharedVolume) == 0;
}

bool BroadcastPlayer::isMuted() { return sharedMute; }

bool BroadcastPlayer::setVideoShown(bool shown) { return zemta_player_video_set(handle, shown ? 1 : 0) == 0; }

// Levels above 100 are taken as 100: the stored text stays a number, so the
// next channel does not start silent.
bool BroadcastPlayer::setVolume(unsigned char level) {
  const uint8_t applied = level > 100 ? 100 : level;
  // Room enough for the longest text, "100", and its terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned int>(applied));
  storeProperty(kVolumeProperty, text);
  // While muted, the new level is stored and remembered but not sent, so changing the volume does
  // not end the mute. If the layer refuses the level, the remembered values keep the old one.
  if (!sharedMute && zemta_player_volume_set(handle, applied) != 0) return false;
  volume = applied;
  sharedVolume = applied;
  return true;
}

unsigned char BroadcastPlayer::getVolume() { return volume; }

// ---- Position --------------------------------------------------------------------

unsigned int BroadcastPlayer::getCurrentPos() {
  uint32_t seconds = 0;
  // When the layer cannot tell the position, the last known one is returned instead of 0.
  if (zemta_player_get_position(handle, &seconds) == 0) lastPosition = seconds;
  return lastPosition;
}

unsigned int BroadcastPlayer::getBufferBegin() { return 0; }

// Below the margin the buffer ends at 0 rather than wrapping round.
unsigned int BroadcastPlayer::getBufferEnd() {
  uint32_t seconds = 0;
  // With the margin of 4 set by the constructor, a duration of 100 seconds gives 96 and one of 3
  // gives 0. A failed query keeps the previous end.
  if (zemta_player_get_duration(handle, &seconds) == 0) lastBufferEnd = seconds > bufferMargin ? seconds - bufferMargin : 0;
  return lastBufferEnd;
}

// The first length that is not 0 wins: the item's own, read at construction; then the stored
// length of a finished recording, set by start(); then the end of the buffer, which can grow from
// call to call.
unsigned int BroadcastPlayer::getDuration() {
  if (itemDuration != 0) return itemDuration;
  {
    CeMutexLocker hold(lock);
    if (recordedLength != 0) return recordedLength;
  }
  return getBufferEnd();
}

// ---- Languages -------------------------------------------------------------------

std::vector<std::string> BroadcastPlayer::languagesOfKinds(std::initializer_list<int> kinds) {
  // Languages come in the order of the feeds, and two feeds with the same language give two
  // entries.
  std::vector<std::string> languages;
  for (const zemta_esg_object &feed : itemFeeds()) {
    const int kind = feedKind(feed);
    for (int wanted : kinds)
      if (kind == wanted) languages.push_back(languageOf(feed));
  }
  return languages;
}

std::vector<std::string> BroadcastPlayer::getAudioLanguages() { return languagesOfKinds({kAudio, kRecordingAudio}); }

std::string BroadcastPlayer::getSelectedAudioLanguage() {
  CeMutexLocker hold(lock);
  return selectedAudioLanguage;
}

std::string BroadcastPlayer::getSelectedSubtitleLanguage() {
  CeMutexLocker hold(lock);
  return selectedSubtitleLanguage;
}

std::vector<std::string> BroadcastPlayer::getSubtitleLanguages() {
  return languagesOfKinds({kSubtitles, kRecordingSubtitles, kTeletextSubtitles, kOtherSubtitles});
}

// Removes the slot's feed and adds the new one; true when it was added.
bool BroadcastPlayer::swapFeed(zemta_esg_object *slot, const zemta_esg_object &feed) {
  // The callers hold the player's lock. The slot is emptied only when the layer has really let the
  // old feed go, so it does not lose track of a feed that is still held. If the new feed is then
  // refused, the slot does not name it.
  if (isSet(*slot) && zemta_player_feed_remove(handle, slot) == 0) *slot = kNoFeed;
  if (zemta_player_feed_add(handle, &feed) != 0) return false;
  *slot = feed;
  return true;
}

void BroadcastPlayer::changeAudioLanguage(std::string language) {
  // Held across the choice and the swap, so onFeedsChanged() cannot replace the slot's feed in
  // between.
  CeMutexLocker hold(lock);
  if (content == nullptr || !started) return;
  int kind = 0;
  switch (content->getAvType()) {
    case AvContent::AV_TYPE_SERVICE:
    case AvContent::AV_TYPE_PROGRAM: kind = kAudio; break;
    case AvContent::AV_TYPE_RECORDING: kind = kRecordingAudio; break;
    default: return;
  }
  const zemta_esg_object feed = selectFeed(plugin, itemFeeds(), language, kind);
  // Records the language of the feed found, not the one asked for: with feeds "deu" and "eng",
  // asking for "fra" falls back to the first and records "deu". If the swap fails, the recorded
  // language does not change.
  if (isSet(feed) && swapFeed(&audioFeed, feed)) selectedAudioLanguage = languageOf(feed);
}

// Works like changeAudioLanguage() on the subtitle slot, with live and recorded items using their
// own subtitle kind.
void BroadcastPlayer::changeSubtitleLanguage(std::string language) {
  CeMutexLocker hold(lock);
  if (content == nullptr || !started) return;
  int kind = 0;
  switch (content->getAvType()) {
    case AvContent::AV_TYPE_SERVICE:
    case AvContent::AV_TYPE_PROGRAM: kind = kSubtitles; break;
    case AvContent::AV_TYPE_RECORDING: kind = kRecordingSubtitles; break;
    default: return;
  }
  const zemta_esg_object feed = selectFeed(plugin, itemFeeds(), language, kind);
  if (isSet(feed) && swapFeed(&subtitleFeed, feed)) selectedSubtitleLanguage = languageOf(feed);
}

void BroadcastPlayer::enableSubtitles(bool enabled) {
  CeMutexLocker hold(lock);
  // Set before the check of started, so a choice made while nothing plays is followed by the next
  // start().
  subtitlesEnabled = enabled;
  if (content == nullptr || !started) return;
  if (!enabled) {
    // The slot keeps its feed when the layer refuses to remove it, so that stop() can still give
    // it back.
    if (isSet(subtitleFeed) && zemta_player_feed_remove(handle, &subtitleFeed) == 0) subtitleFeed = kNoFeed;
    return;
  }
  int kind = 0;
  switch (content->getAvType()) {
    case AvContent::AV_TYPE_SERVICE:
    case AvContent::AV_TYPE_PROGRAM: kind = kSubtitles; break;
    case AvContent::AV_TYPE_RECORDING: kind = kRecordingSubtitles; break;
    default: break;
  }
  const zemta_esg_object feed =
      kind != 0 ? selectFeed(plugin, itemFeeds(), plugin->getPreferredSubtitleLanguage(), kind) : kNoFeed;
  if (isSet(feed)) {
    if (zemta_player_feed_add(handle, &feed) == 0) subtitleFeed = feed;
    return;
  }
  // The item offers no subtitles of the wanted kind, so the setting goes back to off.
  subtitleFeed = kNoFeed;
  subtitlesEnabled = false;
}

void BroadcastPlayer::deliverPicture(OvPic *picture) {
  for (PlayerListener *listener : pictureListeners) listener->pictureReceived(picture);
}

// ---- Library events ----------------------------------------------------------------

PlayerListener *BroadcastPlayer::registeredListener() {
  // The lock covers only the lookup. Callers use the listener after it is released, so a listener
  // may call back into the player, even into stop(), which takes this same lock.
  std::lock_guard<std::mutex> hold(registryLock);
  auto found = listenerRegistry.find(handle);
  return found != listenerRegistry.end() ? found->second : nullptr;
}

// Works from the handle alone, as the player may have left the registry by the time the event
// arrives. An end clears the item's playing mark before the listener hears of it; a start tells
// the listener first and then sees to the feeds-changed registration.
void BroadcastPlayer::onPlayerEvent(uint32_t handle, bool started, bool failed) {
  PlayerListener *listener = nullptr;
  {
    std::lock_guard<std::mutex> hold(registryLock);
    auto found = listenerRegistry.find(handle);
    if (found != listenerRegistry.end()) listener = found->second;
  }
  // Played to its end, or ended by the receiver: the item no longer plays,
  // so it can be removed or played again.
  if (!started) markContentStopped(handle);
  if (listener != nullptr) {
    if (started) {
      listener->playerStarted();
    } else if (failed) {
      listener->playerError();
    } else {
      listener->playerStopped();
    }
  }
  if (!started) return;
  std::lock_guard<std::mutex> hold(registryLock);
  auto found = playerRegistry.find(handle);
  // A repeated start event, or one whose player has already been stopped, needs no registration.
  if (found == playerRegistry.end() || found->second->registered) return;
  found->second->registered = true;
  // The flag is set only when the library accepts the callback; after a failure, the start event
  // of another player not yet registered tries again.
  if (!feedsCallbackRegistered &&
      zemta_callback_add(nullptr, ZEMTA_EVENT_FEEDS_CHANGED, onFeedsChanged, nullptr) == 0)
    feedsCallbackRegistered = true;
}

void BroadcastPlayer::markContentStopped(uint32_t handle) {
  // The registry lock keeps the player alive; an explicit stop has already
  // left the registry.
  std::lock_guard<std::mutex> registry(registryLock);
  auto found = playerRegistry.find(handle);
  if (found == playerRegistry.end()) return;
  BroadcastPlayer *player = found->second;
  // Taken inside the registry lock, the same order as in onFeedsChanged(). Taking the two the
  // other way round elsewhere could deadlock.
  CeMutexLocker hold(player->lock);
  // Only the item's mark changes. The feed slots and started stay as they are, for stop() to
  // clear.
  if (!player->secondary && player->content != nullptr) player->content->setPlaying(false);
}

bool BroadcastPlayer::isFeedsCallbackRegistered() {
  std::lock_guard<std::mutex> hold(registryLock);
  return feedsCallbackRegistered;
}

Program *BroadcastPlayer::currentProgramOf(AvContent *item) {
  if (auto *program = dynamic_cast<Program *>(item)) return program;
  if (auto *service = dynamic_cast<Service *>(item)) return service->getCurrentProgram();
  return nullptr;
}

// The content must not be null; onFeedsChanged() checks that before it calls.
Service *BroadcastPlayer::playedService() {
  if (content->getAvType() == AvContent::AV_TYPE_SERVICE) return dynamic_cast<Service *>(content);
  if (auto *program = dynamic_cast<Program *>(content)) return program->getService();
  return nullptr;
}

void BroadcastPlayer::onFeedsChanged(const zemta_event *event, void *) {
  // The event's data is read as 32-bit words, the second being the object's type and the third its
  // id. Copying them avoids relying on the alignment of the data.
  uint32_t words[3] = {};
  std::memcpy(words, event->data, sizeof words);
  const uint32_t objectType = words[1];
  const uint32_t objectId = words[2];
  if (objectType != ZEMTA_OBJECT_SERVICE) return;
  // The registry lock keeps the players alive while their feeds change.
  std::lock_guard<std::mutex> registry(registryLock);
  for (const auto &entry : playerRegistry) {
    BroadcastPlayer *player = entry.second;
    if (!player->registered) continue;
    CeMutexLocker hold(player->lock);
    if (!player->started || player->content == nullptr) continue;
    // A main player whose item has played to its end is still marked started but no longer plays,
    // so its feeds are left alone. A secondary player has no such mark to go by.
    if (!player->secondary && !player->content->isPlaying()) continue;
    if (!isSet(player->audioFeed) && !isSet(player->videoFeed)) continue;
    const AvContent::AvType type = player->content->getAvType();
    if (type != AvContent::AV_TYPE_SERVICE && type != AvContent::AV_TYPE_PROGRAM) continue;
    Service *service = player->playedService();
    if (service == nullptr || service->getId() != objectId) continue;
    auto *impl = dynamic_cast<ServiceImpl *>(service);
    if (impl == nullptr) continue;
    const std::vector<zemta_esg_object> feeds = impl->getFeeds();
    // An empty list would leave nothing to switch to, so the player keeps the feeds it has.
    if (feeds.empty()) continue;
    const zemta_esg_object video = selectFeed(player->plugin, feeds, "", kVideo);
    // Looks for the languages now selected, not the preferred ones, so a choice made during
    // playback survives the change of feeds.
    const zemta_esg_object audio = selectFeed(player->plugin, feeds, player->selectedAudioLanguage, kAudio);
    const zemta_esg_object subtitle =
        selectFeed(player->plugin, feeds, player->selectedSubtitleLanguage, kSubtitles);
    const uint32_t h = player->handle;
    // An old feed is removed only when the service offers a new one of the same kind; otherwise it
    // stays in its slot. All removals come before the first addition, because the layer refuses a
    // feed that it already holds.
    for (auto pair : {std::make_pair(&video, &player->videoFeed), std::make_pair(&audio, &player->audioFeed),
                      std::make_pair(&subtitle, &player->subtitleFeed)})
      if (isSet(*pair.first) && isSet(*pair.second) && zemta_player_feed_remove(h, pair.second) == 0)
        *pair.second = kNoFeed;
    if (isSet(video) && zemta_player_feed_add(h, &video) == 0) player->videoFeed = video;
    // Sound is left out for a secondary player, as in start(). The language is recorded again
    // because the new feed may be a fallback in another one.
    if (!player->secondary && isSet(audio) && zemta_player_feed_add(h, &audio) == 0) {
      player->audioFeed = audio;
      player->selectedAudioLanguage = player->languageOf(audio);
    }
    if (player->subtitlesEnabled && isSet(subtitle) && zemta_player_feed_add(h, &subtitle) == 0) {
      player->subtitleFeed = subtitle;
      player->selectedSubtitleLanguage = player->languageOf(subtitle);
    }
  }
}

// ---- Parental control ------------------------------------------------------------

// Each rated programme is announced once: the guide's passes name the
// current programme again and again.
void BroadcastPlayer::checkProgramBlocked(Service *service, Program *program) {
  // Only news about the very service this player was made for counts. The cast makes both sides
  // pointers to the same base type for the comparison.
  if (content == nullptr || static_cast<AvContent *>(service) != content || program == nullptr) return;
  if (!program->isBlockedByParentalControl()) return;
  if (blocked && blockedProgram == program) return;
  blocked = true;
  blockedProgram = program;
  // Playback ends before the listener is told. stop() keeps the content, so the same player can be
  // started again once the block is lifted.
  if (isStarted()) stop();
  if (PlayerListener *listener = registeredListener()) listener->playerBlocked();
}

void BroadcastPlayer::checkProgramUnblocked(Service *service) {
  if (content == nullptr || static_cast<AvContent *>(service) != content) return;
  auto *impl = dynamic_cast<ServiceImpl *>(service);
  Program *next = impl != nullptr ? impl->getNextProgram() : nullptr;
  // An unknown next programme does not lift the block: it stays until the following programme is
  // known and allowed. A player that is not blocked has nothing to announce.
  if (next == nullptr || next->isBlockedByParentalControl() || !blocked) return;
  blocked = false;
  blockedProgram = nullptr;
  // Only tells the listener; the player does not start itself again.
  if (PlayerListener *listener = registeredListener()) listener->playerUnblocked();
}

void BroadcastPlayer::parentalControlChanged(Option *option) {
  if (option == nullptr || option->getId() != kParentalControlId || content == nullptr) return;
  // The option listened to is itself a group, and the switch for the control is one of its
  // members.
  auto *group = dynamic_cast<OptionGroup *>(parentalControlOption);
  std::vector<Option *> *members = group != nullptr ? group->getOptions() : nullptr;
  if (members == nullptr) return;
  Service *service = nullptr;
  Program *program = nullptr;
  if (content->getAvType() == AvContent::AV_TYPE_SERVICE) {
    service = dynamic_cast<Service *>(content);
    program = service != nullptr ? service->getCurrentProgram() : nullptr;
  } else if (auto *item = dynamic_cast<Program *>(content)) {
    program = item;
    service = item->getService();
  }
  for (Option *member : *members) {
    if (member == nullptr || member->getId() != kParentalEnabledId) continue;
    bool enabled = false;
    member->getValue(&enabled);
    if (enabled) {
      // Switching the control on goes through the same check as the guide's notices, so a
      // programme already announced as blocked is not announced again.
      if (service != nullptr && program != nullptr) checkProgramBlocked(service, program);
    } else if (blocked) {
      // With the control off nothing is blocked, whatever the guide knows
      // of the programmes now and next.
      blocked = false;
      blockedProgram = nullptr;
      if (PlayerListener *listener = registeredListener()) listener->playerUnblocked();
    }
  }
}
