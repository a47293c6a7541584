// The media card and its areas: name row, description, programme and clip
// information, button grid and the recommendation and indicator row.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/separator.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/text_widgets.h"

#include "fake_catalogue.h"
#include "media_card_builder.h"
#include "media_card_fakes.h"
#include "strip_fakes.h"
#include "toolkit_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsGridLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QTranslator>

#include <memory>

using orvane_test::CardList;
using orvane_test::CardObject;
using orvane_test::CardProgram;
using orvane_test::InfoKind;
using orvane_test::ToolkitTest;

namespace {

// Looks a key up through the translator that SetUp installs. An unknown key comes back unchanged,
// here and in the areas alike, so a comparison made with this helper alone would also hold without
// translations; the tests that compare with literal English as well cover that. A value for n
// fills %n and selects the plural form, and -1 means no number.
QString text(const char *context, const char *key, int n = -1)
{
    return QCoreApplication::translate(context, key, nullptr, n);
}

// Local time. The recording doubles take UTC, so tests convert with toUTC() where they build one,
// and the area has to convert back for display.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// A single QChar, so chopped(1) takes off the ellipsis and nothing else.
const QString kEllipsis = QString(QChar(0x2026));

// A clip of the catalogue with the values the clip area reads.
class TestClip : public Clip
{
public:
    TestClip(unsigned int id, AvType kind = AV_TYPE_CLIP)
        : Clip(id, nullptr, kind)
    {
    }
    std::string getUploader() override { return uploader; }
    unsigned int getViewCount() override { return views; }
    unsigned int getDuration() override { return seconds; }
    bool isBlockedByParentalControl() override { return false; }
    std::string uploader;
    unsigned int views = 0;
    unsigned int seconds = 0;
};

// A playlist of the given role whose objects keep the order added.
class RolePlaylist : public PlaylistObject
{
public:
    explicit RolePlaylist(int playlistRole) { role = playlistRole; }
    // Empties the list while this class's overrides still apply; in the base destructor virtual
    // calls would no longer reach them.
    ~RolePlaylist() override { clear(); }
    int getObjectType() override { return TYPE_PLAYLIST; }
    QString getTitle() override { return title; }
    QString title;
};

// Holds the scene and one parent widget of the card's size for the areas under test. A test makes
// an area or a whole card under host, hands it a list and an object with setMediaObject() or
// setCurrentObject(), and reads the result from the labels, layout and signals. Theme values must
// be written before the area is made. Time comes from ModelClock, which setNow() freezes, so
// progress can be checked to the second.
class MediaCardTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // A failed load ends SetUp, and GoogleTest then skips the body, so no test runs against
        // bare translation keys.
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        // A scene without an active window gives its items no focus. The event makes the scene
        // active although no view shows it, which the button focus tests need.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
        scene.setSceneRect(0, 0, 1920, 1080);
        host = new QGraphicsWidget;
        host->resize(480, 380);
        scene.addItem(host);
        orvane_test::registerCardPointers();
    }
    void TearDown() override
    {
        // Takes the areas below host with it and out of the scene, while the scene and the
        // translator still exist.
        delete host;
        QCoreApplication::removeTranslator(&translator);
        // The clock function is set for the whole process, so a frozen time would otherwise reach
        // the tests that follow.
        ModelClock::setNowFunction(nullptr);
        ToolkitTest::TearDown();
    }
    void setNow(const QDateTime &time)
    {
        // The time is captured by value and stays good after the caller's argument has gone.
        ModelClock::setNowFunction([time] { return time; });
    }
    template <class Area>
    Area *area()
    {
        // The area belongs to host and is deleted with it. 472 is the content width of a card 480
        // wide, and buildLayout() has to run before the child widgets are used.
        auto *made = new Area(host);
        made->resize(472, 150);
        made->buildLayout();
        return made;
    }
    QTranslator translator;
    QGraphicsScene scene;
    QGraphicsWidget *host = nullptr;
};

} // namespace

// ------------------------------------------------------------ programme area

TEST_F(MediaCardTest, TimeLineShowsStartEndAndTrueDuration)
{
    // Written before the area exists, because the area takes its format from the theme when it is
    // made and built.
    writeTheme("ctxmediacard.properties", "string:time-format:hh:mm\n");
    const QString h = text("CtxProgramInfoArea", "program.info.progress.hour");
    const QString m = text("CtxProgramInfoArea", "program.info.progress.minute");
    // Makes sure that real translations are loaded: with bare keys the expected strings below
    // would be put together from the same keys and still match.
    ASSERT_EQ(h, " h");
    // The length is split into hours and minutes and a part that is zero is left out: 20:15 to
    // 21:45 is 90 minutes, so 1 hour and 30 minutes, while a full hour shows no minutes. 23:30 to
    // 00:30 counts across midnight, and 40 seconds are 0 whole minutes, so the brackets go
    // altogether.
    const struct
    {
        QDateTime start, end;
        QString expected;
    } cases[] = {
        {at(3, 20, 15), at(3, 21, 45), "20:15 - 21:45 (1" + h + " 30" + m + ")"},
        {at(3, 23, 30), at(4, 0, 30), "23:30 - 00:30 (1" + h + ")"},
        {at(3, 10, 0), at(3, 10, 45), "10:00 - 10:45 (45" + m + ")"},
        {at(3, 18, 0), at(3, 20, 0), "18:00 - 20:00 (2" + h + ")"},
        // Under a minute there is no length to show.
        {at(3, 10, 0), at(3, 10, 0).addSecs(40), "10:00 - 10:00"},
        {at(3, 10, 0), at(3, 10, 0), "10:00 - 10:00"},
    };
    auto *info = area<CtxProgramInfoArea>();
    EXPECT_EQ(info->timeFormat(), "hh:mm");
    for (const auto &c : cases) {
        CardProgram programme("News", c.start, c.end);
        info->setMediaObject(nullptr, &programme);
        EXPECT_EQ(info->timeText()->text(), c.expected);
    }
}

TEST_F(MediaCardTest, SystemTimeFormatComesFromTheLocale)
{
    // xSYSTEMx is a marker and not a format; the area replaces it with the short time format of
    // the system locale.
    writeTheme("ctxmediacard.properties", "string:time-format:xSYSTEMx\n");
    auto *info = area<CtxProgramInfoArea>();
    EXPECT_EQ(info->timeFormat(), QLocale::system().timeFormat(QLocale::ShortFormat));
}

TEST_F(MediaCardTest, ProgressIsBarOnAirStartsInBadgeBeforeAndNothingAfter)
{
    // The programme runs from 10:00 to 11:00. At 10:15 there are 45 minutes left, 2700 seconds,
    // and 15 of 60 minutes are 25 %. At 9:00 the seconds count towards the start and the
    // percentage is -1, meaning no bar. The end does not belong to the programme: at 11:00 sharp
    // it has ended.
    const struct
    {
        QDateTime now;
        int seconds, percent;
        bool onAir, ended;
    } cases[] = {
        {at(3, 10, 15), 2700, 25, true, false},
        {at(3, 9, 0), 3600, -1, false, false},
        {at(3, 11, 0), 0, -1, false, true},
        {at(3, 12, 0), 0, -1, false, true},
        // Back on air after an ended one: the line comes back.
        {at(3, 10, 30), 1800, 50, true, false},
    };
    auto *info = area<CtxProgramInfoArea>();
    CardProgram programme("News", at(3, 10, 0), at(3, 11, 0));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        setNow(c.now);
        info->setMediaObject(nullptr, &programme);
        EXPECT_EQ(info->progressSeconds(), c.seconds);
        EXPECT_EQ(info->progressPercent(), c.percent);
        EXPECT_EQ(info->progressOnAir(), c.onAir);
        // An ended programme never reads "starts in 0 hours 0 minutes".
        EXPECT_EQ(info->progressArea()->isVisibleTo(info), !c.ended);
        // The progress area is hidden for an ended programme, so its bar and badge are not
        // checked.
        if (c.ended)
            continue;
        ProgressInfoAreaLogic *progress = info->progressArea()->logic();
        EXPECT_EQ(progress->isBadgeShown(), !c.onAir);
        if (c.onAir) {
            EXPECT_EQ(progress->bar()->value(), c.percent);
        }
        // The starts-in look: the badge takes the label colour of the theme.
        EXPECT_EQ(progress->badgeColour(), c.onAir ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x66, 0x66, 0x66));
    }
}

