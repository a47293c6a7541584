#pragma once

#include <QDateTime>
#include <mutex>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <atomic>

class AvContent;
class MediaList;

// One catalogue item in the GUI, with GUI-side state. The item stays the
// plug-in's; the object keeps a raw pointer and its object id, read once at
// init, so lookups by id never touch an item that may have gone.
class MediaObject : public QObject
{
    Q_OBJECT

public:
    enum ObjectType {
        TYPE_NONE = 0,
        TYPE_TV_PROGRAM = 0x11,
        TYPE_RADIO_PROGRAM = 0x12,
        TYPE_CLIP = 0x21,
        TYPE_SERVICE = 0x113,
        TYPE_SCHEDULING = 0x114,
        TYPE_PLAYLIST = 0x122,
        TYPE_SERVICES_GROUP = 0x201,
        TYPE_PLAYLIST_GROUP = 0x202,
        TYPE_RECORDINGS_GROUP = 0x203,
        TYPE_SCHEDULINGS_GROUP = 0x204
    };
    static constexpr int PROGRAM_BIT = 0x10;
    static constexpr int LIST_BIT = 0x100;

    // Objects made without a parent on another thread move to the GUI
    // thread at once: they are used and deleted only there.
    explicit MediaObject(QObject *parent = nullptr);
    ~MediaObject() override;

    virtual bool isEqual(MediaObject *other);
    virtual bool isLessThan(MediaObject *other);
    virtual bool init(AvContent *item, int pluginIndex);
    virtual int getPluginIndex();
    virtual void setPluginIndex(int index);
    virtual int getId();
    virtual int getObjectType();
    virtual QString getTitle();
    virtual QString getDurationTimeString();
    virtual unsigned int getDuration();
    virtual QString getDateString(const QString &format);
    virtual QString getStartTimeString(const QString &format);
    virtual QDateTime getStartTime();
    virtual QString getEndTimeString(const QString &format);
    virtual QDateTime getEndTime();
    // The service a recording or timer is of; empty for other objects.
    virtual QString getServiceName();
    virtual QString getDescription();
    virtual QString getLogoUri();
    virtual void loadLogo();
    virtual AvContent *getAvContent();
    virtual MediaList *getParentList();
    virtual int getRecommendationsCount();
    virtual int getParentalRating();
    virtual bool isFavorite();
    virtual bool isRecorded();
    virtual bool isActiveRecording();
    virtual bool isPlayable();
    virtual bool isBlockedByParentalControl();
    virtual bool isRecommended();
    virtual bool isOftenWatched();
    virtual bool isReminded();
    virtual bool isSelected();
    virtual bool isMarked();
    virtual bool isProtected();
    virtual bool isUpdatePending();
    virtual void setUpdatePending(bool pending);
    virtual void setParentList(MediaList *list);
    virtual bool isPlaying();
    virtual void setSelected(bool value);
    virtual void setMarked(bool value);
    virtual void setFavorite(bool value);
    virtual void setRecorded(bool value);
    virtual void setRecommended(bool value);
    virtual void setOftenWatched(bool value);
    virtual void setReminded(bool value);
    virtual void setRecommendationCount(int count);
    virtual void setLogo(QPixmap logo);
    virtual void setDefaultLogo(QPixmap logo);
    virtual QPixmap getLogo();
    virtual QPixmap getDefaultLogo();

    bool isRecording();
    void setTimeShift(bool on);
    bool isTimeShift();

protected:
    // Forgets the item (its plug-in dropped it); the object keeps living
    // until the GUI thread deletes it.
    void detachItem();

    QPointer<MediaList> parentList;
    std::mutex stateMutex;
    AvContent *item = nullptr;
    std::atomic<int> cachedId{-1};
    bool selected = false;
    bool marked = false;
    bool recorded = false;
    bool recommended = false;
    bool oftenWatched = false;
    bool updatePending = false;
    bool timeShift = false;
    int recommendationsCount = 0;
    int parentalRating = -1;
    int pluginIndex = -1;
};
