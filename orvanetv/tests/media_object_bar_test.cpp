// The channel strip over fake lists, offscreen.
#include "orvanetv/action.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_widgets.h"

#include "fake_catalogue.h"
#include "strip_fakes.h"
#include "toolkit_fixture.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsSceneWheelEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using namespace orvane_test;

namespace {

// Gives each strip test a fresh scene and a 1280 by 720 screen, on which an ordinary tile is 110
// pixels wide and the playing one 150. Tests for another width call useScreen again before they
// make the bar.
class StripTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // Signal spies store their arguments as QVariant, so the pointer types must be known to
        // the meta-type system before a test reads a MediaObject pointer back.
        registerModelPointers();
        useScreen(1280);
    }
    void useScreen(int width)
    {
        ScreenGeometryUtils::setScreenSize(QSize(width, 720));
        ScreenGeometryUtils::setConfiguredScreenSize(width, 720);
    }
    // A bar in a scene, laid out and visible.
    MediaObjectBar *makeBar(int width = 1280)
    {
        // The scene takes ownership of the bar, yet most tests also hold it in a unique_ptr. That
        // works because a graphics item leaves its scene when it is deleted, as long as the bar
        // goes before the scene does.
        auto *bar = new MediaObjectBar;
        scene.addItem(bar);
        // Sized before createLayout, so the first layout already works with the final width.
        bar->resize(width, 100);
        bar->createLayout();
        bar->setVisible(true);
        return bar;
    }
    // Twenty services with logos; the ninth plays.
    void fillServices(FakeStripList &list, int n = 20)
    {
        // Ids start at 1 while rows start at 0, so row r shows the service with id r + 1.
        for (int i = 1; i <= n; ++i)
            list.add(i, QStringLiteral("Channel %1").arg(i), fakeLogo(i));
    }
    static int tileWidth(MediaObjectBar *bar, int row)
    {
        // Reads the size hint and not the laid out rectangle, so no layout pass is needed before
        // asking.
        return bar->listWidget()->item(row)->sizeHint().width();
    }
    static QVariant tileData(MediaObjectBar *bar, int row, int role)
    {
        return bar->listWidget()->item(row)->data(role);
    }
    // Member of the fixture, so it outlives the bars that the test bodies create.
    QGraphicsScene scene;
};

// A playlist of n wrapped clips, with ids from 100 on, that can be asked for more content and
// counts the requests.
struct Clips
{
    explicit Clips(int n)
    {
        playlist.role = PlaylistObject::ROLE_RELATED;
        for (int i = 0; i < n; ++i) {
            items.push_back(std::make_unique<FakeClip>(100 + i, "clip"));
            auto *clip = new ClipObject;
            clip->init(items.back().get(), 0);
            playlist.insertObject(clip);
        }
    }
    // Declared before the playlist and therefore destroyed after it, so the wrappers never outlive
    // the clips they point at.
    std::vector<std::unique_ptr<FakeClip>> items;
    CountingPlaylist playlist;
};

} // namespace