// A channel without guide data shows no progress: not the last channel's.
TEST_F(MediaCardTest, ProgressShowsOnlyWithTheProgrammesTimes)
{
    auto *info = area<CtxProgramInfoArea>();
    setNow(at(3, 10, 15));
    CardProgram timed("News", at(3, 10, 0), at(3, 11, 0));
    info->setMediaObject(nullptr, &timed);
    EXPECT_TRUE(info->progressArea()->isVisibleTo(info));
    CardProgram untimed("Test card", QDateTime(), QDateTime());
    info->setMediaObject(nullptr, &untimed);
    // A valid object without times hides the progress just as a null object does, and the next
    // timed programme brings it back.
    EXPECT_FALSE(info->progressArea()->isVisibleTo(info));
    info->setMediaObject(nullptr, &timed);
    EXPECT_TRUE(info->progressArea()->isVisibleTo(info));
    info->setMediaObject(nullptr, nullptr);
    EXPECT_FALSE(info->progressArea()->isVisibleTo(info));
}

TEST_F(MediaCardTest, ProgrammeWithoutTimesLeavesTheProgressAlone)
{
    auto *info = area<CtxProgramInfoArea>();
    setNow(at(3, 10, 15));
    CardProgram timed("News", at(3, 10, 0), at(3, 11, 0));
    info->setMediaObject(nullptr, &timed);
    CardProgram untimed("Test card", QDateTime(), QDateTime());
    info->setMediaObject(nullptr, &untimed);
    EXPECT_EQ(info->nameText()->text(), "Test card");
    // The numbers of the timed programme stay stored although the area that shows them is hidden,
    // so these accessors alone do not tell whether progress is on display.
    EXPECT_EQ(info->progressSeconds(), 2700);
    EXPECT_EQ(info->progressPercent(), 25);
}

// The timer runs only while there is a programme to count and the area is visible, whether it was
// hidden itself or through its parent. The test takes away one condition at a time and gives it
// back.
TEST_F(MediaCardTest, TimerRefreshesProgressOnlyWhileVisible)
{
    auto *info = area<CtxProgramInfoArea>();
    ASSERT_TRUE(info->isVisible());
    EXPECT_FALSE(info->timer()->isActive()) << "no programme, nothing to count";
    CardProgram programme("News", at(3, 10, 0), at(3, 11, 0));
    setNow(at(3, 10, 15));
    info->setMediaObject(nullptr, &programme);
    EXPECT_TRUE(info->timer()->isActive());
    EXPECT_EQ(info->timer()->interval(), 1000);
    setNow(at(3, 10, 30));
    info->hide();
    EXPECT_FALSE(info->timer()->isActive()) << "a hidden card does not wake";
    // Calls the slot as a late timeout would. The clock already says 10:30, but a hidden area
    // keeps its 2700 seconds from 10:15.
    info->slot_timeout();
    EXPECT_EQ(info->progressSeconds(), 2700);
    // Shown again, the progress is current at once and the timer runs.
    info->show();
    EXPECT_TRUE(info->timer()->isActive());
    // Read with no timeout in between, so show() itself must have refreshed the values: 30 minutes
    // left are 1800 seconds.
    EXPECT_EQ(info->progressSeconds(), 1800);
    EXPECT_EQ(info->progressPercent(), 50);
    // Hidden with the card that holds it: the card's show brings it back.
    host->hide();
    EXPECT_FALSE(info->timer()->isActive());
    setNow(at(3, 10, 45));
    host->show();
    EXPECT_TRUE(info->timer()->isActive());
    // Showing the parent refreshes as well: at 10:45 a quarter of an hour is left, 900 seconds.
    EXPECT_EQ(info->progressSeconds(), 900);

    // A service or nothing: the timer rests.
    CardObject service;
    service.type = MediaObject::TYPE_SERVICE;
    service.title = "Channel 12";
    info->setMediaObject(nullptr, &service);
    EXPECT_FALSE(info->timer()->isActive());
    info->setMediaObject(nullptr, &programme);
    EXPECT_TRUE(info->timer()->isActive());
    info->clearMediaObject();
    EXPECT_FALSE(info->timer()->isActive());
}

// A service replaces the title and empties the time line, but the last programme's seconds and
// percentage stay stored. With no object at all the name falls back to the "not available" text.
TEST_F(MediaCardTest, ServiceShowsItsTitleButNoTimesAndKeepsTheProgress)
{
    auto *info = area<CtxProgramInfoArea>();
    CardProgram programme("News", at(3, 10, 0), at(3, 11, 0));
    setNow(at(3, 10, 15));
    info->setMediaObject(nullptr, &programme);
    CardObject service;
    service.type = MediaObject::TYPE_SERVICE;
    service.title = "Channel 12";
    info->setMediaObject(nullptr, &service);
    EXPECT_EQ(info->nameText()->text(), "Channel 12");
    EXPECT_TRUE(info->timeText()->text().isEmpty());
    EXPECT_EQ(info->progressSeconds(), 2700);
    EXPECT_EQ(info->progressPercent(), 25);

    info->setMediaObject(nullptr, nullptr);
    EXPECT_EQ(info->nameText()->text(), text("CtxProgramInfoArea", "program.info.name.notavailable"));
    info->clearMediaObject();
    EXPECT_EQ(info->nameText()->text(), text("CtxProgramInfoArea", "program.info.name.notavailable"));
}

