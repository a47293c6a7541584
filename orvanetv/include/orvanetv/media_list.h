#pragma once

#include "orvanetv/media_object.h"
#include "orvanetv/model_meta_types.h"

#include <mutex>
#include <QPixmap>
#include <QPointer>
#include <QVector>

#include <atomic>

// An ordered, mutex-guarded list of model objects with a current object,
// logos and per-object state setters that report through signals. Every
// walk, search and setter takes the (recursive) list mutex; signals go out
// after it is released, and objects are deleted after that too.
class MediaList : public MediaObject
{
    Q_OBJECT

public:
    explicit MediaList(QObject *parent = nullptr);
    ~MediaList() override;

    bool init(AvContent *item, int pluginIndex) override = 0;
    void setLogo(QPixmap logo) override;
    void setDefaultLogo(QPixmap logo) override;
    QPixmap getLogo() override;
    QPixmap getDefaultLogo() override;

    virtual void lock();
    virtual void unlock();
    // True while any thread holds the list through lock().
    virtual bool isLocked();
    virtual int getChannelNumber() = 0;
    virtual bool updateList() = 0;
    virtual void clear();
    virtual void unselectAll();
    virtual void insertObject(MediaObject *object);
    virtual bool removeObject(MediaObject *object);
    virtual MediaObject *getObject(int index);
    virtual MediaObject *getObjectAt(int index);
    virtual int indexOf(MediaObject *object);
    virtual MediaObject *findById(int id);
    virtual bool containsId(int id);
    virtual int count();
    virtual int size();
    virtual MediaObject *findByContent(AvContent *content);
    virtual MediaObject *getNext(MediaObject *object);
    virtual MediaObject *getPrevious(MediaObject *object);
    virtual void setCurrentObject(MediaObject *object);
    virtual MediaObject *getCurrentObject();
    virtual void clearCurrentObject();
    virtual void setFavorite(MediaObject *object, bool value, bool notify);
    virtual void setRecorded(MediaObject *object, bool value);
    virtual void setRecommended(MediaObject *object, bool value);
    virtual void setOftenWatched(MediaObject *object, bool value);
    virtual void setReminded(MediaObject *object, bool value);
    virtual void setSelected(MediaObject *object, bool value);
    virtual void setRecommendationCount(MediaObject *object, int count);
    virtual MediaObject *getSelectedObject();
    virtual QVector<MediaObject *> *getObjects();
    virtual QPixmap getScaledLogo(MediaObject *object, int width, int height);
    virtual QPixmap getScaledDefaultLogo(MediaObject *object, int width, int height);
    virtual void setObjectLogo(MediaObject *object, QPixmap logo);
    virtual void setObjectDefaultLogo(MediaObject *object, QPixmap logo);

    using MediaObject::setFavorite;
    using MediaObject::setOftenWatched;
    using MediaObject::setRecommendationCount;
    using MediaObject::setRecommended;
    using MediaObject::setRecorded;
    using MediaObject::setReminded;
    using MediaObject::setSelected;

    // Whether the list may grow when asked (a playlist that pages); on from
    // construction.
    bool hasMoreContent() const { return moreContent; }
    void setMoreContent(bool on) { moreContent = on; }

    // No lock, no bounds check: the caller keeps 0 <= index < count.
    MediaObject *getObjectUnchecked(int index);
    // A copy of the objects, taken under the list mutex.
    QVector<MediaObject *> snapshot();

    // Width x 0 scales by width, 0 x height by height, both keep the
    // aspect ratio inside the box; anything else is returned unchanged.
    static QPixmap scaleLogo(const QPixmap &logo, int width, int height);

signals:
    void signal_objectUpdated(MediaList *list, MediaObject *object);
    void signal_objectStateChanged(MediaList *list, MediaObject *object);
    void signal_objectInserted(MediaList *list, MediaObject *object);
    void signal_objectIsToRemoved(MediaList *list, MediaObject *object);
    void signal_listUpdated(MediaList *list);
    void signal_logoUpdated(MediaList *list, MediaObject *object);
    void signal_currentObjectChanged(MediaList *list, MediaObject *object);

protected:
    // Deletes a removed object on its own thread.
    static void disposeObject(MediaObject *object);
    // Removes every object and hands each to the caller, with the removal
    // signal already sent.
    QVector<MediaObject *> takeAllObjects();
    virtual bool containsPointer(MediaObject *object);
    // A state setter: old value, new value, then the two signals.
    template <typename Read, typename Write>
    void changeState(MediaObject *object, const char *nullMessage, Read read, Write write, bool notify = true);

    QPointer<MediaObject> currentObject;
    std::recursive_mutex listMutex;
    std::atomic<int> lockDepth{0};
    QVector<MediaObject *> objects;
    QPixmap logo;
    QPixmap defaultLogo;
    std::atomic<bool> moreContent{true};
};
