// Clip rows, their painters, the playlist widget and the preview image.
#include "orvanetv/clip_item_delegate.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/playlist_widget.h"
#include "orvanetv/rec_view_item_delegate.h"
#include "orvanetv/preview_image_widget.h"
#include "orvanetv/text_widgets.h"

#include "fake_catalogue.h"
#include "strip_fakes.h"
#include "toolkit_fixture.h"

#include <QPainter>
#include <QTextLayout>
#include <QFontMetrics>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <memory>

using namespace orvane_test;

namespace {

using Roles = ClipItemDelegate;

// Drives the playlist's painters, list widget and preview image with fake catalogue clips, then
// reads back row data, signals, pixels and logged messages. The delegate tests need no playlist
// and call the painters directly. The others use this fixture: fill() puts clips into the shared
// playlist, makeWidget() binds a widget to it and fills its rows, and releaseOn() plays a mouse
// click on a row. What the playlist holds at populate() decides the rows, so roles, flags and
// logos are set before that call, unless a test is about a later change.
class PlaylistWidgetTest : public ToolkitTest
{
protected:
    // A playlist of n clips with ratings and durations.
    void SetUp() override
    {
        // An override replaces the base SetUp(), so the toolkit part has to be called by hand,
        // ahead of the fixture's own step.
        ToolkitTest::SetUp();
        registerModelPointers();
    }
    // Appends clips and does not clear earlier ones, while ids restart at 200 on each call. A test
    // that refills therefore empties both the playlist and the items first.
    void fill(int n)
    {
        playlist.role = PlaylistObject::ROLE_RELATED;
        for (int i = 0; i < n; ++i) {
            // The vector holds pointers, so a clip stays at its address when the vector grows; the
            // raw pointer given to init() below depends on that.
            items.push_back(std::make_unique<FakeClip>(200 + i, "Clip " + std::to_string(i + 1)));
            // Ratings climb from 0 to 1 in steps of 0.2 and start over at the seventh clip, so
            // index 1 has 0.2 and index 7 has 0.2 again.
            items.back()->propertyAdd("rating", std::to_string((i % 6) * 0.2));
            auto *clip = new ClipObject;
            clip->init(items.back().get(), 0);
            playlist.insertObject(clip);
        }
    }
    // The playlist is bound before populate(), which reports an error without one. The item height
    // of 100 is what the size hint test expects, and in a widget 600 high it leaves the far rows
    // of a 50-clip list out of sight.
    std::unique_ptr<PlaylistWidget> makeWidget()
    {
        auto widget = std::make_unique<PlaylistWidget>();
        widget->itemHeight = 100;
        widget->resize(400, 600);
        widget->setPlaylist(&playlist);
        widget->setMode(1);
        widget->populate();
        widget->show();
        return widget;
    }
    // Needs at least one row: with none the index is -1 and the list widget returns null.
    static QListWidgetItem *lastRow(PlaylistWidget *widget)
    {
        return widget->listWidget()->item(widget->listWidget()->count() - 1);
    }
    // Clicks the middle of a row by handing a press and a release at the same point straight to
    // the widget's slots, without the event queue.
    void releaseOn(PlaylistWidget *widget, int row, Qt::MouseButton button)
    {
        QListWidget *rows = widget->listWidget();
        // The order matters: the layout gives the rows their positions, the scroll brings the
        // wanted one into view, and visualItemRect() then answers in viewport coordinates for that
        // scroll position.
        rows->doItemsLayout();
        rows->scrollToItem(rows->item(row));
        const QPoint at = rows->visualItemRect(rows->item(row)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, button, button, Qt::NoModifier);
        widget->slot_mousePressed(&press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button, button, Qt::NoModifier);
        widget->slot_mouseReleased(&release);
    }
    // Declared before the playlist, so it is destroyed after it: the clips are still there while
    // the playlist that refers to them goes away.
    std::vector<std::unique_ptr<FakeClip>> items;
    CountingPlaylist playlist;
};

} // namespace

