/*
 * Runs a main broadcast player with an optional teletext player and a smaller secondary one, and
 * reports the main player's state through m_status. Each main player gets its own listener with a
 * generation number; stop() and each new listener raise m_generation, so late callbacks of an old
 * player are dropped. m_setupMutex covers creating and resizing players, m_transportMutex covers
 * stopping the main player, pausing, seeking and status reads. Teletext pictures come in on
 * another thread and reach the widget through one guarded image. play() has to succeed before
 * teletext, a secondary picture or transport calls take effect.
 */
#include "orvanetv/broadcast_player_control.h"

#include "orvanetv/log.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"

#include <vimbal/av_content.h>
#include <vimbal/broadcast_plugin.h>

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QResizeEvent>

#include <algorithm>

namespace {

// Retired listeners are kept a while: a player may still be finishing a
// callback on its own thread when it is replaced.
const size_t kRetiredListeners = 8;

void *nativeWindow(QWidget *widget)
{
    return widget ? reinterpret_cast<void *>(static_cast<quintptr>(widget->winId())) : nullptr;
}

QStringList toStringList(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const std::string &text : texts)
        list << QString::fromStdString(text);
    return list;
}

} // namespace

// Serves two roles: the teletext listener passes on pictures only, a main listener passes on
// events only, stamped with the generation it was made for.
class BroadCastPlayerControl::BroadCastPlayerListener : public PlayerListener
{
public:
    BroadCastPlayerListener(BroadCastPlayerControl *control, int generation, bool teletext)
        : m_control(control), m_generation(generation), m_teletext(teletext)
    {
    }
    void pictureReceived(OvPic *picture) override
    {
        // The receiver of a picture has to give it back: onPicture() does so itself, and a main
        // listener, which has no use for it, does it at once.
        if (m_teletext)
            m_control->onPicture(picture);
        else if (picture && picture->release)
            picture->release(picture);
    }
    void playerStarted() override
    {
        if (!m_teletext)
            m_control->onStarted(m_generation);
    }
    void playerError() override
    {
        if (!m_teletext)
            m_control->onError(m_generation);
    }
    void playerStopped() override
    {
        if (!m_teletext)
            m_control->onStopped(m_generation);
    }
    void playerBlocked() override
    {
        if (!m_teletext)
            m_control->onBlocked(m_generation);
    }
    void playerUnblocked() override
    {
        if (!m_teletext)
            m_control->onUnblocked(m_generation);
    }

private:
    BroadCastPlayerControl *m_control;
    int m_generation;
    bool m_teletext;
};

BroadCastPlayerControl::BroadCastPlayerControl()
{
    m_status = new NtfPlayerStatus;
    m_teletextListener = new BroadCastPlayerListener(this, -1, true);
    m_statusTimer.setInterval(static_cast<int>(m_statusInterval));
    m_statusTimer.setSingleShot(false);
    connect(&m_statusTimer, &QTimer::timeout, this, &BroadCastPlayerControl::slot_playbackStatusUpdate);
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    m_teletextScale = scaleFromMultiplier(general ? general->getInt("teletext_size_multiplier", 90) : 90);
}

// Players go before the widget they draw into and before the listeners they call; m_status goes
// last, since stop() still notifies through it.
BroadCastPlayerControl::~BroadCastPlayerControl()
{
    if (m_started || m_player)
        stop();
    removeTeletextPlayer();
    removeSecondaryPlayer();
    if (m_videoWidget) {
        m_videoWidget->hide();
        delete m_videoWidget;
        m_videoWidget = nullptr;
    }
    delete m_listener;
    delete m_teletextListener;
    m_retiredListeners.clear();
    m_statusTimer.stop();
    delete m_status;
}

// A multiplier of 90 gives 0.9 and values from 100 up give 1. The result 0 has a meaning of its
// own: teletextImage() then keeps the page size and shrinks only a page that does not fit.
float BroadCastPlayerControl::scaleFromMultiplier(int multiplier)
{
    if (multiplier <= 0)
        return 0.0f;
    if (multiplier >= 100)
        return 1.0f;
    return multiplier / 100.0f;
}

// Picks the first step that holds the buffer, so the reported duration grows in jumps: a buffer
// end of 700 gives 3600, while one of 8000 exceeds the steps and is returned as it is.
unsigned int BroadCastPlayerControl::timeShiftWindow(unsigned int bufferEnd)
{
    for (unsigned int window : {120u, 600u, 3600u, 7200u})
        if (bufferEnd <= window)
            return window;
    return bufferEnd;
}