TEST_F(StripTest, PlayingTileIsWiderAndChannelKeysPageAScreen)
{
    FakeStripList list;
    fillServices(list);
    // Set before the bar gets the list, so the playing tile has to be found while the strip is
    // filled and not through a signal.
    list.setCurrentObject(list.getObject(8));
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);

    ASSERT_EQ(bar->listWidget()->count(), 20);
    EXPECT_EQ(bar->playingRow(), 8);
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(tileWidth(bar.get(), row), row == 8 ? 150 : 110) << row;
    EXPECT_TRUE(tileData(bar.get(), 8, MediaObjectBar::ROLE_PLAYING).toBool());
    // The row number shown to the user counts from one, so row 3 carries 4.
    EXPECT_EQ(tileData(bar.get(), 3, MediaObjectBar::ROLE_ROW_NUMBER).toInt(), 4);

    // Another playing object moves the wide tile.
    bar->setPlayingObject(&list, list.getObject(2));
    EXPECT_EQ(tileWidth(bar.get(), 8), 110);
    EXPECT_EQ(tileWidth(bar.get(), 2), 150);

    QSignalSpy selected(bar.get(), &MediaObjectBar::signal_itemSelected);
    struct Step
    {
        int type;
        int expectedRow;
    };
    // 1280 / 110 = 11 tiles a page; next channel (PageUp) goes forward, as
    // it steps the channel.
    const Step steps[] = {{Action::NEXT_CHANNEL, 11}, {Action::NEXT_CHANNEL, 19}, {Action::PREV_CHANNEL, 8},
                          {Action::PREV_CHANNEL, 0},  {Action::RIGHT, 1},         {Action::LEFT, 0},
                          {Action::LEFT, 0}};
    // The selection starts at row 0, whichever tile plays. 0 + 11 gives 11, 11 + 11 is held at the
    // last row 19, 19 - 11 gives 8, and 8 - 11 is held at 0. A step left from row 0 stays there.
    for (const Step &step : steps) {
        Action action(nullptr, step.type);
        bar->handleAction(&action);
        // A handled action has its type set to 0, which tells later handlers that it is used up.
        EXPECT_EQ(action.type(), 0) << step.type;
        EXPECT_EQ(bar->selectedRow(), step.expectedRow) << step.type;
        ASSERT_FALSE(selected.isEmpty());
        // The newest signal is the one for this step. Its argument 0 is the list and argument 1
        // the selected object.
        EXPECT_EQ(selected.takeLast().at(1).value<MediaObject *>(), list.getObject(step.expectedRow));
    }
    // Unrelated actions pass untouched; a hidden bar handles nothing.
    Action other(nullptr, Action::UP);
    bar->handleAction(&other);
    EXPECT_EQ(other.type(), int(Action::UP));
    // Visibility is checked before the action is looked at, so even RIGHT, which the strip handled
    // above, keeps its type.
    bar->setVisible(false);
    Action hidden(nullptr, Action::RIGHT);
    bar->handleAction(&hidden);
    EXPECT_EQ(hidden.type(), int(Action::RIGHT));
}

TEST_F(StripTest, AClearedCurrentObjectUnmarksThePlayingTileQuietly)
{
    FakeStripList list;
    fillServices(list, 5);
    list.setCurrentObject(list.getObject(3));
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    ASSERT_TRUE(tileData(bar.get(), 3, MediaObjectBar::ROLE_PLAYING).toBool());

    // Starts to listen only after the setup, so just the messages caused by clearing the current
    // object count.
    MessageCapture capture;
    list.clearCurrentObject();
    EXPECT_TRUE(capture.errors.isEmpty()) << qPrintable(capture.errors.join('\n'));
    EXPECT_FALSE(tileData(bar.get(), 3, MediaObjectBar::ROLE_PLAYING).toBool());
    EXPECT_EQ(tileWidth(bar.get(), 3), 110);

    // The same object playing again is marked again.
    list.setCurrentObject(list.getObject(3));
    // The object is the one that played before, so a bar that still remembered it as playing could
    // take this for no change and leave the tile unmarked.
    EXPECT_TRUE(tileData(bar.get(), 3, MediaObjectBar::ROLE_PLAYING).toBool());
    EXPECT_EQ(tileWidth(bar.get(), 3), 150);
}

TEST_F(StripTest, VerticalWheelIsConsumedAndMovesOnlyPastOneHundred)
{
    FakeStripList list;
    fillServices(list);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    bar->selectNext(5);
    struct Case
    {
        int delta;
        int row;
    };
    // The rows build on each other from row 5: a delta of 100 either way is too small, 120 goes to
    // 6, -120 back to 5 and -240 to 4. An event moves one tile at most, however large its delta.
    const Case cases[] = {{100, 5}, {-100, 5}, {120, 6}, {-120, 5}, {-240, 4}};
    for (const Case &c : cases) {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setDelta(c.delta);
        wheel.setOrientation(Qt::Vertical);
        // Cleared first, so that an accepted event afterwards shows that the bar consumed it. That
        // holds for small deltas too, which move nothing.
        wheel.ignore();
        QApplication::sendEvent(&scene, &wheel); // reach the item through the scene only when hit
        QApplication::sendEvent(bar.get(), &wheel);
        EXPECT_TRUE(wheel.isAccepted()) << c.delta;
        EXPECT_EQ(bar->selectedRow(), c.row) << c.delta;
    }
    // The same amount would move the strip if it were vertical. The orientation alone keeps the
    // selection at row 4.
    QGraphicsSceneWheelEvent sideways(QEvent::GraphicsSceneWheel);
    sideways.setDelta(240);
    sideways.setOrientation(Qt::Horizontal);
    QApplication::sendEvent(bar.get(), &sideways);
    EXPECT_EQ(bar->selectedRow(), 4);
}

