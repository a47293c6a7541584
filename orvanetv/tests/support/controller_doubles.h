/*
 * One FakeCeHandler holds the player, recorder and update doubles as members and passes its own
 * log to the first two, so their calls and its own land in a single list in the order they happen.
 * Tests steer the doubles by setting public fields and read the outcome from the log or from those
 * fields. loadPlugins() fills the groups and configurations whose addresses the getters hand out.
 * The onPlay and onQuit callbacks run inside play() and quit(), so a test can look at the state in
 * the middle of a sequence.
 */
#pragma once

// Doubles of what the application controller drives: the catalogue
// connection with a fixed broadcast plug-in of services, a player control
// that logs its calls and colours its video widget after what plays, a
// recorder handler, an update notifier and a plain media object.

#include "orvanetv/abstract_player_control.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/update_notifier.h"

#include "fake_catalogue.h"

#include <QColor>
#include <QPainter>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace orvane_test {

// The colour the fake player shows for a title.
inline QColor colourOf(const QString &title) { return QColor::fromHsv(int(qHash(title) % 360), 255, 255); }

// A video surface painted in one colour.
class ColourWidget : public PlaybackWidget
{
public:
    QColor colour = Qt::black;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// Logs every call; its video widget shows the colour of what plays.
class FakePlayerControl : public AbstractPlayerControl
{
    Q_OBJECT

public:
    // The log is borrowed, not owned, so the list must outlive the player.
    explicit FakePlayerControl(QStringList *log) : m_log(log) {}
    // The widget may already have been deleted by a parent it was placed in. The QPointer is then
    // null and this delete does nothing.
    ~FakePlayerControl() override { delete widget; }

    QWidget *getVideoWidget() override
    {
        // Made on the first request and kept. If someone else deleted it in the meantime, the
        // pointer reads null and a fresh one is made.
        if (!widget)
            widget = new ColourWidget;
        return widget;
    }
    void play(MediaObject *object) override
    {
        *m_log << QStringLiteral("play ") + object->getTitle();
        // play() does not create the widget, so getVideoWidget() must have been called before it.
        widget->colour = colourOf(object->getTitle());
        widget->update();
        playing = true;
        // Called last, so the callback already finds the log entry written and isPlaying() true.
        if (onPlay)
            onPlay();
    }
    void pause() override { *m_log << "pause"; }
    void resume() override { *m_log << "resume"; }
    void stop() override
    {
        *m_log << "player stop";
        playing = false;
    }
    // The value comes before the mode, so seek(10, 1) is logged as "seek 10 1".
    void seek(int value, int mode) override { *m_log << QStringLiteral("seek %1 %2").arg(value).arg(mode); }
    void setVolume(unsigned int value) override
    {
        // A value above 100 is ignored and not cut down to 100: after setVolume(150) the volume is
        // still 50 if it was 50 before, and the log, when switched on, says "volume 50".
        if (value <= 100)
            volume = static_cast<int>(value);
        if (logVolume)
            *m_log << QStringLiteral("volume %1").arg(volume);
    }
    int getVolume() override { return volume; }
    void toggleMute() override { muted = !muted; }
    bool isMuted() override { return muted; }
    bool isPlaying() override { return playing; }
    int getType() override { return TYPE_BROADCAST; }
    NtfPlayerStatus *getPlayerStatusNotifier() override { return nullptr; }
    void setPictureShown(bool shown) override { pictureShown = shown; }
    // Readied services, in their own list: other tests read the log whole.
    bool prepare(MediaObject *object) override
    {
        readied << QStringLiteral("prepare ") + object->getTitle();
        return true;
    }
    void releasePrepared() override { readied << QStringLiteral("release"); }
    // A second picture: on when off, off when on.
    QWidget *toggleSecondaryPlayer(MediaObject *, QWidget *parent) override
    {
        // The QPointer decides between on and off. If the parent took the picture down with it,
        // this reads null and the next call switches on again instead of off.
        if (pip) {
            *m_log << "pip off";
            delete pip;
            return nullptr;
        }
        *m_log << "pip on";
        // The parent owns the picture. Deleting it above also takes it out of the parent's
        // children, so it is not deleted twice.
        pip = new QWidget(parent);
        return pip;
    }