// Units that are zero are left out, and seconds are dropped once there is an hour: 3725 is 1h 2min
// 5sec but reads "1h 2min". Hours keep counting past a day, so 90060 gives 25h 1min, and a
// negative duration reads as zero.
TEST(PlaylistDelegateTest, DurationTextsDoNotWrapAtADay)
{
    PlaylistDelegate delegate;
    const std::pair<int, const char *> cases[] = {
        {0, "0sec"},     {59, "59sec"},        {60, "1min"},    {125, "2min 5sec"},     {3599, "59min 59sec"},
        {3600, "1h"},    {3660, "1h 1min"},    {3725, "1h 2min"}, {86400, "24h"},       {90060, "25h 1min"},
        {-5, "0sec"}};
    for (const auto &c : cases)
        EXPECT_EQ(delegate.durationText(c.first), QString::fromLatin1(c.second)) << c.first;
}

// A new delegate starts in mode 1, and toggling goes 1, 2, 0 and back to 1. Modes outside that
// range, here 7 and -1, land on 0.
TEST(PlaylistDelegateTest, ToggleCyclesThroughTheThreeModes)
{
    PlaylistDelegate delegate;
    EXPECT_EQ(delegate.mode(), 1);
    const std::pair<int, int> cases[] = {{1, 2}, {2, 0}, {0, 1}, {7, 0}, {-1, 0}};
    for (const auto &c : cases) {
        delegate.setMode(c.first);
        delegate.toggleMode();
        EXPECT_EQ(delegate.mode(), c.second) << c.first;
    }
}

// The fourth number is an alpha from 0 to 255, not a fraction, and is 255 when missing. A part
// that is not a number counts as 0 while the others are kept; an empty text gives an invalid
// colour.
TEST(PlaylistDelegateTest, ColourTextsAndStarCounts)
{
    // Has to exist before the parsing calls, since it collects the errors they log.
    MessageCapture capture;
    EXPECT_EQ(ClipItemDelegate::parseColor("rgba(10, 20, 30, 50)"), QColor(10, 20, 30, 50));
    EXPECT_EQ(ClipItemDelegate::parseColor("rgba(1,2,3)"), QColor(1, 2, 3, 255));
    EXPECT_FALSE(ClipItemDelegate::parseColor("").isValid());
    EXPECT_EQ(ClipItemDelegate::parseColor("rgba(7,x,9)"), QColor(7, 0, 9, 255));
    EXPECT_TRUE(capture.errors.join('\n').contains("parseColor() - failed to parse color:"));

    // A negative rating means no stars, while 0 already gives one. Each further 0.2 adds a star up
    // to five: 0.79 is still in the fourth step, 0.8 reaches the fifth, and 3 is capped there.
    const std::pair<double, int> ratings[] = {{-0.1, 0}, {0, 1}, {0.19, 1}, {0.2, 2}, {0.79, 4}, {0.8, 5}, {3, 5}};
    for (const auto &r : ratings)
        EXPECT_EQ(PlaylistWidget::starsForRating(r.first), r.second) << r.first;
}