// The selection signal goes out with the strip's lock released: a receiver
// that moves the selection again must not dead-lock.
TEST_F(StripTest, SelectionReceiverMayMoveTheSelectionAgain)
{
    FakeStripList list;
    fillServices(list);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    int calls = 0;
    QObject::connect(bar.get(), &MediaObjectBar::signal_itemSelected, [&](MediaList *, MediaObject *) {
        // Only the first signal moves the selection again. Without this guard each nested signal
        // would ask for the next move.
        if (++calls == 1)
            bar->selectNext(1);
    });

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    // A dead-lock would hang the whole test run without a word, so this thread waits up to 60
    // seconds for the call to return and otherwise ends the process with a message.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "selectNext dead-locked in its own signal\n");
            std::abort();
        }
    });
    // Moves from row 0 to 1, whose signal calls selectNext again and moves to row 2. Both happen
    // before this call returns, hence two calls and row 2 below.
    bar->selectNext(1);
    {
        // The flag is set under the mutex, so the watchdog cannot miss the change between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    // Joined before the mutex, the condition and the flag that the thread refers to go out of
    // scope.
    watchdog.join();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(bar->selectedRow(), 2);
}

TEST_F(StripTest, GrowingPlaylistAsksForMoreUntilOneAndAHalfScreens)
{
    useScreen(1100); // 1.5 screens = 1650 px = 15 tiles
    struct Case
    {
        int clips;
        int fetches;
    };
    // 14 tiles fill 14 * 110 = 1540 pixels and fall short of 1650, so the bar asks once while
    // filling. 15 tiles reach 1650 exactly, which is enough. An empty playlist asks as well.
    for (const Case &c : {Case{0, 1}, Case{14, 1}, Case{15, 0}}) {
        Clips clips(c.clips);
        std::unique_ptr<MediaObjectBar> bar(makeBar(1100));
        bar->setMediaList(&clips.playlist);
        EXPECT_EQ(clips.playlist.fetches, c.fetches) << c.clips;
    }

    Clips clips(14);
    std::unique_ptr<MediaObjectBar> bar(makeBar(1100));
    bar->setMediaList(&clips.playlist);
    // The fill has already sent one request, as 14 tiles are too few. Until the list reports an
    // update, further requests are dropped and the count stays at 1.
    bar->requestMoreContent();
    EXPECT_EQ(clips.playlist.fetches, 1) << "a second request waits for the rebuild";
    // The update ends the pending request. The rebuild does not send a new one by itself although
    // 14 tiles are still too few, so the next request comes from the call below.
    emit clips.playlist.signal_listUpdated(&clips.playlist);
    EXPECT_FALSE(bar->isRequestingMore());
    bar->requestMoreContent();
    EXPECT_EQ(clips.playlist.fetches, 2);

    // A playlist that does not page, and a services list, never ask.
    Clips fixed(3);
    // Three clips are far below the limit, so only the missing offer of more content keeps the bar
    // from asking.
    fixed.playlist.setMoreContent(false);
    bar->setMediaList(&fixed.playlist);
    EXPECT_EQ(fixed.playlist.fetches, 0);
    FakeStripList services;
    fillServices(services, 3);
    bar->setMediaList(&services);
    EXPECT_FALSE(bar->isRequestingMore());
}