    QPointer<ColourWidget> widget;
    QPointer<QWidget> pip;
    QStringList readied;
    std::function<void()> onPlay;
    int volume = 50;
    // Off at first, so volume changes add no entries to a log that is compared as a whole.
    bool logVolume = false;
    bool muted = false;
    bool playing = false;
    bool pictureShown = true;

private:
    QStringList *m_log;
};

// QObject has to be the first base class, because Qt's meta-object compiler requires it with
// multiple inheritance.
class FakeRecorderHandler : public QObject, public RecorderHandlerServant
{
    Q_OBJECT

public:
    explicit FakeRecorderHandler(QStringList *log) : m_log(log) {}

    bool isRecorderReady() override { return true; }
    void requestTimedRecord(const QString &, ulong, ulong, MediaList *) override {}
    void requestRecord(MediaList *, MediaObject *) override {}
    void requestModifyScheduling(ClipObject *, ulong, ulong, const QString &) override {}
    void requestTimeShift(MediaObject *) override {}
    void requestRecordStop(MediaList *, MediaObject *) override {}
    // Each object gets id 0 and no id leads back to an object, so nothing can be looked up through
    // this double.
    quint64 objectId(MediaObject *) override { return 0; }
    MediaObject *objectForId(quint64) override { return nullptr; }

    bool timedRecord(const QString &name, ulong, ulong, MediaList *) override
    {
        *m_log << QStringLiteral("timedRecord ") + name;
        // The request is logged but reported as not carried out, so a caller takes its failure
        // path.
        return false;
    }
    void stopTimeShift() override {}
    void stopRecording(MediaList *, MediaObject *object) override
    {
        *m_log << QStringLiteral("stopRecording ") + object->getTitle();
    }
    // Whether a recording runs follows from the titles alone. A test fills the list to pretend
    // that one is active; stopAllRecordings() empties it, while stopRecording() only logs and
    // leaves the title in place.
    bool hasActiveRecordings() override { return !titles.isEmpty(); }
    QStringList getActiveRecordingTitles() override { return titles; }
    void stopAllRecordings() override
    {
        *m_log << "stopAllRecordings";
        titles.clear();
    }

    QStringList titles;

signals:
    // None of the methods above emits these signals, so a request made to this double has no
    // effect through them.
    void signal_recordRequested(MediaList *list, MediaObject *object);
    void signal_timedRecordRequested(QString name, ulong start, ulong end, MediaList *list);
    void signal_modifySchedulingRequested(ClipObject *clip, ulong start, ulong end, QString name);
    void signal_timeShiftRequested(MediaObject *object);
    void signal_recordStopRequested(MediaList *list, MediaObject *object);

private:
    QStringList *m_log;
};

class FakeUpdateNotifier : public NtfUpdate
{
    Q_OBJECT

public:
    void checkUpdateIfDue() override { ++dueChecks; }
    void checkUpdate() override {}
    void downloadUpdate() override {}
    void cancelDownload() override {}
    void installUpdate() override {}
    int state() override { return 0; }
    void setState(int) override {}
    void loadSettings(QSettings *) override {}
    int dueChecks = 0;
};

// A clip or other object that is not a catalogue service.
class TestObject : public MediaObject
{
    Q_OBJECT

public:
    // The content stays with the caller. It is neither copied nor deleted here, so it must live as
    // long as the object is asked for it.
    TestObject(int type, const QString &title, AvContent *content) : m_type(type), m_title(title), m_content(content) {}
    int getObjectType() override { return m_type; }
    QString getTitle() override { return m_title; }
    bool isPlayable() override { return true; }
    AvContent *getAvContent() override { return m_content; }
    bool isBlockedByParentalControl() override { return false; }

private:
    int m_type;
    QString m_title;
    AvContent *m_content;
};

// The catalogue connection with a fixed broadcast plug-in of services.
class FakeCeHandler : public CeHandler
{
    Q_OBJECT

public:
    // The player and recorder are declared before m_log and are therefore built first. They take
    // the constructor's argument, as the member is not yet set at that point.
    explicit FakeCeHandler(QStringList *log) : player(log), recorder(log), m_log(log)
    {
        activeServices()->setUpdateTaskEnabled(false);
    }
    // This runs before the members are destroyed, so the recorder is still there while the
    // notifier that points to it is deleted along with its configuration.
    ~FakeCeHandler() override { qDeleteAll(configurations); }