TEST_F(MediaCardTest, LongTitleBreaksAfterWholeWordsAndElidesTheRest)
{
    const QFont font = ScreenGeometryUtils::parseFont("DejaVu Sans, 20, 1, 0;", false);
    const QFontMetricsF metrics(font);
    const QString title = "Alpha Beta-Gamma Delta Epsilon Zeta";
    // Widths are measured with the same metrics that are passed to fitTitle(), so the cases do not
    // depend on the real size of the font.
    auto widthOf = [&metrics](const QString &s) { return int(metrics.horizontalAdvance(s)); };
    // The first line ends after the last space or hyphen that fits. Room for "Alpha Be" breaks
    // after "Alpha ", room for "Alpha Beta-Gam" after the hyphen. With room up to "Eps" the
    // remaining "Epsilon Zeta" fits on the second line and needs no ellipsis.
    const struct
    {
        const char *room; // the text width is the width of this prefix
        const char *first;
        bool elided; // the rest does not fit one line
    } cases[] = {
        {"Alpha Be", "Alpha ", true},
        {"Alpha Beta-Gam", "Alpha Beta-", true},
        {"Alpha Beta-Gamma Delta Eps", "Alpha Beta-Gamma Delta ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        const int width = widthOf(c.room);
        const auto fitted = CtxProgramInfoArea::fitTitle(title, metrics, width);
        EXPECT_EQ(fitted.first, c.first);
        EXPECT_LE(metrics.horizontalAdvance(fitted.rest), width);
        const QString remainder = title.mid(fitted.first.size());
        if (c.elided) {
            ASSERT_TRUE(fitted.rest.endsWith(kEllipsis)) << fitted.rest.toStdString();
            // What stands before the ellipsis must continue exactly where the first line stopped,
            // with no character lost or repeated at the break.
            EXPECT_TRUE(remainder.startsWith(fitted.rest.chopped(1)));
        } else {
            EXPECT_EQ(fitted.rest, remainder);
        }
    }
    const QString unbroken = "Supercalifragilisticexpialidocious";
    // With no place to break in half the width, the first line stays empty and the whole word goes
    // to the second, elided.
    const auto whole = CtxProgramInfoArea::fitTitle(unbroken, metrics, widthOf(unbroken) / 2);
    EXPECT_TRUE(whole.first.isEmpty());
    EXPECT_TRUE(whole.rest.endsWith(kEllipsis));
    EXPECT_TRUE(unbroken.startsWith(whole.rest.chopped(1)));
}

TEST_F(MediaCardTest, AreaShowsFittedTitleOnTwoLines)
{
    writeTheme("ctxmediacard.properties", "string:program-name-text-font:DejaVu Sans, 20, 1, 0;\n");
    auto *info = area<CtxProgramInfoArea>();
    // 456 pixels, 16 less than the 472 the helper gave the area. The title below is long enough to
    // overflow two lines of this width.
    ASSERT_EQ(info->textWidth(), 480 - 6 * 4);
    CardProgram programme("Alpha Beta-Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda My Ny Xi Omikron", at(3, 10, 0),
                          at(3, 11, 0));
    info->setMediaObject(nullptr, &programme);
    const QStringList lines = info->nameText()->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    // The space or hyphen at the break stays at the end of the first line.
    EXPECT_TRUE(lines[0].endsWith(' ') || lines[0].endsWith('-'));
    EXPECT_TRUE(lines[1].endsWith(kEllipsis));

    CardProgram shortOne("Alpha Beta", at(3, 10, 0), at(3, 11, 0));
    info->setMediaObject(nullptr, &shortOne);
    // A title that fits is shown on one line without a line feed.
    EXPECT_EQ(info->nameText()->text(), "Alpha Beta");
}

// ----------------------------------------------------------------- clip area

TEST_F(MediaCardTest, ClipAreaShowsUploaderViewsAndDuration)
{
    auto *info = area<CtxClipInfoArea>();
    TestClip clip(1);
    clip.setTitle("Harbour at dawn");
    clip.uploader = "sea_views";
    clip.views = 1234;
    // 3725 seconds are 3600 + 120 + 5, shown as 1:02:05.
    clip.seconds = 3725;
    ClipObject object;
    ASSERT_TRUE(object.init(&clip, 0));
    info->setMediaObject(nullptr, &object);
    EXPECT_EQ(info->nameText()->text(), "Harbour at dawn");
    EXPECT_EQ(info->uploaderText()->text(), "sea_views");
    EXPECT_EQ(info->viewCountText()->text(), text("CtxClipInfoArea", "clip.info.viewcount%n", 1234));
    // The literal text proves that the plural form and the number came from the translation and
    // not from an unchanged key.
    EXPECT_EQ(info->viewCountText()->text(), "1234 views");
    EXPECT_EQ(info->durationText()->text(), text("CtxClipInfoArea", "clip.info.duration%1").arg("1:02:05"));
    EXPECT_TRUE(info->viewCountText()->isVisible());

    // Not a clip: the view count stays from the last one.
    CardObject other;
    other.title = "Other";
    info->setMediaObject(nullptr, &other);
    // An object that is not a clip empties the uploader and sets the duration to zero but leaves
    // the view count alone; clearMediaObject() below is what resets it.
    EXPECT_EQ(info->viewCount(), 1234);
    EXPECT_TRUE(info->uploaderText()->text().isEmpty());
    EXPECT_EQ(info->duration(), "00:00:00");

    info->clearMediaObject();
    EXPECT_EQ(info->viewCount(), 0);
    EXPECT_EQ(info->viewCountText()->text(), "0 views");
}

TEST_F(MediaCardTest, ClipAreaTellsServiceAndStartOfRecordingsAndTimersInsteadOfViews)
{
    writeTheme("ctxmediacard.properties", "string:time-format:hh:mm\n");
    auto *info = area<CtxClipInfoArea>();
    orvane_test::FakeRecording recording(2, at(3, 20, 0).toUTC());
    orvane_test::FakeScheduling timer(3, at(3, 21, 5).toUTC());
    orvane_test::FakeRecording unnamed(5, at(3, 7, 30).toUTC());
    // With no service name the line starts at the day, without a leading comma.
    unnamed.setTargetServiceName("");
    TestClip clip(4);
    clip.uploader = "sea_views";
    const QString day = QLocale().toString(at(3, 0, 0).date(), QStringLiteral("ddd d MMM"));
    // Recordings and timers use the uploader line for service, day and local start time and hide
    // the view count. The clip comes last to show that the count returns on the same area.
    const struct
    {
        AvContent *item;
        bool countShown;
        QString uploader;
    } cases[] = {{&recording, false, "Channel One, " + day + " 20:00"},
                 {&timer, false, "Channel One, " + day + " 21:05"},
                 {&unnamed, false, day + " 07:30"},
                 {&clip, true, "sea_views"}};
    for (const auto &c : cases) {
        ClipObject object;
        ASSERT_TRUE(object.init(c.item, 0));
        info->setMediaObject(nullptr, &object);
        EXPECT_EQ(info->viewCountText()->isVisible(), c.countShown);
        EXPECT_EQ(info->uploaderText()->text(), c.uploader);
    }
}

TEST_F(MediaCardTest, LongClipNameIsElidedToTheArea)
{
    auto *info = area<CtxClipInfoArea>();
    CardObject object;
    object.title = QString("A very long clip title ").repeated(8);
    info->setMediaObject(nullptr, &object);
    EXPECT_TRUE(info->nameText()->text().endsWith(kEllipsis));
    // 472 less 12 makes 460, the width the name is elided to.
    EXPECT_EQ(info->textWidth(), 472 - 2 * 4 - 4);
}

// ---------------------------------------------------- name and description

TEST_F(MediaCardTest, NameRowShowsListNameAndLogo)
{
    auto *name = area<CtxNameAreaWidget>();
    name->resize(472, 49);
    ASSERT_TRUE(name->isBuilt());
    EXPECT_EQ(name->logoLabel()->objectName(), "CtxNameAreaWidget-ChannelIcon");

    name->setMediaObject(nullptr, nullptr);
    EXPECT_EQ(name->nameText()->text(), text("CtxNameAreaWidget", "channel.info.name.notavailable"));
    EXPECT_TRUE(name->logo().isNull());

    CardList service("Channel 12");
    service.setLogo(orvane_test::fakeLogo(12, QSize(64, 64)));
    name->setMediaObject(&service, nullptr);
    EXPECT_EQ(name->nameText()->text(), "Channel 12");
    // Logos are scaled to an icon of 32 by 32 with their proportions kept: 64x64 fills it, and
    // 160x90 divided by 5 gives 32x18 further down.
    EXPECT_EQ(name->logo().size(), QSize(32, 32));

    CardList withoutLogo("Channel 4");
    withoutLogo.setDefaultLogo(orvane_test::fakeLogo(4, QSize(160, 90)));
    name->setMediaObject(&withoutLogo, nullptr);
    EXPECT_EQ(name->logo().size(), QSize(32, 18)) << "default logo inside the icon size";

    CardList longName(QString("Very long channel name ").repeated(6));
    name->setMediaObject(&longName, nullptr);
    EXPECT_TRUE(name->nameText()->text().endsWith(kEllipsis));

    // The same overlong title as before, now on a list with the recordings role: it is shown in
    // full where a channel name is elided.
    RolePlaylist recordings(PlaylistObject::ROLE_RECORDINGS);
    recordings.title = longName.title;
    name->setMediaObject(&recordings, nullptr);
    EXPECT_EQ(name->nameText()->text(), longName.title) << "full title for the recordings list";
    recordings.title.clear();
    name->setMediaObject(&recordings, nullptr);
    EXPECT_EQ(name->nameText()->text(), text("CtxNameAreaWidget", "channel.info.name.notavailable"));

    name->clearMediaObject();
    EXPECT_TRUE(name->logo().isNull());
}

// A channel listed just now gets its logo from the event loop: the row shown
// before that takes it when the channel's group tells, and no other's.
TEST_F(MediaCardTest, NameRowTakesALogoThatArrivesLater)
{
    auto *name = area<CtxNameAreaWidget>();
    name->resize(472, 49);
    orvane_test::CardGroup group;
    CardList *shown = group.addList("Channel 5");
    CardList *other = group.addList("Channel 6");
    name->setMediaObject(shown, nullptr);
    ASSERT_TRUE(name->logo().isNull());

    group.setObjectLogo(other, orvane_test::fakeLogo(6, QSize(64, 64)));
    EXPECT_TRUE(name->logo().isNull()) << "another channel's logo";
    shown->setDefaultLogo(orvane_test::fakeLogo(5, QSize(64, 64)));
    // The default logo is followed by a signal sent by hand, naming the group and the list. The
    // row compares the list with its own before it takes the logo.
    emit group.signal_logoUpdated(&group, shown);
    EXPECT_EQ(name->logo().size(), QSize(32, 32)) << "the default mark";
    group.setObjectLogo(shown, orvane_test::fakeLogo(15, QSize(160, 90)));
    EXPECT_EQ(name->logo().size(), QSize(32, 18)) << "the logo over the mark";

    name->clearMediaObject();
    // Clearing must end the row's interest in the group; if it did not, this update would bring
    // the old channel's logo back into an empty row.
    group.setObjectLogo(shown, orvane_test::fakeLogo(25, QSize(64, 64)));
    EXPECT_TRUE(name->logo().isNull()) << "a cleared row follows nothing";
}

// A channel's name row leads with the broadcaster's number, scrambled or
// not; a channel without one shows its name alone.
TEST_F(MediaCardTest, NameRowLeadsWithTheChannelNumber)
{
    auto *name = area<CtxNameAreaWidget>();
    name->resize(472, 49);
    // The number and the name are joined by two spaces. Zero counts as no number, and the
    // scrambled flag makes no difference to the text.
    const struct {
        unsigned number;
        bool scrambled;
        const char *shown;
    } cases[] = {{11, false, "11  Eleven"}, {801, false, "801  Eleven"}, {12, true, "12  Eleven"}, {0, false, "Eleven"}};
    for (const auto &c : cases) {
        orvane_test::FakeService item(1, nullptr, "Eleven", c.number, false);
        item.setBoolProperty("isprotected", c.scrambled);
        OvService service;
        ASSERT_TRUE(service.init(&item, 0));
        name->setMediaObject(&service, nullptr);
        EXPECT_EQ(name->nameText()->text(), QString(c.shown)) << c.number;
        // Service and item last for one pass of the loop, so the row lets go of the service before
        // they are destroyed.
        name->clearMediaObject();
        service.detach();
    }
}

TEST_F(MediaCardTest, TapOnNameRowOrFlipButtonAsksForAFlip)
{
    auto *name = area<CtxNameAreaWidget>();
    name->resize(472, 49);
    name->setPos(100, 100);
    QSignalSpy clicked(name, &CtxCardMediaWidget::signal_clicked);
    // The row covers x from 100 to 572 and y from 100 to 149 in the scene, so this point lies
    // inside it.
    orvane_test::clickLeftMouse(&scene, QPointF(200, 120));
    EXPECT_EQ(clicked.count(), 1);
    name->flipButton()->click();
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(MediaCardTest, DescriptionWrapsWholeLinesAndElidesTheLast)
{
    const QFont font = ScreenGeometryUtils::parseFont("DejaVu Sans, 15, 0, 0;", false);
    const QFontMetricsF metrics(font);
    QString description = "first\nsecond";
    for (int i = 0; i < 40; ++i)
        description += QStringLiteral(" word%1").arg(i);
    const int width = 300;
    const int height = 120 - 4;
    // The result has two parts: lines holds the lines shown whole, and tail is the last visible
    // line, elided. An empty tail means that the whole text fitted.
    const auto laid = CtxDescriptionArea::layoutText(description, font, width, height);
    ASSERT_GE(laid.lines.size(), 2);
    EXPECT_EQ(laid.lines[0], "first") << "a line feed ends the line";
    EXPECT_TRUE(laid.lines[1].startsWith("second word0"));
    for (const QString &line : laid.lines) {
        EXPECT_FALSE(line.contains('\n'));
        // Trimmed because a wrapped line may keep the space it was broken at, which takes no
        // visible room.
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width);
    }
    EXPECT_TRUE(laid.tail.endsWith(kEllipsis));
    EXPECT_LE(metrics.horizontalAdvance(laid.tail), width);
    // The tail needs a line of its own, hence one more than the list holds.
    EXPECT_LE((laid.lines.size() + 1) * metrics.height(), height) << "the last line fits too";

    const auto shortText = CtxDescriptionArea::layoutText("short", font, width, height);
    EXPECT_EQ(shortText.lines, QStringList{"short"});
    EXPECT_TRUE(shortText.tail.isEmpty());

    // Cast items one per line: the last line shown is its own item, marked
    // as cut when more follow.
    const QStringList all{"Film", "Director: Anna", "Cast: Bo", "Cast: Cy", "Cast: Di", "Cast: Ed"};
    // There is room for about five of the six items. If three are shown whole, the tail is the
    // fourth, "Cast: Cy", with an ellipsis added although it would fit, since items after it are
    // hidden.
    const auto items = CtxDescriptionArea::layoutText(all.join('\n'), font, width, int(5 * metrics.height()));
    const int shown = int(items.lines.size());
    ASSERT_GE(shown, 1);
    // At least one item must remain behind the tail, otherwise no ellipsis would be due and the
    // last check would not apply.
    ASSERT_LT(shown + 1, int(all.size()));
    EXPECT_EQ(items.lines, all.mid(0, shown));
    EXPECT_EQ(items.tail, all[shown] + kEllipsis);
}

TEST_F(MediaCardTest, DescriptionPaintsInsideTheArea)
{
    writeTheme("ctxmediacard.properties", "string:program-description-font-color:FF8000\n");
    auto *description = area<CtxDescriptionArea>();
    description->setPos(0, 0);
    description->resize(300, 120);
    CardObject object;
    object.description = QString("Long words about the programme ").repeated(20);
    description->setMediaObject(nullptr, &object);
    // The image is 40 rows taller than the area, so a line painted below the area would show up as
    // ink in those rows.
    const QImage image = orvane_test::paintItem(description, QSize(300, 160));
    int inkRows = 0;
    int lowestInk = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qAlpha(image.pixel(x, y)) > 0;
        // Adds 1 for a row with at least one pixel that is not fully transparent.
        inkRows += ink;
        if (ink)
            lowestInk = y;
    }
    EXPECT_GT(inkRows, 40);
    EXPECT_LT(lowestInk, 120) << "no line below the height budget";
}