TEST_F(StripTest, TilesCarryTheObjectsLooks)
{
    FakeStripList list;
    list.add(1, "Plain", fakeLogo(1));
    FakeStripObject *recorded = list.add(2, "Recorded", fakeLogo(2));
    recorded->recordedFlag = true;
    FakeStripObject *faded = list.add(3, "Faded", fakeLogo(3));
    faded->playable = false;
    FakeStripObject *paid = list.add(4, "Paid", fakeLogo(4));
    paid->protectedFlag = true;
    FakeStripObject *bare = list.add(5, "No logo");
    // A square default logo without a logo of its own: the tile then shows the title, reports that
    // the logo is not its own and scales the picture smaller than a real one.
    bare->fakeDefaultLogo = fakeLogo(0, QSize(200, 200));
    FakeStripObject *clip = list.add(6, "Clip", fakeLogo(6));
    clip->type = MediaObject::TYPE_CLIP;
    clip->duration = "3:05";
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);

    using B = MediaObjectBar;
    // The tile at row n belongs to the object added as number n + 1, so row 4 is the one without a
    // logo and row 5 the clip.
    EXPECT_FALSE(tileData(bar.get(), 0, B::ROLE_SHOW_TITLE).toBool()) << "a logo hides the title";
    EXPECT_TRUE(tileData(bar.get(), 0, B::ROLE_OWN_LOGO).toBool());
    EXPECT_EQ(tileData(bar.get(), 0, B::ROLE_LOGO).value<QPixmap>().size(), QSize(99, 56)) << "kept aspect";
    EXPECT_TRUE(tileData(bar.get(), 1, B::ROLE_RECORDED).toBool());
    EXPECT_FALSE(tileData(bar.get(), 2, B::ROLE_PLAYABLE).toBool());
    EXPECT_TRUE(tileData(bar.get(), 3, B::ROLE_PROTECTED).toBool());
    EXPECT_TRUE(tileData(bar.get(), 4, B::ROLE_SHOW_TITLE).toBool());
    EXPECT_FALSE(tileData(bar.get(), 4, B::ROLE_OWN_LOGO).toBool());
    EXPECT_EQ(tileData(bar.get(), 4, B::ROLE_LOGO).value<QPixmap>().size(), QSize(36, 36))
        << "the default logo fits two thirds of the box height";
    EXPECT_TRUE(tileData(bar.get(), 5, B::ROLE_IS_CLIP).toBool());
    EXPECT_EQ(tileData(bar.get(), 5, B::ROLE_DURATION).toString(), QString("3:05"));

    // Painting a tile without its own logo asks the object for one.
    QImage canvas(110, 80, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 110, 80);
    QAbstractItemModel *model = bar->listWidget()->model();
    // The delegate is called directly with a model index, so the test decides which tile is
    // painted and when, without a view on the screen.
    bar->tileDelegate()->paint(&painter, option, model->index(4, 0));
    EXPECT_EQ(bare->logoRequests, 1);
    // The recorded tint is red; an unplayable logo is faded.
    bar->tileDelegate()->paint(&painter, option, model->index(1, 0));
    // Sampled near the corner, in the margin that a logo of 99 by 56 leaves in a tile of 110 by
    // 80, so the tint is measured and not the picture.
    const QRgb tinted = canvas.pixel(3, 3);
    EXPECT_GT(qRed(tinted), 120);
    EXPECT_LT(qGreen(tinted), 60);
    // The faded logo is blended with what lies below it, so the canvas is made black again. At 17
    // % even a white pixel would reach only about 43 of 255, well under the limit of 80.
    canvas.fill(Qt::black);
    bar->tileDelegate()->paint(&painter, option, model->index(2, 0));
    const QRgb dim = canvas.pixel(55, 40);
    EXPECT_LT(qGray(dim), 80) << "faded to 17 %";
}

