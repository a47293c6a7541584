// Gallery entries of the recordings screen's table: recordings in
// description mode with a running one, and the timers in list mode.
#include "gallery_registry.h"

#include "rec_fakes.h"

#include "orvanetv/rec_view.h"

#include <QGraphicsScene>
#include <QPainter>

using namespace orvane_test;

namespace {

// Builds a recordings screen over fake data and registers two shots of it. One function serves
// both: its flag picks the type of group, the lists and entries, and the setter through which the
// view receives the group. A local helper creates each list with a plain logo and puts it in the
// group, and fill() then adds entries whose times are worked out from one day. The data is
// complete before the view gets it, and the view is shown, refreshed and navigated last.
QPixmap channelLogo(const QColor &colour)
{
    QPixmap logo(32, 32);
    logo.fill(colour);
    return logo;
}

// The start is a time of day on the date given to fill(); the length is in minutes, so an entry
// may end on the next day.
struct Sample {
    const char *title;
    const char *description;
    int hour, minute, minutes;
};

// Ids count up from firstId, so two calls on one list need ranges that don't meet: the "today"
// recordings use 1 and then 2.
void fill(RecList *list, RecEntry::Kind kind, int firstId, const std::vector<Sample> &samples, QDate day)
{
    int id = firstId;
    for (const Sample &s : samples) {
        RecEntry *entry = list->add(id++, QString::fromLatin1(s.title), kind);
        entry->description = QString::fromLatin1(s.description);
        entry->start = QDateTime(day, QTime(s.hour, s.minute));
        // Adding seconds to a full date and time carries over midnight: "Blocked film" starts at
        // 23:00, runs 90 minutes and ends at 00:30 a day later.
        entry->end = entry->start.addSecs(s.minutes * 60);
        entry->duration = static_cast<unsigned int>(s.minutes * 60);
    }
}

GalleryShot recordingsShot(QSize screen, bool timers)
{
    GalleryShot shot;
    shot.scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    // Dates are counted from the day of the run, so the entries' dates differ from one day to the
    // next.
    const QDate today = QDate::currentDate();
    auto *group = new RecGroup(timers ? MediaObject::TYPE_SCHEDULINGS_GROUP : MediaObject::TYPE_RECORDINGS_GROUP);
    // The scene owns the group, which the view is merely handed further down.
    group->setParent(shot.scene);
    auto addList = [group](const char *key, const QColor &colour) {
        auto *list = new RecList(QString::fromLatin1(key));
        list->logo = channelLogo(colour);
        group->insertObject(list);
        return list;
    };
    if (timers) {
        fill(addList("recordings.playlist.today", QColor(0x1f, 0x5f, 0xa8)), RecEntry::Timer, 1,
             {{"Record Me", "Evening magazine", 20, 15, 45}, {"Late film", "A thriller", 22, 0, 110}}, today);
        fill(addList("recordings.playlist.tomorrow", QColor(0xa8, 0x2f, 0x1f)), RecEntry::Timer, 10,
             {{"Morning news", "", 7, 0, 30}}, today.addDays(1));
        // These are new entries, not shared ones, so their ids start at 20, clear of the 1, 2 and
        // 10 used above.
        fill(addList("schedulings.playlist.all", QColor(0x2f, 0x8a, 0x3c)), RecEntry::Timer, 20,
             {{"Record Me", "Evening magazine", 20, 15, 45}, {"Late film", "A thriller", 22, 0, 110},
              {"Morning news", "", 7, 0, 30}},
             today);
    } else {
        RecList *now = addList("recordings.playlist.today", QColor(0x1f, 0x5f, 0xa8));
        fill(now, RecEntry::Running, 1, {{"Record Me", "Evening magazine, recording now", 20, 15, 45}}, today);
        // Must come before the next fill(): the running entry is still the sole one in the list,
        // so index 0 is sure to be it.
        static_cast<RecEntry *>(now->getObjectAt(0))->active = true;
        fill(now, RecEntry::Finished, 2, {{"Quiz night", "Questions and answers for the whole family", 18, 0, 50}},
             today);
        // The returned list is left unfilled on purpose of the shot: the table also gets a list
        // without entries.
        addList("recordings.playlist.tomorrow", QColor(0x40, 0x40, 0x40));
        fill(addList("recordings.playlist.weeks.this", QColor(0x6b, 0x3f, 0xa0)), RecEntry::Finished, 10,
             {{"Documentary", "Rivers of the north, part two", 21, 0, 55},
              {"Concert", "Live from the old hall", 20, 0, 95},
              {"Children's hour", "Stories and songs", 16, 30, 30}},
             today.addDays(-3));
        RecList *older = addList("recordings.playlist.older", QColor(0xc8, 0x8a, 0x12));
        fill(older, RecEntry::Finished, 20, {{"Blocked film", "Not for the young", 23, 0, 90}}, today.addDays(-40));
        static_cast<RecEntry *>(older->getObjectAt(0))->blocked = true;
    }
    auto *view = new RecView;
    shot.scene->addItem(view);
    view->resizeView(screen.width(), screen.height());
    if (timers) {
        // Timers need the mode and a press of the list button on top of the group; recordings stay
        // in the mode the view starts in.
        view->setSchedulingsGroup(group);
        view->setSchedulingsMode(true);
        view->pressListViewButton();
    } else {
        view->setRecordingsGroup(group);
    }
    view->show();
    view->refreshVisibleRows();
    view->navigate(9);
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("recordings", "recordings table in description mode, a running recording in front",
                     [](QSize screen) { return recordingsShot(screen, false); });
ORVANE_GALLERY_ENTRY("recordings-timers", "timers table in list mode with the record button",
                     [](QSize screen) { return recordingsShot(screen, true); });