// A whole programme text (short text, long text, cast) is longer than the
// area: the wheel brings each further line in and stops once the rest
// fits; at either end the wheel is left to the card's owner.
TEST_F(MediaCardTest, WheelScrollsADescriptionThatDoesNotFitByWholeLines)
{
    auto *description = area<CtxDescriptionArea>();
    description->setPos(0, 0);
    description->resize(300, 120);
    CardObject object;
    object.description = QString("Long words about the programme ").repeated(20) + "\nDirector: Anna";
    description->setMediaObject(nullptr, &object);
    auto wheel = [&](int delta, Qt::Orientation orientation = Qt::Vertical) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setDelta(delta);
        event.setOrientation(orientation);
        // Starts out unaccepted, so an accepted event afterwards means that the description itself
        // took the stroke. A positive delta scrolls up, a negative one down.
        event.setAccepted(false);
        scene.sendEvent(description, &event);
        return event.isAccepted();
    };
    const QImage top = orvane_test::paintItem(description, QSize(300, 160));
    EXPECT_FALSE(wheel(120)) << "already at the top";
    EXPECT_FALSE(wheel(-120, Qt::Horizontal)) << "sideways strokes are the owner's";
    int downs = 0;
    // Scrolls until a stroke is refused, which marks the end. The bound of 100 keeps a description
    // that takes every stroke from looping for ever.
    while (downs < 100 && wheel(-120))
        ++downs;
    ASSERT_GT(downs, 0);
    ASSERT_LT(downs, 100);
    // One accepted stroke moves the text by exactly one line.
    EXPECT_EQ(description->firstLine(), downs);
    const QImage end = orvane_test::paintItem(description, QSize(300, 160));
    EXPECT_NE(top, end);
    // From the last first line the rest fits: no ellipsis is left.
    const QFont font = description->font();
    // Lays the text out with the area's own font and text width but a height no text here reaches,
    // which gives the full list of lines to compare with.
    const auto whole =
        CtxDescriptionArea::layoutText(object.description, font, 300 - 4 * description->margin(), 1000000);
    ASSERT_GT(whole.lines.size(), downs);
    EXPECT_EQ(whole.lines.last(), "Director: Anna") << "the cast item keeps its own line";
    const QString rest = whole.lines.mid(downs).join('\n');
    // Feeds the lines from the last scroll position back through the layout with the real height;
    // an empty tail proves that scrolling stopped only once the end was in view.
    EXPECT_TRUE(CtxDescriptionArea::layoutText(rest, font, 300 - 4 * description->margin(),
                                               description->centerHeight() - description->margin())
                    .tail.isEmpty());
    // Counts back up: reaching exactly 0 means that as many strokes were taken upwards as
    // downwards.
    while (wheel(120))
        --downs;
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(description->firstLine(), 0);
    EXPECT_EQ(orvane_test::paintItem(description, QSize(300, 160)), top);

    // A new text starts at its top; a text that fits never takes the wheel.
    wheel(-120);
    object.description = "Evening news";
    description->setMediaObject(nullptr, &object);
    EXPECT_EQ(description->firstLine(), 0);
    EXPECT_FALSE(wheel(-120));
}