// A channel tile carries the broadcaster's number in its top left corner,
// on a scrambled tile as on any other; a tile without a number has none.
TEST_F(StripTest, ChannelTilesShowTheirNumber)
{
    FakeStripList list;
    list.add(1, "Plain", fakeLogo(1));
    list.add(2, "Paid", fakeLogo(2))->protectedFlag = true;
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    QAbstractItemModel *model = bar->listWidget()->model();
    // Paints one tile with the given number and returns only its top left 30 by 16 pixels, so a
    // number drawn elsewhere would not be noticed.
    auto corner = [&](int row, int number) {
        // Written straight into the model, so that two pictures of the same tile differ in nothing
        // but the number.
        model->setData(model->index(row, 0), number, MediaObjectBar::ROLE_CHANNEL_NUMBER);
        QImage canvas(110, 80, QImage::Format_ARGB32);
        canvas.fill(Qt::darkGray);
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 110, 80);
        bar->tileDelegate()->paint(&painter, option, model->index(row, 0));
        // Painting is finished before the picture is read back.
        painter.end();
        return canvas.copy(0, 0, 30, 16);
    };
    // Row 0 is an ordinary channel and row 1 a scrambled one, whose own mark must not push the
    // number out.
    for (int row : {0, 1}) {
        // Zero stands for a tile without a number. It must look different from 11, and 11
        // different from 801, so that a mere empty badge would not pass.
        const QImage none = corner(row, 0);
        const QImage eleven = corner(row, 11);
        const QImage eightHundred = corner(row, 801);
        EXPECT_NE(none, eleven) << row;
        EXPECT_NE(eleven, eightHundred) << row;
    }
}

// The "$" of a scrambled tile and its disc stay inside the tile, also when
// the logo fills it to the top edge, and at a small window's scale.
TEST_F(StripTest, ScrambledMarkStaysInsideItsTile)
{
    FakeStripList list;
    list.add(1, "Plain", fakeLogo(1));
    list.add(2, "Paid", fakeLogo(2))->protectedFlag = true;
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    QAbstractItemModel *model = bar->listWidget()->model();
    // The tile lies 10 pixels inside a canvas of 130 by 100, which leaves a margin of 10 on every
    // side in which anything drawn too far can be seen.
    const QRect tile(10, 10, 110, 80);
    // The mark follows the font, so a small, a middle and a large size are tried.
    for (int pixels : {9, 15, 30}) {
        QFont font;
        font.setPixelSize(pixels);
        for (int row : {0, 1}) {
            // Both tiles get the same font and a logo as large as the tile, so the protected flag
            // is the difference that matters between the two pictures.
            model->setData(model->index(row, 0), font, Qt::FontRole);
            model->setData(model->index(row, 0), fakeLogo(1, tile.size()), MediaObjectBar::ROLE_LOGO);
        }
        const auto paintTile = [&](int row) {
            QImage canvas(130, 100, QImage::Format_ARGB32);
            // On a transparent canvas each pixel outside the tile that is not fully transparent
            // must come from the delegate.
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            QStyleOptionViewItem option;
            option.rect = tile;
            bar->tileDelegate()->paint(&painter, option, model->index(row, 0));
            return canvas;
        };
        const QImage paid = paintTile(1);
        int outside = 0;
        for (int y = 0; y < paid.height(); ++y)
            for (int x = 0; x < paid.width(); ++x)
                if (!tile.contains(x, y) && qAlpha(paid.pixel(x, y)) != 0)
                    ++outside;
        EXPECT_EQ(outside, 0) << pixels << " px";
        // A square of twice the font size in the top right corner. tile.right() is 10 + 110 - 1 =
        // 119, so at 15 pixels it starts at x = 89 and y = 10. Comparing it with the plain tile
        // makes sure that the mark is drawn at all and not just kept out of the margin.
        const QRect corner(tile.right() - 2 * pixels, tile.top(), 2 * pixels, 2 * pixels);
        EXPECT_NE(paid.copy(corner), paintTile(0).copy(corner)) << pixels << " px: the mark shows";
    }
}

