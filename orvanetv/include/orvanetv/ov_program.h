#pragma once

#include "orvanetv/media_object.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>

class OvService;

// One programme of the guide, with its start and end in local time.
class OvProgram : public MediaObject
{
    Q_OBJECT

public:
    explicit OvProgram(OvService *service);
    ~OvProgram() override;

    bool init(AvContent *item, int pluginIndex) override;
    bool isRecorded() override;
    // On air: start <= now < end, compared as date-times.
    bool isPlaying() override;

    virtual QString getStartTimeText(bool shortFormat);
    virtual QString getStartDateText(bool shortFormat);
    virtual QString getEndTimeText(bool shortFormat);
    virtual QString getDurationText(bool shortFormat);
    virtual QDateTime getStartDateTime();
    virtual QDateTime getEndDateTime();
    virtual QTime getStartTimeOfDay();
    virtual QTime getEndTimeOfDay();
    virtual QDate getStartDate();
    virtual QDate getEndDate();
    virtual QVariant getData(int index);
    virtual void setData(int index, const QVariant &value);
    virtual void loadTimes();
    virtual void clearStates();

    int getStateFlags();

    // Drops the item; the owning service does this before deleting a
    // programme its plug-in no longer lists.
    void detach() { detachItem(); }

private:
    QDateTime startTime;
    QDateTime endTime;
    QVariant userData[2];
};