TEST_F(MediaCardTest, DescriptionTextFallsBackToNotAvailable)
{
    auto *description = area<CtxDescriptionArea>();
    EXPECT_EQ(description->text(), "No description available");
    CardObject object;
    object.description = "Evening news";
    description->setMediaObject(nullptr, &object);
    EXPECT_EQ(description->text(), "Evening news");
    object.description.clear();
    // The same pointer as before, but its description is now empty: the area must read the object
    // again and not take it for unchanged.
    description->setMediaObject(nullptr, &object);
    EXPECT_EQ(description->text(), text("CtxDescriptionArea", "description.info.notavailable"));
    description->setMediaObject(nullptr, &object);
    description->setMediaObject(nullptr, nullptr);
    EXPECT_EQ(description->text(), text("CtxDescriptionArea", "description.info.notavailable"));
}

TEST_F(MediaCardTest, ArrowsOnDescriptionBecomeSwipesFreedAfterTheSignal)
{
    auto *description = area<CtxDescriptionArea>();
    const struct
    {
        // Up, down, left and right become the swipe directions 1 to 4, the codes that other tests
        // use for real gestures.
        int type, direction;
    } cases[] = {{Action::UP, 1}, {Action::DOWN, 2}, {Action::LEFT, 3}, {Action::RIGHT, 4}};
    for (const auto &c : cases) {
        // The guarded pointer becomes null when the gesture is deleted, so a receiver must copy
        // what it needs during the signal, as the two integers do here.
        QPointer<SwipeGesture> seen;
        int direction = 0, state = 0;
        auto connection = QObject::connect(description, &CtxCardMediaWidget::signal_triggerSwipe,
                                           [&](SwipeGesture *gesture) {
                                               seen = gesture;
                                               direction = gesture->direction();
                                               state = gesture->state();
                                           });
        Action action(nullptr, c.type);
        description->handleAction(&action);
        QObject::disconnect(connection);
        EXPECT_EQ(action.type(), Action::NO_ACTION);
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(state, int(Qt::GestureFinished));
        EXPECT_TRUE(seen.isNull()) << "the gesture lives only during the signal";
    }
    int swipes = 0;
    QObject::connect(description, &CtxCardMediaWidget::signal_triggerSwipe, [&swipes] { ++swipes; });
    // Enter is no arrow, and an arrow whose origin is the description itself is not for it to
    // handle. Both keep their type, so others can still use them.
    Action enter(nullptr, Action::ENTER);
    description->handleAction(&enter);
    Action own(description, Action::UP);
    description->handleAction(&own);
    EXPECT_EQ(swipes, 0);
    EXPECT_EQ(enter.type(), Action::ENTER);
    EXPECT_EQ(own.type(), Action::UP);
}

// ---------------------------------------------------------------- the card

TEST_F(MediaCardTest, CardStacksFourAreasAndPassesThePairOn)
{
    // The numbers are button ids in the order of the grid: 11 is the favourite button, and 20 in
    // other tests is the record button.
    CtxMediaCard *card = orvane_test::buildMediaCard(host, InfoKind::Programme, {11, 10});
    EXPECT_EQ(card->cardType(), 21);
    EXPECT_EQ(card->size(), QSizeF(480, 380));
    EXPECT_EQ(card->contentWidth(), 472);
    QGraphicsGridLayout *grid = card->gridLayout();
    ASSERT_EQ(card->layout(), grid);
    EXPECT_EQ(grid->itemAt(0, 0), card->nameArea());
    EXPECT_EQ(grid->itemAt(1, 0), card->infoArea());
    EXPECT_EQ(grid->itemAt(2, 0), card->centerArea());
    EXPECT_EQ(grid->itemAt(3, 0), card->bottomArea());
    EXPECT_LT(card->nameArea()->geometry().bottom(), card->infoArea()->geometry().top());
    EXPECT_LE(card->bottomArea()->geometry().bottom(), 380);

    CardList service("Channel 12");
    auto *programme = service.add(new CardProgram("News", at(3, 10, 0), at(3, 11, 0)));
    // One call on the card reaches its areas: the name row shows the list and the information area
    // shows the object.
    card->setCurrentObject(&service, programme);
    EXPECT_EQ(card->currentList(), &service);
    EXPECT_EQ(card->currentObject(), programme);
    EXPECT_EQ(static_cast<CtxNameAreaWidget *>(card->nameArea())->nameText()->text(), "Channel 12");
    EXPECT_EQ(static_cast<CtxProgramInfoArea *>(card->infoArea())->nameText()->text(), "News");
}

TEST_F(MediaCardTest, ReplacedAreaIsDeletedAndCutOff)
{
    CtxMediaCard *card = orvane_test::buildMediaCard(host, InfoKind::Programme);
    QSignalSpy flips(card, &CtxAbstractCard::signal_requestFlip);
    QPointer<CtxCardMediaWidget> old = card->nameArea();
    auto *replacement = new CtxNameAreaWidget(card);
    replacement->buildLayout();
    // Null is refused and does not remove the area, so the card keeps four areas.
    card->setNameArea(nullptr);
    EXPECT_EQ(card->nameArea(), old.data()) << "a null area changes nothing";
    card->setNameArea(replacement);
    // The old area is deleted within the call and not later from the event loop, so pointers to it
    // are dangling as soon as setNameArea() returns.
    EXPECT_TRUE(old.isNull());
    emit replacement->signal_clicked();
    // Exactly one flip: the replacement is connected, and connected once.
    EXPECT_EQ(flips.count(), 1);
    card->setNameArea(replacement);
    EXPECT_EQ(card->nameArea(), replacement) << "setting the same area again keeps it";
}