// The key cursor: the selected tile wears a frame its neighbours do not,
// whether or not it plays; a theme may set its colour and width.
TEST_F(StripTest, SelectedTileWearsTheFocusFrame)
{
    // Written before the bar is made, so that the bar finds the values when it reads its theme.
    // Pure red, 4 pixels wide, is easy to tell from the rest of the tile.
    writeTheme("mediaobjectbar.properties", "string:item-focus-frame-color:FF0000\nint:item-focus-frame-width:4\n");
    FakeStripList list;
    fillServices(list, 3);
    list.setCurrentObject(list.getObject(0));
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    QAbstractItemModel *model = bar->listWidget()->model();
    auto edge = [&](int row, QStyle::State state) {
        QImage canvas(110, 80, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 110, 80);
        option.state = state;
        bar->tileDelegate()->paint(&painter, option, model->index(row, 0));
        // One sample in the middle of each side, a pixel in from the edge: x is 1 or 108 of 0 to
        // 109, y is 1 or 78 of 0 to 79. All four fall within a frame of 4 pixels.
        return QList<QRgb>{canvas.pixel(1, 40), canvas.pixel(108, 40), canvas.pixel(55, 1), canvas.pixel(55, 78)};
    };
    // Row 0 is playing and row 1 is not, so the frame is checked on both looks.
    for (int row : {0, 1}) {
        for (QRgb pixel : edge(row, QStyle::State_Selected)) {
            EXPECT_GT(qRed(pixel), 200) << row;
            EXPECT_LT(qGreen(pixel), 40) << row;
        }
        // The alpha bits are forced to opaque before comparing, so only the colour decides.
        for (QRgb pixel : edge(row, QStyle::State_None))
            EXPECT_NE(pixel | 0xFF000000u, qRgb(255, 0, 0)) << row << " an unselected tile has no frame";
    }
    // The strip marks the tile the keys moved to as selected.
    Action right(nullptr, Action::RIGHT);
    bar->handleAction(&right);
    EXPECT_EQ(bar->selectedRow(), 1);
    // The delegate draws the frame from the selected state of the item, so the key cursor would be
    // invisible if only the bar's own row moved.
    EXPECT_TRUE(bar->listWidget()->item(1)->isSelected());
    EXPECT_FALSE(bar->listWidget()->item(0)->isSelected());
}