    void startOpeningEngine(const QList<UIOptionGroup *> &) override {}
    bool initialize(const QList<UIOptionGroup *> &) override
    {
        *m_log << "initialize";
        // Undoes an earlier quit(), so the same handler can go through a second start.
        closing = false;
        return true;
    }
    bool loadPlugins() override
    {
        *m_log << "loadPlugins";
        activeServices()->setServices(plugin.getServices(), 0, 0);
        groups = {activeServices()};
        // The configurations are built anew on each call, so a change to the broadcast or
        // streaming flag takes effect at the next load. Pointers kept from an earlier load are no
        // longer valid.
        qDeleteAll(configurations);
        configurations.clear();
        if (broadcast)
            addConfiguration(1, new NtfRecorderImpl(&recorder));
        if (streaming)
            addConfiguration(2, nullptr);
        return true;
    }
    void quit() override
    {
        *m_log << "quit";
        // Set before the callback, so code run from onQuit already sees isClosing() return true.
        closing = true;
        if (onQuit)
            onQuit();
    }
    std::function<void()> onQuit;
    QStringList notices;
    QStringList storeNotices() override { return notices; }
    bool isClosing() override { return closing; }
    // The flag is written as a number: true gives "setDiscovering 1" and false "setDiscovering 0".
    void setDiscovering(bool on) override { *m_log << QStringLiteral("setDiscovering %1").arg(on); }
    bool discover(const std::string &) override
    {
        *m_log << "discover";
        return true;
    }
    void stopPlaylistUpdates() override { *m_log << "stopPlaylistUpdates"; }
    // A test can put its own notifier in place of the counting one. It is not deleted here, so it
    // remains the test's to clean up.
    NtfUpdate *getUpdateNotifier() override { return updateOverride ? updateOverride : &update; }
    QList<MediaListGroup *> *getRecorderGroups() override { return &groups; }
    QList<BasePluginCfgObject *> *getPluginConfigurations() override { return &configurations; }
    AvContent *getLastShownService() override { return last; }
    // What is kept is the object's content, not the object, which must not be null because it is
    // asked for that content here.
    void setLastShownService(MediaObject *object) override { last = object->getAvContent(); }
    AbstractPlayerControl *getPlayerControl(MediaObject *) override { return &player; }
    RecorderHandlerServant *getRecorderHandler() override { return &recorder; }
    // The state field answers for kind 1 alone; other kinds report 1 whatever it holds.
    int getPluginState(int kind) override { return kind == 1 ? state : 1; }
    QString versionString() override { return QStringLiteral("test version"); }

    FakeBroadcastPlugin plugin;
    FakePlayerControl player;
    FakeRecorderHandler recorder;
    FakeUpdateNotifier update;
    NtfUpdate *updateOverride = nullptr;
    QList<MediaListGroup *> groups;
    QList<BasePluginCfgObject *> configurations;
    AvContent *last = nullptr;
    int state = 3;
    bool broadcast = true;
    bool streaming = false;
    bool closing = false;

private:
    void addConfiguration(int type, AbstractNotifier *notifier)
    {
        auto *configuration = new BasePluginCfgObject;
        configuration->setType(type);
        if (notifier) {
            // Making the configuration the parent hands over ownership, so deleting the
            // configuration also deletes its notifier.
            notifier->setParent(configuration);
            configuration->addNotifier(notifier);
        }
        configurations << configuration;
    }
    QStringList *m_log;
};

} // namespace orvane_test