// The areas are offered an action before the card uses it. Only an Enter or Info that none of them
// took turns the card, so the same Enter flips it or clicks, depending on whether a button has the
// focus.
TEST_F(MediaCardTest, EnterOrInfoNoAreaTookFlipsTheVisibleCard)
{
    CtxMediaCard *card = orvane_test::buildMediaCard(host, InfoKind::Programme, {11, 10});
    auto *buttons = static_cast<CtxButtonArea *>(card->centerArea());
    QSignalSpy flips(card, &CtxAbstractCard::signal_requestFlip);
    QSignalSpy clicks(buttons, &CtxButtonArea::signal_buttonClicked);

    Action hidden(nullptr, Action::INFO);
    card->handleAction(&hidden);
    EXPECT_EQ(hidden.type(), Action::INFO) << "a hidden card leaves actions alone";

    // Qualified to call the show() of View.
    card->View::show();
    for (int type : {int(Action::ENTER), int(Action::INFO)}) {
        Action action(nullptr, type);
        card->handleAction(&action);
        EXPECT_EQ(action.type(), Action::NO_ACTION);
    }
    EXPECT_EQ(flips.count(), 2);
    // An action whose origin is the card itself causes no flip.
    Action own(card, Action::INFO);
    card->handleAction(&own);
    EXPECT_EQ(flips.count(), 2);

    // ENTER on a focused button clicks it instead.
    buttons->buttons().at(1)->setButtonFocus(Qt::OtherFocusReason);
    ASSERT_EQ(buttons->focusedButton(), 1);
    Action enter(nullptr, Action::ENTER);
    card->handleAction(&enter);
    EXPECT_EQ(flips.count(), 2);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(MediaCardTest, CardPassesAreaSwipesAndTapsOn)
{
    CtxMediaCard *card = orvane_test::buildMediaCard(host, InfoKind::Programme);
    card->View::show();
    QSignalSpy flips(card, &CtxAbstractCard::signal_requestFlip);
    QList<int> directions;
    QObject::connect(card, &CtxAbstractCard::signal_triggerSwipe,
                     [&directions](SwipeGesture *gesture) { directions << gesture->direction(); });
    Action down(nullptr, Action::DOWN);
    card->handleAction(&down);
    EXPECT_EQ(directions, QList<int>{2});

    // On the information area: a drag is a swipe and no tap, a tap flips.
    const QPointF middle = card->infoArea()->mapToScene(card->infoArea()->boundingRect().center());
    // Dragging 200 pixels to the left gives direction 3. The release that ends the drag must not
    // count as a tap as well, or the card would flip during a swipe.
    orvane_test::dragLeftMouse(&scene, middle, middle + QPointF(-200, 0));
    EXPECT_EQ(directions, (QList<int>{2, 3}));
    EXPECT_EQ(flips.count(), 0);
    orvane_test::clickLeftMouse(&scene, middle);
    EXPECT_EQ(flips.count(), 1);
}

// ------------------------------------------------------------- button grid

TEST_F(MediaCardTest, ButtonGridKeepsCellsAndSeparators)
{
    // Buttons take the even columns and separators the odd ones between them, so two per row make
    // 3 columns and three per row make 5. Row 0 is the top spacer, rows 1 and 3 hold buttons with
    // a horizontal separator in row 2, and row 5 is the bottom spacer. Even a single button keeps
    // the whole frame: two vertical separators and one horizontal make 3.
    auto *one = area<CtxButtonArea>();
    ButtonBase *only = ViewBarButtonFactory::createButton(10, one);
    one->setButtons({only});
    QGraphicsGridLayout *grid = one->gridLayout();
    EXPECT_EQ(one->columns(), 3);
    EXPECT_EQ(grid->itemAt(0, 0), one->topSpacer());
    EXPECT_EQ(grid->itemAt(1, 0), only);
    EXPECT_TRUE(dynamic_cast<Separator *>(grid->itemAt(1, 1)));
    EXPECT_EQ(grid->itemAt(1, 2), nullptr) << "empty cell";
    EXPECT_TRUE(dynamic_cast<Separator *>(grid->itemAt(2, 0))) << "horizontal separator";
    EXPECT_EQ(grid->itemAt(3, 0), nullptr);
    EXPECT_TRUE(dynamic_cast<Separator *>(grid->itemAt(3, 1)));
    EXPECT_EQ(grid->itemAt(5, 0), one->bottomSpacer());
    EXPECT_EQ(one->separators().size(), 3);

    auto *wide = area<CtxButtonArea>();
    wide->setButtonsPerRow(3);
    QList<ButtonBase *> three;
    for (int id : {11, 10, 20})
        three << ViewBarButtonFactory::createButton(id, wide);
    wide->setButtons(three);
    EXPECT_EQ(wide->columns(), 5);
    QGraphicsGridLayout *wideGrid = wide->gridLayout();
    EXPECT_EQ(wideGrid->itemAt(1, 0), three[0]);
    EXPECT_EQ(wideGrid->itemAt(1, 2), three[1]);
    EXPECT_EQ(wideGrid->itemAt(1, 4), three[2]);
    EXPECT_TRUE(dynamic_cast<Separator *>(wideGrid->itemAt(1, 1)));
    EXPECT_TRUE(dynamic_cast<Separator *>(wideGrid->itemAt(1, 3)));
    // The area recognises these two by their ids, 11 and 20, and not by their position.
    EXPECT_EQ(wide->favoriteButton(), three[0]);
    EXPECT_EQ(wide->recordButton(), three[2]);
}

// In a 640x480 window, with the theme's style sheet at that screen's scale,
// every label of the programme card's buttons shows whole.
TEST_F(MediaCardTest, ButtonLabelsShowWholeInASmallWindow)
{
    QFile sheet(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/style.qss"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    writeTheme("style.qss", sheet.readAll());
    // Screen size and scale come before the style sheet is applied, because its sizes depend on
    // them.
    ScreenGeometryUtils::setScreenSize(QSize(640, 480));
    ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
    ASSERT_TRUE(ThemeHandler::instance()->applyStyleSheet());
    {
        auto *buttons = area<CtxButtonArea>();
        ButtonBase *favourite = ViewBarButtonFactory::createButton(11, buttons);
        ButtonBase *record = ViewBarButtonFactory::createButton(20, buttons);
        buttons->setButtons({favourite, record});
        for (const char *key : {"button.favorite.add", "button.favorite.remove", "button.record.start",
                                "button.record.stop", "button.scheduling.remove"}) {
            ButtonBase *button = QByteArray(key).contains("favorite") ? favourite : record;
            button->setText(text("CtxButtonArea", key));
            // A changed label would be laid out later from the event loop. Invalidating and
            // activating the grid does it now, so the sizes below belong to the new text.
            buttons->gridLayout()->invalidate();
            buttons->gridLayout()->activate();
            QToolButton *tool = static_cast<TextIconButton *>(button)->toolButton();
            // A button narrower than its size hint would cut its text.
            EXPECT_LE(tool->sizeHint().width(), tool->width()) << key << ": " << qPrintable(tool->text());
            EXPECT_LE(tool->sizeHint().width(), int(button->size().width())) << key;
            EXPECT_TRUE(buttons->rect().contains(button->geometry())) << key << " stays on the card";
        }
        // The area goes before the style sheet is taken off, so it is not styled again for
        // nothing.
        delete buttons;
    }
    // The style sheet belongs to the application and would otherwise change sizes in the tests
    // that follow.
    qApp->setStyleSheet(QString());
}

TEST_F(MediaCardTest, FavouriteToggleNotifiesAndRelabels)
{
    auto *buttons = area<CtxButtonArea>();
    ButtonBase *favourite = ViewBarButtonFactory::createButton(11, buttons);
    buttons->setButtons({favourite});
    CardList service("Channel 12");
    auto *programme = service.add(new CardProgram("Evening news", at(3, 18, 0), at(3, 18, 30)));
    buttons->setMediaObject(&service, programme);
    QSignalSpy notices(buttons, &CtxButtonArea::signal_notify);
    QSignalSpy clicks(buttons, &CtxButtonArea::signal_buttonClicked);
    // Watches the list to show that a toggle changes the object without the list announcing it.
    QSignalSpy listSignals(&service, &MediaList::signal_objectStateChanged);
    auto label = [favourite] { return static_cast<TextIconButton *>(favourite)->toolButton()->text(); };

    favourite->click();
    EXPECT_TRUE(programme->favorite);
    ASSERT_EQ(notices.count(), 1);
    // The notice carries a title, the name of the object and a text, in that order.
    EXPECT_EQ(notices[0][0].toString(), text("CtxButtonArea", "favoritecard.title.added"));
    EXPECT_EQ(notices[0][1].toString(), "Evening news");
    EXPECT_EQ(notices[0][2].toString(), text("CtxButtonArea", "favoritecard.text.added"));
    EXPECT_EQ(label(), text("CtxButtonArea", "button.favorite.remove"));

    favourite->click();
    EXPECT_FALSE(programme->favorite);
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices[1][0].toString(), text("CtxButtonArea", "favoritecard.title.removed"));
    EXPECT_EQ(notices[1][2].toString(), text("CtxButtonArea", "favoritecard.text.removed"));
    EXPECT_EQ(label(), text("CtxButtonArea", "button.favorite.add"));
    EXPECT_EQ(clicks.count(), 2) << "every click is reported";
    EXPECT_EQ(listSignals.count(), 0) << "without the list's signals";

    buttons->setMediaObject(nullptr, nullptr);
    // With no object there is nothing to toggle, but the click is still answered, with an error
    // notice.
    favourite->click();
    ASSERT_EQ(notices.count(), 3);
    EXPECT_EQ(notices[2][0].toString(), text("CtxButtonArea", "favoritecard.title.error"));
}

TEST_F(MediaCardTest, RecordLabelFollowsTheRecordingState)
{
    auto *buttons = area<CtxButtonArea>();
    ButtonBase *record = ViewBarButtonFactory::createButton(20, buttons);
    ButtonBase *favourite = ViewBarButtonFactory::createButton(11, buttons);
    buttons->setButtons({favourite, record});
    auto label = [](ButtonBase *b) { return static_cast<TextIconButton *>(b)->toolButton()->text(); };
    // A running recording wins over a planned one: active and recorded together offer to stop,
    // recorded alone offers to remove the timer, and neither offers to start.
    const struct
    {
        bool active, recorded;
        const char *key;
    } cases[] = {{true, true, "button.record.stop"},
                 {false, true, "button.scheduling.remove"},
                 {false, false, "button.record.start"}};
    for (const auto &c : cases) {
        CardObject object;
        object.activeRecording = c.active;
        object.recorded = c.recorded;
        object.favorite = true;
        buttons->setMediaObject(nullptr, &object);
        EXPECT_EQ(label(record), text("CtxButtonArea", c.key));
        EXPECT_EQ(label(favourite), text("CtxButtonArea", "button.favorite.remove"));
    }
    // Cleared: the favourite label is no longer followed, the record label is.
    buttons->clearMediaObject();
    CardObject recorded;
    recorded.recorded = true;
    recorded.favorite = false;
    buttons->setMediaObject(nullptr, &recorded);
    // The object is not a favourite, yet the label still says "remove": after the clear the
    // favourite label keeps its last text, while the record label is set from the new object.
    EXPECT_EQ(label(favourite), text("CtxButtonArea", "button.favorite.remove"));
    EXPECT_EQ(label(record), text("CtxButtonArea", "button.scheduling.remove"));
}

// The remove button needs a recording that is not playing and a list to remove it from. The
// favourite button disappears for a playing recording in the favourites list and must come back
// with the next object, since the same buttons are used again.
TEST_F(MediaCardTest, RecordingButtonsFollowPlayingState)
{
    auto *buttons = area<CtxButtonArea>();
    ButtonBase *favourite = ViewBarButtonFactory::createButton(11, buttons);
    ButtonBase *remove = ViewBarButtonFactory::createButton(28, buttons);
    buttons->setButtons({favourite, remove});
    orvane_test::FakeRecording item(1, at(3, 20, 0).toUTC());
    RolePlaylist favourites(4);
    RolePlaylist recordings(PlaylistObject::ROLE_RECORDINGS);
    CardObject recording;
    // The item makes this object a recording; the clip object below has none.
    recording.setItem(&item);
    CardObject clip;

    recording.playing = true;
    buttons->setMediaObject(&favourites, &recording);
    EXPECT_FALSE(favourite->isVisibleTo(buttons)) << "a playing favourite recording";
    EXPECT_FALSE(remove->isVisibleTo(buttons)) << "a playing recording is not removed";

    buttons->setMediaObject(&favourites, &clip);
    EXPECT_TRUE(favourite->isVisibleTo(buttons)) << "back for the next object";
    EXPECT_FALSE(remove->isVisibleTo(buttons)) << "not a recording";

    recording.playing = false;
    buttons->setMediaObject(&recordings, &recording);
    EXPECT_TRUE(favourite->isVisibleTo(buttons));
    EXPECT_TRUE(remove->isVisibleTo(buttons));
    buttons->setMediaObject(nullptr, &recording);
    EXPECT_FALSE(remove->isVisibleTo(buttons)) << "only with a list";
}

// An action that moved the focus or clicked comes back as NO_ACTION. One that found nothing to do
// keeps its type, so that the card or another area can use it, and the focus may have been cleared
// all the same.
TEST_F(MediaCardTest, ButtonKeysMoveFocusAndClick)
{
    auto *buttons = area<CtxButtonArea>();
    QList<ButtonBase *> made;
    for (int id : {10, 28, 29})
        made << ViewBarButtonFactory::createButton(id, buttons);
    buttons->setButtons(made);
    QSignalSpy clicks(buttons, &CtxButtonArea::signal_buttonClicked);
    auto send = [buttons](int type) {
        Action action(nullptr, type);
        buttons->handleAction(&action);
        return action.type() == Action::NO_ACTION;
    };
    EXPECT_TRUE(send(Action::FOCUS_NEXT));
    EXPECT_EQ(buttons->focusedButton(), 0);
    EXPECT_TRUE(send(Action::RIGHT));
    EXPECT_EQ(buttons->focusedButton(), 1);
    EXPECT_TRUE(send(Action::RIGHT));
    EXPECT_EQ(buttons->focusedButton(), 2);
    // The arrow stops at the edge and the focus stays on the last button, whereas FOCUS_NEXT from
    // there leaves the area and clears it.
    EXPECT_FALSE(send(Action::RIGHT)) << "no button further right";
    EXPECT_FALSE(send(Action::FOCUS_NEXT)) << "past the last: focus cleared, left for others";
    EXPECT_EQ(buttons->focusedButton(), -1);
    EXPECT_TRUE(send(Action::FOCUS_PREVIOUS));
    EXPECT_EQ(buttons->focusedButton(), 2) << "from nothing to the last";
    // Pause clicks the focused button just as Enter does.
    EXPECT_TRUE(send(Action::PAUSE));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].value<ButtonBase *>(), made[2]);

    // A hidden remove-recording button is passed over.
    made[1]->setVisible(false);
    // From button 2 the focus goes to 0, and FOCUS_NEXT then returns to 2, both passing over the
    // hidden button 1.
    EXPECT_TRUE(send(Action::LEFT));
    EXPECT_EQ(buttons->focusedButton(), 0);
    EXPECT_TRUE(send(Action::FOCUS_NEXT));
    EXPECT_EQ(buttons->focusedButton(), 2);
    // Back takes the focus away but counts as unused, so it also reaches whoever handles it next.
    EXPECT_FALSE(send(Action::BACK));
    EXPECT_EQ(buttons->focusedButton(), -1);
    EXPECT_FALSE(send(Action::ACTION4)) << "only three buttons";
    // The numbered actions count from 1 and click without needing the focus, which is -1 at this
    // point.
    EXPECT_TRUE(send(Action::ACTION3));
    EXPECT_EQ(clicks.count(), 2);
}

