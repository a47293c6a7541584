#pragma once

#include "orvanetv/media_list.h"

#include <QHash>

class OvProgram;
class Program;
class Service;

// One channel: a list of its programmes in start order.
class OvService : public MediaList
{
    Q_OBJECT

public:
    explicit OvService(QObject *group = nullptr);
    ~OvService() override;

    bool init(AvContent *item, int pluginIndex) override;
    QString getTitle() override;
    // The sort key: the channel number, or past every numbered TV channel
    // (2^29) and every TV channel (2^30, radio) without a saved order.
    int getChannelNumber() override;
    bool updateList() override;
    void insertObject(MediaObject *object) override;
    bool removeObject(MediaObject *object) override;
    void clear() override;
    MediaObject *getCurrentObject() override;
    bool isRecorded() override;
    bool isBlockedByParentalControl() override;
    void setRecorded(MediaObject *object, bool value) override;
    using MediaList::setRecorded;

    virtual QPixmap getLogo(OvService *service, int width, int height);
    using MediaList::getLogo;

    bool insertProgram(Program *program);
    // Adds the programmes the plug-in lists and drops those it no longer
    // does; true when anything changed.
    bool loadPrograms();
    void updateCurrentProgram();
    OvProgram *getProgramAt(int index);
    OvProgram *getProgramById(int id);
    void clearSelection();
    int channelNumber();
    void setDefaultOrder(bool value) { defaultOrder = value; }
    bool hasDefaultOrder() const { return defaultOrder; }
    // Forgets the item and those of the programmes; the plug-in dropped them.
    void detach();

    static bool programLess(MediaObject *a, MediaObject *b);

signals:
    void signal_programStateChanged(OvProgram *program);

private:
    bool defaultOrder = false;
    Service *service = nullptr;
    QHash<int, OvProgram *> programsById;
};