QImage BroadCastPlayerControl::teletextImage(const QImage &page, const QSize &widget, float scale)
{
    if (page.isNull())
        return QImage();
    if (scale > 0.0f) {
        const QSize target(static_cast<int>(widget.width() * scale), static_cast<int>(widget.height() * scale));
        // Scaling to an unchanged size would return an image sharing the player's pixels, which
        // are given back soon after; copy() makes the result own them.
        if (target == page.size())
            return page.copy();
        if (target.isEmpty())
            return QImage();
        return page.scaled(target, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    if (page.width() > widget.width() || page.height() > widget.height()) {
        if (widget.isEmpty())
            return QImage();
        return page.scaled(widget, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    return page.copy();
}

// Width and height share one atomic value, so the teletext thread can't read the width of one size
// with the height of another. 1280x720 is stored as 1280 in the upper 32 bits and 720 in the
// lower; negative sizes become 0.
void BroadCastPlayerControl::cacheWidgetSize(const QSize &size)
{
    const quint64 packed = (static_cast<quint64>(static_cast<quint32>(qMax(0, size.width()))) << 32) |
                           static_cast<quint32>(qMax(0, size.height()));
    m_widgetSize.store(packed);
}

QSize BroadCastPlayerControl::cachedWidgetSize() const
{
    const quint64 packed = m_widgetSize.load();
    return QSize(static_cast<int>(packed >> 32), static_cast<int>(packed & 0xffffffffu));
}

// Creates the widget on first use; the destructor deletes it. Disconnecting before connecting
// leaves a single connection however often this is called; a second one would run
// slot_resizeEvent() twice per resize.
QWidget *BroadCastPlayerControl::getVideoWidget()
{
    if (m_videoWidget)
        disconnect(m_videoWidget, &PlaybackWidget::signal_resizeEvent, this, &BroadCastPlayerControl::slot_resizeEvent);
    if (!m_videoWidget)
        m_videoWidget = new PlaybackWidget;
    if (m_secondaryWidget) {
        m_secondaryWidget->raise();
        m_secondaryWidget->show();
    }
    connect(m_videoWidget, &PlaybackWidget::signal_resizeEvent, this, &BroadCastPlayerControl::slot_resizeEvent);
    cacheWidgetSize(m_videoWidget->size());
    return m_videoWidget;
}

// If a listener carries 5, stop() moves the counter to 6 and makes it stale, and the next listener
// gets 7. Past eight retired listeners the oldest is dropped.
PlayerListener *BroadCastPlayerControl::newListener()
{
    if (m_listener) {
        m_retiredListeners.emplace_back(m_listener);
        if (m_retiredListeners.size() > kRetiredListeners)
            m_retiredListeners.erase(m_retiredListeners.begin());
    }
    m_listener = new BroadCastPlayerListener(this, ++m_generation, false);
    return m_listener;
}

// Readies the item through its plug-in when that is a broadcast one. A different plug-in that
// holds something readied lets go of it first; a null object therefore just releases and returns
// false.
bool BroadCastPlayerControl::prepare(MediaObject *object)
{
    AvContent *item = object ? object->getAvContent() : nullptr;
    Plugin *owner = item ? item->getPlugin() : nullptr;
    auto *plugin = owner && owner->getType() == Plugin::PLUGIN_TYPE_BROADCAST ? static_cast<BroadcastPlugin *>(owner)
                                                                               : nullptr;
    if (m_preparedBy && m_preparedBy != plugin)
        releasePrepared();
    if (!plugin)
        return false;
    // The plug-in lets go of what it readied before, whatever the answer.
    m_preparedBy = plugin;
    return plugin->preparePlayer(item);
}

void BroadCastPlayerControl::releasePrepared()
{
    if (m_preparedBy)
        m_preparedBy->releasePreparedPlayer();
    m_preparedBy = nullptr;
}

// Stops the running player even when the new object has no content, so play(nullptr) acts as a
// stop. m_started becomes true only after a successful start, and m_playing only once the player
// reports back in onStarted().
void BroadCastPlayerControl::play(MediaObject *object)
{
    // The start takes what was readied for it, or lets it go.
    m_preparedBy = nullptr;
    AvContent *item = object ? object->getAvContent() : nullptr;
    QElapsedTimer took;
    took.start();
    if (m_player)
        stop();
    const qint64 stopped = took.elapsed();
    if (!item)
        return;
    getVideoWidget();
    QMutexLocker setup(&m_setupMutex);
    m_statusTimer.stop();
    m_player = Player::createPlayer(item, nativeWindow(m_videoWidget), newListener());
    if (!m_player)
        return;
    m_timeShift = object->isTimeShift();
    m_recording = object->isRecording();
    m_position = 0;
    m_duration = 0;
    m_playing = false;
    m_muted = m_player->isMuted();
    // Set before the start, so that a hidden picture does not flash up with the first frame.
    if (!m_pictureShown)
        m_player->setVideoShown(false);
    m_player->setSize(static_cast<unsigned int>(m_videoWidget->width()),
                      static_cast<unsigned int>(m_videoWidget->height()));
    const qint64 created = took.elapsed();
    const bool started = m_player->start(m_timeShift);
    // Where a channel change spends its time before the first frame.
    ORVANE_DEBUG("play(): stop %lld ms, create %lld ms, start %lld ms", stopped, created - stopped,
                 took.elapsed() - created);
    if (started) {
        m_status->notifyMuteStatusChanged(m_muted);
        if (isTimed())
            m_statusTimer.start(static_cast<int>(m_statusInterval));
        if (m_timeShift)
            m_status->notifyPauseStateChanged(true);
        m_started = true;
    } else {
        // stop() takes the transport mutex; letting go of the setup mutex first keeps the two from
        // being held together here.
        setup.unlock();
        stop();
    }
}

// Takes no lock itself: stop() calls it under the transport mutex and toggleTeletext() under the
// setup mutex. An open page is toggled off in the widget first.
void BroadCastPlayerControl::removeTeletextPlayer()
{
    if (!m_teletextPlayer)
        return;
    if (m_teletextShown && m_videoWidget)
        m_teletextShown = m_videoWidget->toggleTeletext(m_teletextScale);
    m_teletextShown = false;
    // Pictures stop before the player goes: the flag closes the gate and
    // the stop ends its thread.
    m_teletextRunning = false;
    m_teletextPlayer->stop();
    delete m_teletextPlayer;
    m_teletextPlayer = nullptr;
}

void BroadCastPlayerControl::stop()
{
    if (!m_player)
        return;
    QMutexLocker transport(&m_transportMutex);
    removeTeletextPlayer();
    m_playing = false;
    // Events of the player being stopped no longer count.
    ++m_generation;
    m_status->notifyPlaybackStarted(false);
    m_statusTimer.stop();
    m_timeShift = false;
    m_started = false;
    m_player->stop();
    delete m_player;
    m_player = nullptr;
    m_status->notifyPlaybackStatus(0, 0, 0, 0);
    m_status->notifyPauseStateChanged(false);
}

void BroadCastPlayerControl::pause()
{
    if (!m_player || !isTimed())
        return;
    QMutexLocker transport(&m_transportMutex);
    // m_player is set before its start has succeeded, so the pointer alone does not prove that it
    // runs.
    if (!m_started)
        return;
    m_player->pause(true);
    m_status->notifyPauseStateChanged(true);
}

void BroadCastPlayerControl::resume()
{
    if (!m_player || !isTimed())
        return;
    QMutexLocker transport(&m_transportMutex);
    if (!m_started)
        return;
    if (m_timeShift) {
        // m_position is the value of the last status update. At 3 or less the buffer is played
        // from its very start.
        if (m_position <= 3)
            m_player->seek(0);
        m_player->pause(false);
        return;
    }
    m_player->pause(false);
    m_status->notifyPauseStateChanged(false);
}

// Mode 0 moves by value from the current position. Modes 1 and 2 take value as a share of 100000
// of the duration, and mode 2 drags instead of seeking. With duration 7200, value 50000 gives
// 3600; other modes are ignored.
void BroadCastPlayerControl::seek(int value, int mode)
{
    if (!m_player || !isTimed())
        return;
    QMutexLocker transport(&m_transportMutex);
    if (!m_started)
        return;
    qint64 target = 0;
    if (mode == 0) {
        target = static_cast<qint64>(m_player->getCurrentPos()) + value;
    } else if (mode == 1 || mode == 2) {
        const qint64 clamped = qBound<qint64>(0, value, 100000);
        // Multiply first: the fraction alone truncates to nothing.
        target = static_cast<qint64>(m_duration) * clamped / 100000;
    } else {
        return;
    }
    // The duration of a time shift is a window that may reach past the buffer: with 3600 wanted
    // and a buffer end of 1800, the target becomes 1800.
    target = qBound<qint64>(0, target, static_cast<qint64>(m_player->getBufferEnd()));
    if (mode == 2)
        m_player->drag(static_cast<unsigned int>(target));
    else
        m_player->seek(static_cast<unsigned int>(target));
}

// Runs on each timer tick, but reports nothing until onStarted() has set m_playing. For a time
// shift the player's own duration is replaced by the stepped window, and both figures are stored
// for seek() and resume().
void BroadCastPlayerControl::slot_playbackStatusUpdate()
{
    if (!m_player || !m_playing)
        return;
    QMutexLocker transport(&m_transportMutex);
    const unsigned int position = m_player->getCurrentPos();
    unsigned int duration = m_player->getDuration();
    const unsigned int bufferBegin = m_player->getBufferBegin();
    const unsigned int bufferEnd = m_player->getBufferEnd();
    if (m_timeShift)
        duration = timeShiftWindow(bufferEnd);
    m_position = position;
    m_duration = duration;
    m_status->notifyPlaybackStatus(position, duration, bufferBegin, bufferEnd);
}

// Values above 100 are ignored, which also keeps the cast to one byte exact. The mute state is set
// again so that a change of volume does not lift it.
void BroadCastPlayerControl::setVolume(unsigned int volume)
{
    if (!m_player || volume > 100)
        return;
    ORVANE_DEBUG("setVolume(%u)", volume);
    m_player->setVolume(static_cast<unsigned char>(volume));
    m_player->setMute(m_muted);
}

int BroadCastPlayerControl::getVolume() { return m_player ? m_player->getVolume() : 0; }

void BroadCastPlayerControl::setPictureShown(bool shown)
{
    // GUI thread only, as play and stop; no lock, as a start may run the
    // event loop while it holds one.
    m_pictureShown = shown;
    if (m_player)
        m_player->setVideoShown(shown);
}

void BroadCastPlayerControl::toggleMute()
{
    m_muted = !m_muted;
    if (m_player)
        m_player->setMute(m_muted);
    m_status->notifyMuteStatusChanged(m_muted);
}

// Keeps the secondary picture at a fixed fraction of the main one: with a divisor of 4, 1280x720
// gives 320x180. The size is cached before the lock, so the teletext thread gets it even while a
// start holds the mutex.
void BroadCastPlayerControl::slot_resizeEvent(QResizeEvent *event)
{
    if (!event)
        return;
    cacheWidgetSize(event->size());
    QMutexLocker setup(&m_setupMutex);
    if (m_player)
        m_player->setSize(static_cast<unsigned int>(event->size().width()),
                          static_cast<unsigned int>(event->size().height()));
    if (m_secondaryWidget && m_secondaryPlayer) {
        m_secondaryWidget->resize(event->size().width() / m_secondaryDivisor,
                                  event->size().height() / m_secondaryDivisor);
        m_secondaryPlayer->setSize(static_cast<unsigned int>(m_secondaryWidget->width()),
                                   static_cast<unsigned int>(m_secondaryWidget->height()));
    }
}

// Resizing a widget to its own size sends no event, so the size is handed
// to the player directly once it has started.
void BroadCastPlayerControl::applyVideoSize()
{
    QMutexLocker setup(&m_setupMutex);
    if (m_player && m_videoWidget)
        m_player->setSize(static_cast<unsigned int>(m_videoWidget->width()),
                          static_cast<unsigned int>(m_videoWidget->height()));
}

void BroadCastPlayerControl::onStarted(int generation)
{
    if (!isCurrent(generation))
        return;
    ORVANE_DEBUG("playerStarted(true)");
    m_playing = true;
    m_status->notifyPlaybackStarted(true);
    // The callback may come from a player's thread, while widgets belong to the GUI thread, so the
    // call is queued. The generation is checked again because a stop() can come in between.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (isCurrent(generation))
                applyVideoSize();
        },
        Qt::QueuedConnection);
}

void BroadCastPlayerControl::onError(int generation)
{
    if (!isCurrent(generation))
        return;
    m_playing = false;
    m_status->notifyPlaybackStarted(false);
}

// Takes effect when a player ends by itself: after our own stop() the generation no longer
// matches.
void BroadCastPlayerControl::onStopped(int generation)
{
    if (!isCurrent(generation))
        return;
    ORVANE_DEBUG("playerStarted(false)");
    m_status->notifyPlaybackStarted(false);
}

void BroadCastPlayerControl::onBlocked(int generation)
{
    if (!isCurrent(generation))
        return;
    ORVANE_DEBUG("playerBlocked()");
    m_status->notifyPlaybackBlocked();
}

void BroadCastPlayerControl::onUnblocked(int generation)
{
    if (!isCurrent(generation))
        return;
    ORVANE_DEBUG("playerUnblocked()");
    m_status->notifyPlaybackUnblocked();
}

// On the teletext player's thread: only the atomics and the cached size are
// read; the picture is given back before the image travels.
void BroadCastPlayerControl::onPicture(OvPic *picture)
{
    if (!picture)
        return;
    QImage image;
    if (m_teletextRunning && m_teletextShown && picture->pixels && picture->width > 0 && picture->height > 0) {
        // Wraps the player's pixels without copying, with 4 bytes per pixel, so it must not be
        // used after the release below.
        const QImage page(reinterpret_cast<const uchar *>(picture->pixels), static_cast<int>(picture->width),
                          static_cast<int>(picture->height), static_cast<int>(picture->width) * 4,
                          QImage::Format_RGB32);
        image = teletextImage(page, cachedWidgetSize(), m_teletextScale);
    }
    if (picture->release)
        picture->release(picture);
    if (image.isNull())
        return;
    emit signal_updateTeletextImage(image);
    // Handed over under a mutex of ours rather than inside a queued signal,
    // so that the pixels written here are seen whole by the GUI thread, and
    // a busy GUI thread shows the newest page instead of a backlog.
    {
        std::lock_guard<std::mutex> lock(m_teletextImageMutex);
        m_pendingTeletextImage = image;
    }
    QMetaObject::invokeMethod(this, "slot_takeTeletextImage", Qt::QueuedConnection);
}

// When several pages were queued, the first call takes the newest and the later ones find a null
// image.
void BroadCastPlayerControl::slot_takeTeletextImage()
{
    QImage image;
    {
        std::lock_guard<std::mutex> lock(m_teletextImageMutex);
        image.swap(m_pendingTeletextImage);
    }
    if (!image.isNull())
        slot_updateTeletextImage(image);
}

void BroadCastPlayerControl::slot_updateTeletextImage(QImage image)
{
    if (m_teletextPlayer && m_videoWidget && m_teletextShown)
        m_videoWidget->updateTeletextImage(image);
}

// Creates the teletext player on the first call for an item and flips the view on each call.
// Hiding the page keeps the player running, with onPicture() dropping its pictures, so showing it
// again needs no new start. A player for other content is removed first; if starting fails, the
// view is not opened.
bool BroadCastPlayerControl::toggleTeletext(MediaObject *object, int)
{
    AvContent *item = object ? object->getAvContent() : nullptr;
    QMutexLocker setup(&m_setupMutex);
    if (m_teletextPlayer) {
        AvContent *shown = m_teletextPlayer->getContent();
        if (!shown || !item || shown->getId() != item->getId())
            removeTeletextPlayer();
    }
    const bool wasShown = m_teletextShown;
    if (!m_teletextPlayer && m_player && m_started && item && m_videoWidget) {
        m_teletextPlayer = Player::createTeletextPlayer(item, reinterpret_cast<void *>(m_videoWidget->teletextWinId()),
                                                        m_teletextListener);
        if (m_teletextPlayer) {
            // Set before the start, as pictures may already arrive while start() runs.
            m_teletextRunning = true;
            if (!m_teletextPlayer->start(false)) {
                m_teletextRunning = false;
                m_teletextPlayer->stop();
                delete m_teletextPlayer;
                m_teletextPlayer = nullptr;
            }
        }
    }
    if ((m_teletextPlayer || wasShown) && m_videoWidget) {
        cacheWidgetSize(m_videoWidget->size());
        m_teletextShown = m_videoWidget->toggleTeletext(m_teletextScale);
    }
    ORVANE_DEBUG("toggleTeletext(): player %s, shown %d", m_teletextPlayer ? "running" : "none", int(m_teletextShown));
    return m_teletextShown;
}

bool BroadCastPlayerControl::setTeletextPage(int page, int subpage)
{
    // Negative numbers would turn into huge ones in the unsigned casts.
    if (!m_teletextPlayer || !m_teletextShown || page < 0 || subpage < 0)
        return false;
    return m_teletextPlayer->setTeletextPage(static_cast<unsigned int>(page), static_cast<unsigned int>(subpage));
}

bool BroadCastPlayerControl::changeTeletextPage(int command)
{
    if (!m_teletextPlayer || !m_teletextShown || command < TELETEXT_NEXT_PAGE || command > TELETEXT_PREVIOUS_SUBPAGE)
        return false;
    return m_teletextPlayer->changeTeletextPage(static_cast<CeTeletextPageCmd>(command));
}

// Locks the setup mutex itself, so callers must not hold it.
void BroadCastPlayerControl::removeSecondaryPlayer()
{
    if (m_secondaryPlayer) {
        QMutexLocker setup(&m_setupMutex);
        m_secondaryPlayer->stop();
        // The player lets go of the widget's window before the widget goes.
        Player::destroySecondaryPlayer(m_secondaryPlayer);
        m_secondaryPlayer = nullptr;
    }
    if (m_secondaryWidget) {
        m_secondaryWidget->hide();
        delete m_secondaryWidget;
        m_secondaryWidget = nullptr;
    }
    m_secondaryItem = nullptr;
}

// Opens the small picture or closes an open one, in which case object is not looked at. A given
// item is remembered even when the main player is not running yet, so a later call with a null
// object can use it.
QWidget *BroadCastPlayerControl::toggleSecondaryPlayer(MediaObject *object, QWidget *parent)
{
    if (m_secondaryPlayer) {
        removeSecondaryPlayer();
        return nullptr;
    }
    if (object)
        m_secondaryItem = object->getAvContent();
    if (!m_player || !m_started || !m_secondaryItem || !m_videoWidget)
        return m_secondaryWidget;
    QMutexLocker setup(&m_setupMutex);
    m_secondaryWidget = new PlaybackWidget(parent);
    m_secondaryWidget->resize(m_videoWidget->width() / m_secondaryDivisor,
                              m_videoWidget->height() / m_secondaryDivisor);
    m_secondaryPlayer = Player::createSecondaryPlayer(m_secondaryItem, nativeWindow(m_secondaryWidget), nullptr);
    if (!m_secondaryPlayer) {
        setup.unlock();
        removeSecondaryPlayer();
        return nullptr;
    }
    m_secondaryPlayer->setSize(static_cast<unsigned int>(m_secondaryWidget->width()),
                               static_cast<unsigned int>(m_secondaryWidget->height()));
    if (!m_secondaryPlayer->start(false)) {
        // Released first, because removeSecondaryPlayer() locks the same mutex for an existing
        // player.
        setup.unlock();
        removeSecondaryPlayer();
        return nullptr;
    }
    m_secondaryWidget->raise();
    m_secondaryWidget->show();
    return m_secondaryWidget;
}

// Maps a widget back to what plays in it. The null checks keep a null argument from matching a
// widget that does not exist.
AvContent *BroadCastPlayerControl::getPlayingContent(QObject *videoWidget)
{
    if (videoWidget && videoWidget == m_videoWidget)
        return m_player ? m_player->getContent() : nullptr;
    if (videoWidget && videoWidget == m_secondaryWidget)
        return m_secondaryPlayer ? m_secondaryPlayer->getContent() : nullptr;
    return nullptr;
}

// True means just that a player was there to ask; the language now in use has to be read with
// getSelectedAudioLanguage().
bool BroadCastPlayerControl::changeAudioLanguage(QString language)
{
    if (!m_player)
        return false;
    m_player->changeAudioLanguage(language.toStdString());
    ORVANE_DEBUG("changeAudioLanguage(%s): now %s", qPrintable(language),
                 m_player->getSelectedAudioLanguage().c_str());
    return true;
}

bool BroadCastPlayerControl::changeSubtitleLanguage(QString language)
{
    if (!m_player)
        return false;
    m_player->changeSubtitleLanguage(language.toStdString());
    return true;
}

// This and the getters below return an empty value when there is no player.
QStringList BroadCastPlayerControl::getAudioLanguages()
{
    return m_player ? toStringList(m_player->getAudioLanguages()) : QStringList();
}

QStringList BroadCastPlayerControl::getSubtitleLanguages()
{
    return m_player ? toStringList(m_player->getSubtitleLanguages()) : QStringList();
}

QString BroadCastPlayerControl::getSelectedAudioLanguage()
{
    return m_player ? QString::fromStdString(m_player->getSelectedAudioLanguage()) : QString();
}

QString BroadCastPlayerControl::getSelectedSubtitleLanguage()
{
    return m_player ? QString::fromStdString(m_player->getSelectedSubtitleLanguage()) : QString();
}