// Moving the focus makes no sense in an area nobody sees, so those keys are left to others, while
// numbered actions, Enter and Pause still click. The focus set before hiding must survive all of
// them.
TEST_F(MediaCardTest, HiddenButtonAreaStillClicksButMovesNoFocus)
{
    auto *buttons = area<CtxButtonArea>();
    QList<ButtonBase *> made;
    for (int id : {10, 29})
        made << ViewBarButtonFactory::createButton(id, buttons);
    buttons->setButtons(made);
    made[0]->setButtonFocus(Qt::OtherFocusReason);
    buttons->hide();
    QSignalSpy clicks(buttons, &CtxButtonArea::signal_buttonClicked);
    const struct
    {
        int type;
        bool consumed;
    } cases[] = {{Action::LEFT, false},        {Action::RIGHT, false},  {Action::FOCUS_NEXT, false},
                 {Action::FOCUS_PREVIOUS, false}, {Action::ACTION1, true}, {Action::ENTER, true},
                 {Action::PAUSE, true}};
    for (const auto &c : cases) {
        Action action(nullptr, c.type);
        buttons->handleAction(&action);
        EXPECT_EQ(action.type() == Action::NO_ACTION, c.consumed) << c.type;
        EXPECT_EQ(buttons->focusedButton(), 0) << c.type;
    }
    // The clicks come from ACTION1, ENTER and PAUSE in table order, so index 1 is the one from
    // ENTER.
    ASSERT_EQ(clicks.count(), 3);
    EXPECT_EQ(clicks[1][0].value<ButtonBase *>(), made[0]) << "ENTER clicks the focused button";
}

