#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class AvContent;
class MediaObject;
class NtfPlayerStatus;
class QWidget;

// The handle on a catalogue player that the controller and the views use.
class AbstractPlayerControl : public QObject
{
    Q_OBJECT

public:
    enum { TYPE_BROADCAST = 1, TYPE_STREAMING = 2 };

    virtual QWidget *getVideoWidget() = 0;
    virtual void play(MediaObject *object) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // mode 0: relative seconds; 1 and 2: positions of the seek bar.
    virtual void seek(int value, int mode) = 0;
    // Values outside 0..100 are ignored.
    virtual void setVolume(unsigned int volume) = 0;
    virtual int getVolume() = 0;
    virtual void toggleMute() = 0;
    virtual bool isMuted() = 0;
    virtual bool isPlaying() = 0;
    virtual int getType() = 0;
    virtual NtfPlayerStatus *getPlayerStatusNotifier() = 0;

    // false while a screen covers the whole picture: the player need not
    // decode or draw it, the sound goes on. Holds for later plays too.
    virtual void setPictureShown(bool) {}
    // Readies the object's picture while its start waits (a channel
    // change's delay); false when it cannot. The next prepare or play, or
    // releasePrepared, lets it go.
    virtual bool prepare(MediaObject *) { return false; }
    virtual void releasePrepared() {}
    virtual bool toggleTeletext(MediaObject *, int) { return false; }
    virtual bool setTeletextPage(int, int) { return false; }
    virtual bool changeTeletextPage(int) { return false; }
    virtual bool isTeletextActive() { return false; }
    virtual QWidget *toggleSecondaryPlayer(MediaObject *, QWidget *) { return nullptr; }
    virtual AvContent *getPlayingContent(QObject *) { return nullptr; }
    virtual bool changeAudioLanguage(QString) { return false; }
    virtual QStringList getAudioLanguages() { return {}; }
    virtual QString getSelectedAudioLanguage() { return {}; }
    virtual bool changeSubtitleLanguage(QString) { return false; }
    virtual QStringList getSubtitleLanguages() { return {}; }
    virtual QString getSelectedSubtitleLanguage() { return {}; }
};
