/*
 * Extends a media list so that its entries can be lists themselves, and adds a QTimer with
 * settings for a repeated update. The setters for count, interval and enabling steer that task,
 * and slot_updateTask is its slot. A change in a contained list has its own signal, apart from the
 * one for the group.
 */
#pragma once

#include "orvanetv/media_list.h"

#include <QList>
#include <QString>
#include <QTimer>

// A list of lists with a periodic update task that refreshes the contained
// lists marked as changed.
class MediaListGroup : public MediaList
{
    Q_OBJECT

public:
    explicit MediaListGroup(QObject *parent = nullptr);
    ~MediaListGroup() override;

    bool init(AvContent *item, int pluginIndex) override;
    // Pure again, and updateList() is still open from MediaList, so a concrete group has to define
    // both.
    int getObjectType() override = 0;
    QString getTitle() override;
    int getChannelNumber() override;
    void insertObject(MediaObject *object) override;
    bool removeObject(MediaObject *object) override;
    void unselectAll() override;

    virtual void setUpdateTaskEnabled(bool enabled);
    virtual bool isUpdateTaskEnabled();
    virtual void setTitle(const QString &title);
    virtual void setContentUpdated(AvContent *content);
    virtual void setId(int id);
    virtual void startUpdateTask();
    virtual void setUpdateCount(int count);
    virtual void setUpdateInterval(int seconds);
    virtual QList<MediaObject *> findObjects(AvContent *content);
    virtual void emitListUpdated();
    virtual void emitContainedListUpdated(MediaList *list);

    MediaList *getListAt(int index);
    MediaList *getListById(int id);
    void clearCurrentObjectsExcept(MediaList *list);
    virtual void stopUpdateTask();

    bool isRunning() const { return running; }
    QTimer *updateTimerForTests() { return &updateTimer; }

public slots:
    virtual void slot_updateTask();

signals:
    void signal_containedListUpdated(MediaListGroup *group, MediaList *list);

protected:
    QTimer updateTimer;
    int id = 0;
    bool stopRequested = false;
    int updateCount = 1000;
    // Milliseconds, as QTimer wants, while setUpdateInterval() takes seconds: the default of 10000
    // equals a call with 10.
    int updateIntervalMs = 10000;
    QString title = QStringLiteral("MediaListGroup");
    bool busy = false;
    bool running = false;
    bool updateTaskEnabled = true;
};
