// The broadcast plug-in's teletext player over the player layer.
#include "broadcast_teletext_player.h"

#include "broadcast_player.h"
#include "broadcast_plugin_impl.h"
#include "program_impl.h"
#include "service_impl.h"
#include "terracast/zemta_player.h"
#include "vimbal/canvas.h"

namespace {

// Feeds whose BroadcastPlayer::feedKind differs from this value are not added to the player.
constexpr int kTeletextKind = 11;

}  // namespace

// With a null item no layer player is made and the listener is not registered. The handle then
// stays 0, as it does when creation fails, and the pause and page calls answer false.
BroadcastTeletextPlayer::BroadcastTeletextPlayer(BroadcastPluginImpl *plugin, AvContent *item, void *window,
                                                 PlayerListener *listener)
    : plugin(plugin), handle(0), window(window), started(false) {
  content = item;
  if (item == nullptr) return;
  zemta_player_params params{ZEMTA_PLAYER_KIND_TELETEXT, window, onPicture, this};
  if (zemta_player_create(&handle, &params, listener) != 0) handle = 0;
  if (listener != nullptr) pictureListeners.push_back(listener);
}

BroadcastTeletextPlayer::~BroadcastTeletextPlayer() {
  {
    // Clearing the listeners first means that a picture delivered while the player stops is
    // released instead of reaching a listener. The layer player is destroyed only after it has
    // been stopped.
    CeMutexLocker hold(lock);
    pictureListeners.clear();
  }
  stop();
  if (handle != 0) zemta_player_destroy(handle);
}

// The layer hands back as user the pointer given in the player parameters, which is this player.
// With no user the picture is released on the spot.
void BroadcastTeletextPlayer::onPicture(void *picture, void *user) {
  if (user == nullptr) {
    if (picture != nullptr) static_cast<OvPic *>(picture)->release(static_cast<OvPic *>(picture));
    return;
  }
  static_cast<BroadcastTeletextPlayer *>(user)->deliverPicture(static_cast<OvPic *>(picture));
}

// Without a listener the picture is released here, so none is lost.
void BroadcastTeletextPlayer::deliverPicture(OvPic *picture) {
  std::vector<PlayerListener *> listeners;
  {
    // The list is copied so that listeners are called without the lock held; stop and the
    // destructor take the same lock.
    CeMutexLocker hold(lock);
    listeners = pictureListeners;
  }
  if (listeners.empty()) {
    picture->release(picture);
    return;
  }
  for (PlayerListener *listener : listeners) listener->pictureReceived(picture);
}

std::vector<zemta_esg_object> BroadcastTeletextPlayer::itemFeeds() {
  if (content == nullptr) return {};
  if (content->getAvType() == AvContent::AV_TYPE_SERVICE) {
    if (auto *service = dynamic_cast<ServiceImpl *>(content)) return service->getFeeds();
  } else if (content->getAvType() == AvContent::AV_TYPE_PROGRAM) {
    if (auto *program = dynamic_cast<ProgramImpl *>(content)) return program->getFeeds();
  }
  return {};
}

// Returns false unless the plug-in is active and not closing. The tuner is held before any feed is
// added, and a failure after that leaves it held until stop is called.
bool BroadcastTeletextPlayer::start(bool timeShift) {
  if (plugin == nullptr || plugin->getState() != Plugin::PLUGIN_ACTIVE) return false;
  if (plugin->isClosingNow()) return false;
  // The guide rotation leaves the tuner before the feeds are added.
  plugin->holdTunerFor(this);
  for (const zemta_esg_object &feed : itemFeeds())
    if (BroadcastPlayer::feedKind(feed) == kTeletextKind) teletextFeeds.push_back(feed);
  for (const zemta_esg_object &feed : teletextFeeds)
    if (zemta_player_feed_add(handle, &feed) != 0) return false;
  if (zemta_player_start(handle, timeShift ? 1 : 0) != 0) return false;
  started = true;
  return true;
}

bool BroadcastTeletextPlayer::stop() {
  // Comes before the started check so that a start which failed after taking the tuner still gives
  // it back here.
  if (plugin != nullptr) plugin->releaseTunerOf(this);
  if (!started) return true;
  {
    CeMutexLocker hold(lock);
    started = false;
    teletextFeeds.clear();
  }
  return zemta_player_stop(handle) == 0;
}

bool BroadcastTeletextPlayer::pause(bool paused) {
  return handle != 0 && zemta_player_pause(handle, paused ? 1 : 0) == 0;
}

// The canvas is remembered even without a layer player. Otherwise the layer gets the new window,
// or null for no canvas, with the same callback and user as at creation.
void BroadcastTeletextPlayer::setCanvas(Canvas *newCanvas) {
  canvas = newCanvas;
  if (handle == 0) return;
  window = newCanvas != nullptr ? newCanvas->getWindowId() : nullptr;
  zemta_player_params params{ZEMTA_PLAYER_KIND_TELETEXT, window, onPicture, this};
  zemta_player_render_data_set(handle, &params);
}

Canvas *BroadcastTeletextPlayer::getCanvas() { return canvas; }
// Size, sound and language requests change nothing in this player: the setters answer false and
// the volume reads 0.
bool BroadcastTeletextPlayer::setSize(unsigned int, unsigned int) { return false; }
bool BroadcastTeletextPlayer::setVolume(unsigned char) { return false; }
unsigned char BroadcastTeletextPlayer::getVolume() { return 0; }
bool BroadcastTeletextPlayer::setMute(bool) { return false; }
bool BroadcastTeletextPlayer::isMuted() { return false; }
void BroadcastTeletextPlayer::changeAudioLanguage(std::string) {}
void BroadcastTeletextPlayer::changeSubtitleLanguage(std::string) {}

bool BroadcastTeletextPlayer::setTeletextPage(unsigned int page, unsigned int subpage) {
  return handle != 0 && zemta_player_teletext_set_page(handle, page, subpage) == 0;
}

bool BroadcastTeletextPlayer::changeTeletextPage(CeTeletextPageCmd command) {
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, far above the
  // last command.
  if (static_cast<unsigned int>(command) > TELETEXT_PREVIOUS_SUBPAGE || handle == 0) return false;
  return zemta_player_teletext_change_page(handle, static_cast<uint32_t>(command)) == 0;
}