// -------------------------------------------------------------- bottom row

TEST_F(MediaCardTest, BottomRowShowsRecommendationsOrReception)
{
    auto *bottom = area<CtxRecommendationBottomArea>();
    CardObject recommended;
    recommended.recommendations = 3;
    bottom->setMediaObject(nullptr, &recommended);
    EXPECT_TRUE(bottom->recommendButton()->isVisibleTo(bottom));
    EXPECT_EQ(bottom->countText()->text(), text("CtxRecommendationBottomArea", "recommendation.info.count%n", 3));
    EXPECT_EQ(bottom->countText()->text(), "3 recommendations");
    EXPECT_FALSE(bottom->batteryIndicator()->isVisibleTo(bottom));
    EXPECT_EQ(bottom->gridLayout()->itemAt(0, 0), bottom->recommendButton());
    // The two rows share one grid: just the visible pair is in it, and the battery and signal
    // indicators take the same cells once there are no recommendations.
    EXPECT_EQ(bottom->gridLayout()->count(), 2);

    // Levels fed while hidden are there when the status comes back.
    bottom->slot_updateIndicators(70, 40, true);
    CardObject plain;
    bottom->setMediaObject(nullptr, &plain);
    EXPECT_FALSE(bottom->recommendButton()->isVisibleTo(bottom));
    EXPECT_TRUE(bottom->signalIndicator()->isVisibleTo(bottom));
    EXPECT_EQ(bottom->gridLayout()->itemAt(0, 0), bottom->batteryIndicator());
    EXPECT_EQ(bottom->gridLayout()->itemAt(0, 1), bottom->signalIndicator());
    EXPECT_EQ(bottom->signalIndicator()->logic()->value(), 70);
    EXPECT_EQ(bottom->batteryIndicator()->logic()->value(), 40);

    bottom->setMediaObject(nullptr, nullptr);
    // The 0 comes from the plain object set before; the null object does not change it.
    EXPECT_EQ(bottom->recommendationCount(), 0) << "a null object keeps the last count";
}

TEST_F(MediaCardTest, WeakUnlockedSignalShowsNoSignal)
{
    auto *bottom = area<CtxRecommendationBottomArea>();
    // A locked signal is shown whatever its level, as the 30 shows. Without a lock the level must
    // be above 45: 45 becomes -1, which brings up the "no signal" button, and 46 is shown as it
    // is.
    const struct
    {
        int signal, battery;
        bool locked;
        int shown;
    } cases[] = {{30, 80, false, -1}, {30, 80, true, 30}, {50, 80, false, 50}, {45, 80, false, -1}, {46, 80, false, 46}};
    for (const auto &c : cases) {
        bottom->slot_updateIndicators(c.signal, c.battery, c.locked);
        EXPECT_EQ(bottom->signalIndicator()->logic()->value(), c.shown) << c.signal << " " << c.locked;
        EXPECT_EQ(bottom->batteryIndicator()->logic()->value(), 80);
        ASSERT_NE(bottom->signalIndicator()->logic()->noSignalButton(), nullptr);
        EXPECT_EQ(bottom->signalIndicator()->logic()->noSignalButton()->isVisibleTo(bottom->signalIndicator()->logic()),
                  c.shown < 0);
    }
}

// The receiver repeats its levels every few seconds, while the card may lie
// under another screen: only a change repaints.
TEST_F(MediaCardTest, RepeatedLevelsLeaveTheSceneAlone)
{
    auto *bottom = area<CtxRecommendationBottomArea>();
    CardObject plain;
    bottom->setMediaObject(nullptr, &plain);
    bottom->slot_updateIndicators(70, 40, true);
    // Until a pass of the event loop changes nothing more (layouts settle).
    for (int pass = 0; pass < 20; ++pass) {
        // A fresh spy for each pass: if one pass of the event loop reports no change, the layouts
        // have settled. Twenty passes are the limit.
        QSignalSpy settling(&scene, &QGraphicsScene::changed);
        QCoreApplication::processEvents();
        if (settling.isEmpty())
            break;
    }
    QSignalSpy changes(&scene, &QGraphicsScene::changed);

    bottom->slot_updateIndicators(70, 40, true);
    // The scene reports its changes from the event loop, so without this call the count would be 0
    // whether or not something was repainted.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);

    // One step on one indicator must still repaint, which shows that the silence before came from
    // equal values.
    bottom->slot_updateIndicators(71, 40, true);
    QCoreApplication::processEvents();
    EXPECT_GT(changes.count(), 0);
    EXPECT_EQ(bottom->signalIndicator()->logic()->value(), 71);
}

TEST_F(MediaCardTest, RecommendClickAfterObjectWentReportsNulls)
{
    auto *bottom = area<CtxRecommendationBottomArea>();
    auto list = std::make_unique<CardList>("Channel 12");
    auto *object = list->add(new CardObject);
    object->recommendations = 2;
    bottom->setMediaObject(list.get(), object);
    QSignalSpy clicks(bottom, &CtxRecommendationBottomArea::signal_recommendersClicked);
    bottom->recommendButton()->click();
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].value<MediaList *>(), list.get());
    EXPECT_EQ(clicks[0][1].value<MediaObject *>(), object);
    // Deletes the list together with the object added to it, while the area still displays them.
    // The area must notice both going, so that the next click carries null pointers and not stale
    // ones.
    list.reset();
    bottom->recommendButton()->click();
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks[1][0].value<MediaList *>(), nullptr);
    EXPECT_EQ(clicks[1][1].value<MediaObject *>(), nullptr);
}