TEST_F(StripTest, LogoAndStateRefreshesTouchOnlyMatchingTiles)
{
    FakeStripList list;
    fillServices(list, 3);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    // Objects arriving after the fill have no tile until the next rebuild.
    FakeStripObject *late = list.add(4, "Late", fakeLogo(4));
    MessageCapture capture;
    // The bar gets signals for an object it has no tile for. It must leave the three existing
    // tiles alone and not take a neighbour's row for it.
    list.setObjectLogo(late, fakeLogo(9));
    emit list.signal_objectStateChanged(&list, late);
    EXPECT_EQ(bar->listWidget()->count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(tileData(bar.get(), row, MediaObjectBar::ROLE_ID).toInt(), row + 1);

    auto *second = static_cast<FakeStripObject *>(list.getObject(1));
    // Changing the flag sends no signal. The tile picks it up when the logo change below refreshes
    // it.
    second->recordedFlag = true;
    list.setObjectLogo(second, fakeLogo(7, QSize(50, 50)));
    // A square logo of 50 by 50 is scaled up to 56 by 56: the height of 56 is the limit here, as
    // it is for the wide logos of 99 by 56.
    EXPECT_EQ(tileData(bar.get(), 1, MediaObjectBar::ROLE_LOGO).value<QPixmap>().size(), QSize(56, 56));
    EXPECT_TRUE(tileData(bar.get(), 1, MediaObjectBar::ROLE_RECORDED).toBool());
    EXPECT_FALSE(tileData(bar.get(), 0, MediaObjectBar::ROLE_RECORDED).toBool());

    FakeStripList other;
    emit other.signal_objectStateChanged(&other, nullptr);
    // Called by hand, because the bar was never given this list. A signal from a foreign list
    // changes no tile and is logged as an error.
    bar->slot_objectStateChanged(&other, nullptr);
    EXPECT_TRUE(capture.errors.join('\n').contains("objectStateChanged for object which was not contained here"));
}

TEST_F(StripTest, ClicksSelectThenActivateAndTapAndHoldDoesBoth)
{
    FakeStripList list;
    fillServices(list, 5);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    OvListWidget *strip = bar->listWidget();
    // Lays the items out at once, since the rectangles used for the click positions are not valid
    // before that.
    strip->doItemsLayout();
    QSignalSpy selected(bar.get(), &MediaObjectBar::signal_itemSelected);
    QSignalSpy clicked(bar.get(), &MediaObjectBar::signal_selectedItemClicked);
    // Builds a release at the centre of a tile and hands it to the slot, so the bar must find the
    // row from the position.
    auto release = [&](int row, Qt::MouseButton button) {
        const QPoint at = strip->visualItemRect(strip->item(row)).center();
        QMouseEvent event(QEvent::MouseButtonRelease, at, button, button, Qt::NoModifier);
        bar->slot_mouseReleased(&event);
    };

    release(2, Qt::LeftButton);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(clicked.count(), 0) << "a first click only selects";
    release(2, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(1).value<MediaObject *>(), list.getObject(2));
    // The right button selects the tile but never activates it, so the click count stays at 1.
    release(3, Qt::RightButton);
    EXPECT_EQ(bar->selectedRow(), 3);
    EXPECT_EQ(clicked.count(), 1);
    // Row 3 is selected at this point, yet a double click on row 1 activates at once, without a
    // selecting click before it.
    bar->slot_itemDoubleClicked(strip->item(1));
    EXPECT_EQ(clicked.count(), 2);

    // In this mode a single release both selects and activates. Double clicks are then dropped, as
    // the first tap has already played the tile, and the selection stays at row 4.
    bar->setUseTapAndHold(true);
    release(4, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 3) << "one tap selects and plays";
    bar->slot_itemDoubleClicked(strip->item(0));
    EXPECT_EQ(clicked.count(), 3) << "double clicks are ignored";
    EXPECT_EQ(bar->selectedRow(), 4);
}

TEST_F(StripTest, EnterActsOnlyWithListFocus)
{
    // The strip can only receive keyboard focus in a scene that is shown, so this test needs a
    // visible view. Where the platform still gives no focus, the second half is skipped.
    QGraphicsView view(&scene);
    view.resize(1280, 200);
    view.show();
    FakeStripList list;
    fillServices(list, 4);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    bar->setListFocus(false);
    QSignalSpy entered(bar.get(), &MediaObjectBar::signal_selectedItemEnterAction);

    Action unfocused(nullptr, Action::ENTER);
    // Without focus the action keeps its type, so another part of the screen can still react to
    // ENTER.
    bar->handleAction(&unfocused);
    EXPECT_EQ(unfocused.type(), int(Action::ENTER)) << "left for others";

    bar->selectNext(1);
    if (!bar->listHasFocus())
        GTEST_SKIP() << "no focus offscreen here";
    Action focused(nullptr, Action::ENTER);
    bar->handleAction(&focused);
    EXPECT_EQ(focused.type(), 0);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered.at(0).at(1).value<MediaObject *>(), list.getObject(1));
}

TEST_F(StripTest, AChosenTileOutlivesARefillUnlessItsClipGoes)
{
    Clips clips(3);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&clips.playlist);
    MediaObject *second = clips.playlist.getObjectAt(1);
    // Choosing ties the tile to the object and not to its row, which the following refills put to
    // the test.
    ASSERT_TRUE(bar->chooseObject(&clips.playlist, second));

    emit clips.playlist.signal_listUpdated(&clips.playlist);
    EXPECT_EQ(bar->activateCurrentItem(), second) << "a refill with nothing new";

    // removeObject gives the object back to the caller, so the unique_ptr deletes it at the end of
    // the test.
    std::unique_ptr<MediaObject> first(clips.playlist.getObjectAt(0));
    clips.playlist.removeObject(first.get());
    // With the first clip gone, the chosen one moves from row 1 to row 0. Activating still returns
    // the same object.
    EXPECT_EQ(bar->activateCurrentItem(), second) << "a refill that moves the chosen tile";
    EXPECT_EQ(bar->listWidget()->currentRow(), 0);

    std::unique_ptr<MediaObject> chosen(second);
    clips.playlist.removeObject(second);
    // Row 0 now holds the third clip. It must not be activated just because it took the place of
    // the chosen one.
    EXPECT_EQ(bar->activateCurrentItem(), nullptr) << "the chosen clip left: nothing plays in its place";
}

