/*
 * Presents one catalogue programme to the lists and views. init() accepts only programme content
 * and copies its start and end into local-time fields; the time, date and duration getters then
 * read these copies and not the catalogue item. Whether it is recorded is asked of the item on
 * each call.
 */
#include "orvanetv/ov_program.h"

#include "orvanetv/log.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_service.h"

#include <vimbal/program.h>

OvProgram::OvProgram(OvService *service)
    : MediaObject(service)
{
}

OvProgram::~OvProgram() = default;

bool OvProgram::init(AvContent *content, int index)
{
    if (!content || content->getAvType() != AvContent::AV_TYPE_PROGRAM) {
        ORVANE_ERROR("init : wrong content Type Given! ");
        return false;
    }
    MediaObject::init(content, index);
    loadTimes();
    return true;
}

// A null item, or one that is not a Program, counts as not recorded.
bool OvProgram::isRecorded()
{
    auto *program = dynamic_cast<Program *>(item);
    return program && program->isScheduledForRecording();
}

bool OvProgram::isPlaying()
{
    if (!startTime.isValid() || !endTime.isValid())
        return false;
    const QDateTime now = ModelClock::now();
    // The end is exclusive: a programme from 20:00 to 20:15 plays at 20:00:00 but not at 20:15:00,
    // so back-to-back programmes never play together.
    return startTime <= now && now < endTime;
}

QString OvProgram::getStartTimeText(bool shortFormat)
{
    if (startTime.isNull())
        return QString();
    return startTime.time().toString(shortFormat ? QStringLiteral("hh:mm") : QStringLiteral("hh:mm:ss"));
}

QString OvProgram::getStartDateText(bool shortFormat)
{
    return startTime.date().toString(shortFormat ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yyyy"));
}

QString OvProgram::getEndTimeText(bool shortFormat)
{
    return endTime.time().toString(shortFormat ? QStringLiteral("hh:mm") : QStringLiteral("hh:mm:ss"));
}

QString OvProgram::getDurationText(bool shortFormat)
{
    qint64 seconds = 0;
    // A missing or reversed time leaves 0 and gives "00:00". From 21:30 to 23:00 is 5400 seconds,
    // shown as "01:30"; whole days are cut off, so 25 hours show as "01:00".
    if (startTime.isValid() && endTime.isValid() && startTime < endTime)
        seconds = startTime.secsTo(endTime);
    const QTime duration = QTime(0, 0).addSecs(static_cast<int>(seconds % 86400));
    return duration.toString(shortFormat ? QStringLiteral("hh:mm") : QStringLiteral("hh:mm:ss"));
}

QDateTime OvProgram::getStartDateTime() { return startTime; }
QDateTime OvProgram::getEndDateTime() { return endTime; }
QTime OvProgram::getStartTimeOfDay() { return startTime.time(); }
QTime OvProgram::getEndTimeOfDay() { return endTime.time(); }
QDate OvProgram::getStartDate() { return startTime.date(); }
QDate OvProgram::getEndDate() { return endTime.date(); }

QVariant OvProgram::getData(int index)
{
    if (index == 0 || index == 1)
        return userData[index];
    // An index outside the two slots reads as 0, and setData() ignores it.
    return QVariant(0);
}

void OvProgram::setData(int index, const QVariant &value)
{
    if (index == 0 || index == 1)
        userData[index] = value;
}

void OvProgram::loadTimes()
{
    auto *program = dynamic_cast<Program *>(item);
    if (!program) {
        ORVANE_ERROR("init : no program pointer given! ");
        return;
    }
    startTime = catalogueTimeToLocal(program->getStartTime());
    endTime = catalogueTimeToLocal(program->getEndTime());
}

void OvProgram::clearStates()
{
    setFavorite(false);
    setRecommended(false);
    setReminded(false);
    setRecorded(false);
    setOftenWatched(false);
}

int OvProgram::getStateFlags()
{
    // Each state has its own bit, so a programme that is recorded and a favourite gives 4 + 16 =
    // 20. The recorded bit comes from the catalogue item through isRecorded().
    int flags = 0;
    if (isOftenWatched())
        flags |= 1;
    if (isRecommended())
        flags |= 2;
    if (isRecorded())
        flags |= 4;
    if (isReminded())
        flags |= 8;
    if (isFavorite())
        flags |= 16;
    return flags;
}