TEST(PlaylistDelegateTest, ElidedTextDrawsTheFirstLineEvenInALowBox)
{
    PlaylistDelegate delegate;
    QImage canvas(200, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(14);
    // The box is 4 pixels high for a 14 pixel font, so the glyphs have to reach beyond it. That is
    // why the count below covers 60 rows of pixels and not just the box.
    delegate.drawElidedText(&painter, QRectF(0, 0, 200, 4), QString("word ").repeated(60), font);
    painter.end();
    int lit = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            lit += qGray(canvas.pixel(x, y)) > 100;
    EXPECT_GT(lit, 50);
}

// Wrapped text stops at the last whole line its box holds; that line ends in
// an ellipsis when text remains, and nothing is drawn below the box.
TEST(PlaylistDelegateTest, WrappedTextKeepsToTheLinesThatFit)
{
    // The using-declarations bring the two helpers into a struct whose members are public, so that
    // the test can call them.
    struct Probe : PlaylistDelegate
    {
        using PlaylistDelegate::drawWrapped;
        using PlaylistDelegate::wrappedLines;
    };
    QFont font;
    font.setPixelSize(14);
    const QFontMetrics fm(font);
    // Takes the line height from a real text layout, because it may be fractional and differ from
    // the font metrics. A line is created between beginLayout() and endLayout(), and its height
    // leaves out the leading, which is added separately.
    QTextLayout probe(QStringLiteral("x"), font);
    probe.beginLayout();
    QTextLine probeLine = probe.createLine();
    probeLine.setLineWidth(200);
    const qreal lineHeight = fm.leading() + probeLine.height();
    probe.endLayout();
    // Rounds up so that a box meant for n lines is not a fraction too low. With a line height of
    // 16.4, two lines take 32.8 and get 33; one pixel less, 32, holds a single line.
    const auto linesHigh = [&](qreal lines) { return int(std::ceil(lines * lineHeight)); };
    const int line = linesHigh(1);
    const QString text = QString("word ").repeated(60);
    // The lowest box still yields one line, a box one pixel short of two lines yields one, and
    // three and a half lines yield three. The half line is dropped, not squeezed in.
    const struct
    {
        int height;
        int lines; // 0: all of them
    } cases[] = {{4, 1}, {linesHigh(1), 1}, {linesHigh(2) - 1, 1}, {linesHigh(2), 2}, {linesHigh(3.5), 3},
                 {linesHigh(40), 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        const QStringList lines = Probe::wrappedLines(text, font, 200, c.height, false);
        if (c.lines == 0) {
            EXPECT_GT(lines.size(), 3);
            // Joined without a separator, so the wrapping may not lose even the blanks at the line
            // ends.
            EXPECT_EQ(lines.join(QString()), text) << "the whole text, uncut";
            continue;
        }
        // An assertion that ends the test, because last() below must not be called on an empty
        // list.
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << qPrintable(lines.last());
        // The ellipsis counts towards the width, so text has to be removed to make room for it.
        EXPECT_LE(fm.horizontalAdvance(lines.last()), 200);
        // In a box lower than one line the first line is kept although it sticks out, so the check
        // for ink below the box cannot apply.
        if (c.height < line)
            continue;
        // Much higher than the boxes drawn into it, so that a line too many would land on the
        // canvas and be found.
        QImage canvas(200, 40 * line, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        painter.setPen(Qt::white);
        Probe().drawWrapped(&painter, QPointF(0, 0), 200, c.height, text, font, false);
        painter.end();
        // Rows are scanned downwards, so the last hit is the lowest lit one. If nothing is drawn
        // it stays -1 and fails the first check, whose bound is at least 0.
        int lowest = -1;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (qGray(canvas.pixel(x, y)) > 60)
                    lowest = y;
        EXPECT_GT(lowest, (c.lines - 1) * lineHeight) << "the last line is drawn";
        EXPECT_LT(lowest, c.height) << "nothing below the box";
    }
}

// The list is cut off at 50 clips. With more content waiting, 50 clips end in a no-more row at
// index 50, while 49 or none end in a tap-for-more row. Without more content there is no closing
// row.
TEST_F(PlaylistWidgetTest, ClosingRowFollowsTheMoreFlagAndTheLimit)
{
    struct Case
    {
        int clips;
        bool more;
        int tapRow; // -1: none
        int noMoreRow;
    };
    const Case cases[] = {{50, true, -1, 50}, {49, true, 49, -1}, {49, false, -1, -1}, {0, true, 0, -1}};
    for (const Case &c : cases) {
        // The playlist goes first, as its clips were initialised from the objects in items. The
        // widget of the previous round is already gone, since it lives inside the loop body.
        playlist.clear();
        items.clear();
        fill(c.clips);
        playlist.setMoreContent(c.more);
        auto widget = makeWidget();
        QListWidget *rows = widget->listWidget();
        const int expected = c.clips + ((c.tapRow >= 0 || c.noMoreRow >= 0) ? 1 : 0);
        ASSERT_EQ(rows->count(), expected) << c.clips << c.more;
        // Without a closing row this is an ordinary clip, which must carry neither flag.
        QListWidgetItem *last = lastRow(widget.get());
        EXPECT_EQ(last->data(Roles::ROLE_TAP_FOR_MORE).toBool(), c.tapRow >= 0) << c.clips;
        EXPECT_EQ(last->data(Roles::ROLE_NO_MORE).toBool(), c.noMoreRow >= 0) << c.clips;
    }
}

// Row numbers shown to the user start at 1, so index 1 is "Clip 2" with number 2. The height in
// the size hint is the widget's itemHeight.
TEST_F(PlaylistWidgetTest, RowsCarryTheClipsData)
{
    fill(3);
    playlist.setCurrentObject(playlist.getObject(1));
    playlist.setObjectDefaultLogo(playlist.getObject(0), fakeLogo(1, QSize(40, 30)));
    auto widget = makeWidget();
    QListWidgetItem *row = widget->listWidget()->item(1);
    EXPECT_EQ(row->data(Roles::ROLE_TITLE).toString(), QString("Clip 2"));
    EXPECT_EQ(row->data(Roles::ROLE_UPLOADER).toString(), QString("uploader"));
    EXPECT_EQ(row->data(Roles::ROLE_ROW_NUMBER).toInt(), 2);
    EXPECT_EQ(row->data(Roles::ROLE_STARS).toInt(), 2) << "rating 0.2";
    EXPECT_TRUE(row->data(Roles::ROLE_PLAYING).toBool());
    EXPECT_EQ(row->sizeHint(), QSize(50, 100));
    EXPECT_EQ(widget->listWidget()->item(0)->data(Roles::ROLE_LOGO).value<QPixmap>().size(), QSize(40, 30));
    EXPECT_FALSE(widget->titleWidget()->isBusy());
    EXPECT_EQ(widget->findClip(row), playlist.getObject(1));

    // Works on the existing items, so the row pointer taken above can still be used; the playing
    // mark is gone afterwards.
    widget->refreshItems();
    EXPECT_FALSE(row->data(Roles::ROLE_PLAYING).toBool());
}

// With 49 clips and more content the tap row is at index 49. The first tap starts a fetch and
// marks the title busy; further taps are ignored until populate() ends the loading state.
TEST_F(PlaylistWidgetTest, TapForMoreFetchesOnceUntilTheNextFill)
{
    fill(49);
    auto widget = makeWidget();
    const int tapRow = widget->listWidget()->count() - 1;
    releaseOn(widget.get(), tapRow, Qt::LeftButton);
    EXPECT_EQ(playlist.fetches, 1);
    EXPECT_TRUE(widget->titleWidget()->isBusy());
    EXPECT_TRUE(playlist.isUpdatePending());
    releaseOn(widget.get(), tapRow, Qt::LeftButton);
    EXPECT_EQ(playlist.fetches, 1) << "a second tap while loading does nothing";
    widget->populate();
    EXPECT_FALSE(widget->titleWidget()->isBusy());
    EXPECT_FALSE(widget->isLoading());

    // Timers and recordings never page.
    playlist.role = PlaylistObject::ROLE_RECORDINGS;
    // Loading has ended by now, so it is the role that holds the fetch back and the count stays at
    // 1.
    widget->requestMoreContent();
    EXPECT_EQ(playlist.fetches, 1);
}

// A left click reports the clip in the tap signal's first argument, a right click in the hold
// signal's second, and the right click also makes its row current. With 50 clips, index 50 is the
// no-more row. All three releases are passed on, whatever else they cause.
TEST_F(PlaylistWidgetTest, TapsAndTapAndHoldOnRows)
{
    fill(50);
    auto widget = makeWidget();
    QSignalSpy taps(widget.get(), &PlaylistWidget::signal_tapGesture);
    QSignalSpy holds(widget.get(), &PlaylistWidget::signal_tapAndHoldGesture);
    QSignalSpy releases(widget.get(), &PlaylistWidget::signal_mouseReleased);

    releaseOn(widget.get(), 2, Qt::LeftButton);
    ASSERT_EQ(taps.count(), 1);
    EXPECT_EQ(taps.at(0).at(0).value<MediaObject *>(), playlist.getObject(2));
    releaseOn(widget.get(), 3, Qt::RightButton);
    ASSERT_EQ(holds.count(), 1);
    EXPECT_EQ(holds.at(0).at(1).value<MediaObject *>(), playlist.getObject(3));
    EXPECT_EQ(widget->currentRow(), 3);
    // A right click on the no-more row only passes the release on.
    releaseOn(widget.get(), 50, Qt::RightButton);
    EXPECT_EQ(holds.count(), 1);
    EXPECT_EQ(releases.count(), 3);
}

// The title stands for the playlist itself, so a tap carries the playlist and not a clip.
// Emptiness is judged at the release: after fill(1) the same widget sends a tap without a new
// populate(). The handler accepts a null event.
TEST_F(PlaylistWidgetTest, TitleOfAnEmptyPlaylistSelectsWithoutATap)
{
    auto widget = makeWidget();
    QSignalSpy taps(widget.get(), &PlaylistWidget::signal_tapGesture);
    QSignalSpy selected(widget.get(), &PlaylistWidget::signal_selected);
    widget->slot_mouseReleased_title(nullptr);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(taps.count(), 0);
    fill(1);
    widget->slot_mouseReleased_title(nullptr);
    ASSERT_EQ(taps.count(), 1);
    EXPECT_EQ(taps.at(0).at(0).value<MediaObject *>(), &playlist);
}

// A key event's text tells the two senders apart: with no text the arrow is swallowed, with "7"
// for down or "6" for up it moves the selection. Row 2 is a good start as it has neighbours on
// both sides.
TEST_F(PlaylistWidgetTest, KeysReachTheRowsOnlyWithTheOwnersText)
{
    fill(10);
    auto widget = makeWidget();
    widget->show();
    widget->activateWindow();
    widget->setFocus();
    QListWidget *rows = widget->listWidget();
    rows->setCurrentRow(2);

    QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(rows, &arrow);
    EXPECT_EQ(rows->currentRow(), 2) << "a real arrow is swallowed";
    QKeyEvent owners(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(rows, &owners);
    EXPECT_EQ(rows->currentRow(), 3);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QStringLiteral("6"));
    QApplication::sendEvent(rows, &up);
    EXPECT_EQ(rows->currentRow(), 2);
}

// The first paint works out the preview box, asks for a picture and lets the widget know the size.
// Until then there is no box to scale a picture into, so the order of painting and arrival matters
// in this test.
TEST_F(PlaylistWidgetTest, PreviewModeAsksForPicturesAndStoresTheBox)
{
    fill(2);
    auto widget = makeWidget();
    widget->setMode(2);
    auto *clips = qobject_cast<ClipItemDelegate *>(widget->delegate());
    ASSERT_NE(clips, nullptr);
    QSignalSpy asks(clips, &ClipItemDelegate::signal_downloadLogo);
    QImage canvas(400, 100, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 100);
    const QModelIndex first = widget->listWidget()->model()->index(0, 0);
    clips->paint(&painter, option, first);
    clips->paint(&painter, option, first);
    ASSERT_EQ(asks.count(), 2) << "at every paint until the picture arrives";
    const QSize box = asks.at(0).at(1).toSize();
    EXPECT_EQ(widget->previewSize(), box);

    // A picture that arrives goes into its row, scaled into the box.
    playlist.setObjectLogo(playlist.getObject(0), fakeLogo(1, QSize(320, 180)));
    // The picture was set on clip 0 without a new populate(), so the widget has to react to the
    // playlist's change by itself, and the other row must stay without a preview.
    const QPixmap preview = widget->listWidget()->item(0)->data(Roles::ROLE_PREVIEW).value<QPixmap>();
    ASSERT_FALSE(preview.isNull());
    EXPECT_LE(preview.width(), box.width());
    EXPECT_LE(preview.height(), box.height());
    EXPECT_TRUE(widget->listWidget()->item(1)->data(Roles::ROLE_PREVIEW).value<QPixmap>().isNull());
    asks.clear();
    clips->paint(&painter, option, first);
    EXPECT_EQ(asks.count(), 0);

    // A clip that already holds its picture gets it once the box is known.
    playlist.setObjectLogo(playlist.getObject(1), fakeLogo(2, QSize(320, 180)));
    widget->populate();
    clips->paint(&painter, option, widget->listWidget()->model()->index(1, 0));
    EXPECT_FALSE(widget->listWidget()->item(1)->data(Roles::ROLE_PREVIEW).value<QPixmap>().isNull());
}

// Under the logo in modes 1 and 2 the recommendation count and its icon
// never cover the row number, whatever the row's height and the count's
// length; the description keeps to the lines its box holds.
TEST_F(PlaylistWidgetTest, CountAndRowNumberKeepApartUnderTheLogo)
{
    fill(1);
    auto widget = makeWidget();
    auto *clips = qobject_cast<ClipItemDelegate *>(widget->delegate());
    ASSERT_NE(clips, nullptr);
    const QSize logo(48, 48);
    struct Case
    {
        int rowHeight;
        const char *count;
    } cases[] = {{200, "3"}, {120, "3"}, {120, "128"}, {100, "12"}, {90, "7"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowHeight << " " << c.count);
        const QRect row(0, 40, 400, c.rowHeight);
        // The row starts at y 40 and not at 0, so a rectangle computed without the row's offset
        // would fail the checks below.
        const ClipItemDelegate::LogoColumn column = clips->logoColumn(row, logo, c.count, "10");
        EXPECT_FALSE(column.count.intersects(column.number));
        EXPECT_FALSE(column.icon.intersects(column.number));
        EXPECT_FALSE(column.icon.intersects(column.count));
        for (const QRect &part : {column.icon, column.count}) {
            // A count that does not fit may be left out as an empty rectangle, which also passes
            // the overlap checks. The check for rows of 120 and more keeps the delegate from
            // leaving it out where 72 pixels remain under the logo.
            if (!part.isEmpty()) {
                EXPECT_GE(part.top(), row.top() + logo.height()) << "below the logo";
            }
        }
        if (c.rowHeight >= 120) {
            EXPECT_FALSE(column.count.isEmpty()) << "a count shows where the row has room";
        }
        EXPECT_TRUE(row.contains(column.number));
    }

    QFont font;
    font.setPixelSize(20);
    const int line = QFontMetrics(font).height();
    const int next = QFontMetrics(font).lineSpacing();
    const QString text = QString("A short film about the place and its people. ").repeated(6);
    // Unlike the elided title text, a description gets no line at all when the box is lower than
    // one line. The second line needs the font's line spacing on top of the first line's height;
    // -1 stands for the uncut text.
    struct Box
    {
        int height;
        int lines;
    } boxes[] = {{line - 2, 0}, {line, 1}, {line + next + 1, 2}, {40 * line, -1}};
    for (const Box &b : boxes) {
        const QStringList lines = ClipItemDelegate::linesThatFit(text, font, 300, b.height);
        if (b.lines >= 0) {
            EXPECT_EQ(lines.size(), b.lines) << b.height;
            if (b.lines > 0) {
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
            }
        } else {
            // Blanks at the line breaks may be dropped or doubled by the join, so both sides are
            // compared with their white space collapsed.
            EXPECT_EQ(lines.join(' ').simplified(), text.simplified()) << "a tall box shows the whole text";
        }
        for (const QString &l : lines)
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(l), 300);
    }
}

// A role without a painter of its own falls back to the clip painter. The rows filled under that
// role are then rendered after a switch to the timers role, with no populate() between. A null
// playlist is reported and also replaces the old one, which is why populate() then complains.
TEST_F(PlaylistWidgetTest, RolesWithoutAPainterGetTheClipPainter)
{
    fill(2);
    playlist.role = PlaylistObject::ROLE_NONE;
    PlaylistWidget widget;
    widget.setPlaylist(&playlist);
    EXPECT_NE(qobject_cast<ClipItemDelegate *>(widget.delegate()), nullptr);
    widget.populate();
    playlist.role = PlaylistObject::ROLE_TIMERS;
    widget.setPlaylist(&playlist);
    EXPECT_NE(widget.delegate(), nullptr);
    QImage canvas(200, 200, QImage::Format_ARGB32);
    widget.render(&canvas);

    MessageCapture capture;
    widget.setPlaylist(nullptr);
    widget.populate();
    EXPECT_TRUE(capture.errors.join('\n').contains("setPlaylist() - invalid playlist"));
    EXPECT_TRUE(capture.errors.join('\n').contains("populate() - playlist not set"));
}

// One widget is reused, so switching back and forth has to replace the painter. The role is read
// in setPlaylist(), so that call is repeated after each change of role.
TEST_F(PlaylistWidgetTest, TimersAndRecordingsGetTheRecordingsPainter)
{
    fill(2);
    PlaylistWidget widget;
    const struct {
        int role;
        bool recordings;
    } cases[] = {{PlaylistObject::ROLE_TIMERS, true},
                 {PlaylistObject::ROLE_RECORDINGS, true},
                 {PlaylistObject::ROLE_RELATED, false},
                 {PlaylistObject::ROLE_RECORDINGS, true}};
    for (const auto &c : cases) {
        playlist.role = c.role;
        widget.setPlaylist(&playlist);
        EXPECT_EQ(c.recordings, qobject_cast<RecViewItemDelegate *>(widget.delegate()) != nullptr) << c.role;
        EXPECT_EQ(!c.recordings, qobject_cast<ClipItemDelegate *>(widget.delegate()) != nullptr) << c.role;
    }
}

// The image height is the widget's height less the margin above and below: 100 - 2 * 8 = 84, and
// later 120 - 2 * 10 = 100.
TEST_F(PlaylistWidgetTest, PreviewImageScalesToItsHeight)
{
    PreviewImageWidget preview;
    preview.resize(200, 100);
    preview.setMargin(8);
    preview.setImage(fakeLogo(1, QSize(320, 180)));
    EXPECT_EQ(preview.image().height(), 84);
    preview.setImage(QPixmap());
    EXPECT_EQ(preview.image().height(), 84) << "a null picture keeps the old one";
    preview.resize(200, 120);
    // Qt holds resize events back for a widget that is not shown, so the event is sent by hand.
    QResizeEvent resize(QSize(200, 120), QSize(200, 100));
    QApplication::sendEvent(&preview, &resize);
    EXPECT_EQ(preview.image().height(), 120);
    preview.setMargin(10);
    EXPECT_EQ(preview.image().height(), 100);

    QSignalSpy clicks(&preview, &PreviewImageWidget::signal_clicked);
    // A release is enough for a click here; no press comes before it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &release);
    EXPECT_EQ(clicks.count(), 1);
    preview.setPlayIconVisible(false);
    EXPECT_FALSE(preview.isPlayIconVisible());
    // A null picture is ignored by setImage(), so this is the call that empties the widget.
    preview.clearImage();
    EXPECT_TRUE(preview.image().isNull());
}