TEST_F(StripTest, StopStartAndNullListFollowTheScreens)
{
    FakeStripList list;
    fillServices(list, 4);
    std::unique_ptr<MediaObjectBar> bar(makeBar());
    bar->setMediaList(&list);
    // A null list is valid input and empties the strip.
    bar->setMediaList(nullptr);
    EXPECT_EQ(bar->listWidget()->count(), 0);
    EXPECT_EQ(bar->mediaList(), nullptr);

    bar->stop();
    // A stopped bar takes the list and listens to it but builds no tiles.
    bar->setMediaList(&list);
    EXPECT_EQ(bar->mediaList(), &list) << "remembered and connected";
    EXPECT_EQ(bar->listWidget()->count(), 0) << "but stopped";
    // Resuming does not fill the strip, nor does passing the list it already has. The tiles come
    // with the next signal_listUpdated.
    bar->resume();
    bar->setMediaList(&list);
    EXPECT_EQ(bar->listWidget()->count(), 0) << "the same list changes nothing";
    emit list.signal_listUpdated(&list);
    EXPECT_EQ(bar->listWidget()->count(), 4);

    bar->stop();
    bar->start();
    bar->setMediaList(&list);
    EXPECT_EQ(bar->listWidget()->count(), 4);
    // Being filled is not enough: as long as no tile was chosen, activating returns null.
    EXPECT_EQ(bar->activateCurrentItem(), nullptr) << "nothing chosen yet";
}

TEST_F(StripTest, EndArrowsFollowTheBarWhenItIsResized)
{
    useScreen(1920);
    // Held by a plain pointer and never deleted here, since the scene owns the bar and destroys it
    // with the fixture.
    MediaObjectBar *bar = makeBar(1920);
    // Measured once before the loop: the arrows keep their size when the bar changes, only their
    // positions move.
    const qreal arrowWidth = bar->rightArrowItem()->boundingRect().width();
    const qreal arrowHeight = bar->rightArrowItem()->boundingRect().height();
    for (const QSizeF &wanted : {QSizeF(1280, 100), QSizeF(640, 80), QSizeF(3840, 200)}) {
        bar->resize(wanted);
        // The layout may limit the height that was asked for, so the expected position is worked
        // out from the size the bar really has. Only the width must match the request.
        const QSizeF size = bar->size();
        EXPECT_EQ(size.width(), wanted.width());
        // The right arrow ends flush with the right edge and is centred vertically: at a width of
        // 1280 it starts at 1280 minus its own width.
        EXPECT_EQ(bar->rightArrowItem()->pos(), QPointF(size.width() - arrowWidth, (size.height() - arrowHeight) / 2))
            << size.width();
        EXPECT_EQ(bar->leftArrowItem()->pos().x(), 0) << size.width();
    }
}

// A bar laid out once, as a screen without later resizes has it: the
// tiles' area starts after the left arrow and ends before the right one.
TEST_F(StripTest, TheTilesAreaLiesBetweenTheArrows)
{
    for (const int width : {640, 1280}) {
        useScreen(width);
        FakeStripList list;
        fillServices(list);
        std::unique_ptr<MediaObjectBar> bar(makeBar(width));
        bar->setMediaList(&list);
        // The geometry is given in the coordinates of the bar. The arrows' rectangles are mapped
        // to their parent below, so that all three can be compared.
        const QRectF tiles = bar->listWidget()->graphicsProxyWidget()->geometry();
        const QRectF left = bar->leftArrowItem()->mapRectToParent(bar->leftArrowItem()->boundingRect());
        const QRectF right = bar->rightArrowItem()->mapRectToParent(bar->rightArrowItem()->boundingRect());
        EXPECT_GE(tiles.left(), left.right()) << width;
        EXPECT_LE(tiles.right(), right.left()) << width;
        // Twenty tiles of 110 pixels need 2200, more than the wider bar of 1280 offers, so there
        // is more to the right and the arrow shows.
        EXPECT_TRUE(bar->rightArrowItem()->isVisible()) << width << ": twenty tiles do not fit";
    }
}
