/*
 * Hands the making of players to the plugin that owns the content, and gives the base player
 * neutral answers where it has no stream to work on. Each Player also owns a timer that keeps
 * resetting the platform's idle timers, at an interval shared by all players, for as long as the
 * player exists.
 */
#include "vimbal/player.h"

#include "vimbal/av_content.h"
#include "vimbal/ce_platform.h"
#include "vimbal/plugin.h"

#include <atomic>

PlayerListener::PlayerListener() = default;
PlayerListener::~PlayerListener() = default;
void PlayerListener::pictureReceived(OvPic *) {}
void PlayerListener::playerStarted() {}
void PlayerListener::playerError() {}
void PlayerListener::playerStopped() {}
void PlayerListener::playerBlocked() {}
void PlayerListener::playerUnblocked() {}
void PlayerListener::playerPlaying() {}
void PlayerListener::playerBuffering() {}

namespace {

// Null content and content without a plugin look the same to the callers, which then fall back to
// null, false or the default type.
Plugin *ownerOf(AvContent *content) { return content == nullptr ? nullptr : content->getPlugin(); }

}  // namespace

Player *Player::createPlayer(AvContent *content, void *window, PlayerListener *listener) {
  Plugin *owner = ownerOf(content);
  return owner == nullptr ? nullptr : owner->createPlayer(content, window, listener);
}

Player *Player::createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener) {
  Plugin *owner = ownerOf(content);
  return owner == nullptr ? nullptr : owner->createTeletextPlayer(content, window, listener);
}

Player *Player::createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener) {
  Plugin *owner = ownerOf(content);
  return owner == nullptr ? nullptr : owner->createSecondaryPlayer(content, window, listener);
}

// The owner is found through the player's content, and it is the plugin that ends the player, not
// a delete here. False for a null player or one whose content has no plugin.
bool Player::destroySecondaryPlayer(Player *player) {
  if (player == nullptr) return false;
  Plugin *owner = ownerOf(player->getContent());
  return owner != nullptr && owner->destroySecondaryPlayer(player);
}

Player::PlayerType Player::getPlayerType(AvContent *content) {
  Plugin *owner = ownerOf(content);
  return owner == nullptr ? PLAYER_TYPE_DEFAULT : owner->getPlayerType(content);
}

int Player::getStreamingFormatSupport() { return 0; }
int Player::getStreamingTransportSupport() { return 0; }

namespace {

// Atomic because the timer reads it while setKeepAwakeInterval may be writing it from another
// thread.
std::atomic<int> keepAwakeSeconds{30};

// The keep-awake timer listens to itself, so its expiries never reach a
// player that is half destroyed; it stops its thread before its own
// parts go.
class KeepAwakeTimer : public CeTimer, public TimerListener {
 public:
  // The thread starts once the object is whole: it calls run() at once.
  KeepAwakeTimer() : CeTimer(false) {
    // The listener and the first timeout are in place before the thread starts, so it finds work
    // and a receiver from the beginning.
    addTimerListener(this);
    queueNext();
    start();
  }
  ~KeepAwakeTimer() override { stop(); }
  void timerExpired(CeTimer *, void *) override {
    CePlatform::resetIdleTimers();
    // Each expiry queues the next one; without this the idle timers would be reset only once.
    queueNext();
  }

 private:
  // The interval is read when a timeout is queued, so a change takes effect after the pending one.
  // Queued at 100 with 30 seconds it expires at 130; if 10 is set meanwhile, the next comes at
  // 140.
  void queueNext() { addTimeout(CeTimer::now() + keepAwakeSeconds.load(), nullptr); }
};

}  // namespace

// Zero or less falls back to 30, since a timeout that is due at once would queue itself without
// pause.
void Player::setKeepAwakeInterval(int seconds) { keepAwakeSeconds = seconds > 0 ? seconds : 30; }

Player::Player()
    : content(nullptr), canvas(nullptr), width(0), height(0), keepAwakeTimer(new KeepAwakeTimer()) {}

// Deleting the timer stops its thread, so no reset comes from this player afterwards.
Player::~Player() { delete keepAwakeTimer; }

void Player::timerExpired(CeTimer *, void *) { preventPowerSaving(); }
void Player::preventPowerSaving() { CePlatform::resetIdleTimers(); }

Player::PlayerType Player::getType() { return PLAYER_TYPE_DEFAULT; }
void Player::setCanvas(Canvas *target) { canvas = target; }
Canvas *Player::getCanvas() { return canvas; }
// The base has nothing to control: stop, pause and play report success, while showing video and
// the teletext calls report that they did nothing.
bool Player::stop() { return true; }
bool Player::pause(bool) { return true; }
bool Player::setVideoShown(bool) { return false; }
bool Player::play() { return true; }
std::vector<std::string> Player::getAudioLanguages() { return {}; }
std::vector<std::string> Player::getSubtitleLanguages() { return {}; }
// Returns the stored member; the base changeAudioLanguage does not alter it.
std::string Player::getSelectedAudioLanguage() { return selectedAudioLanguage; }
std::string Player::getSelectedSubtitleLanguage() { return selectedSubtitleLanguage; }
void Player::seek(unsigned int) {}
void Player::drag(unsigned int) {}
unsigned int Player::getDuration() { return 0; }
unsigned int Player::getCurrentPos() { return 0; }
double Player::getProgressRatio() { return 0.0; }
unsigned int Player::bytesTotal() { return 0; }
unsigned int Player::bytesLoaded() { return 0; }
unsigned int Player::bytesStart() { return 0; }
unsigned int Player::getBufferBegin() { return 0; }
unsigned int Player::getBufferEnd() { return 0; }
bool Player::setTeletextPage(unsigned int, unsigned int) { return false; }
bool Player::changeTeletextPage(CeTeletextPageCmd) { return false; }
AvContent *Player::getContent() { return content; }
void Player::changeAudioLanguage(std::string) {}
void Player::changeSubtitleLanguage(std::string) {}
