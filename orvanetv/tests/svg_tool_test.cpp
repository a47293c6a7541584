/*
 * Checks SvgTool against the default theme's real files and against small pictures written to
 * scratch folders. The tool is one shared instance, so the fixture empties its caches before and
 * after each test, and the expected cache counts start from zero. Pictures are judged by size, by
 * visible pixels or by the colour at a chosen point, not against stored images.
 */
#include "orvanetv/svg_tool.h"

#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QPainter>
#include <QSvgRenderer>

#include <set>

namespace {

// Ids without their "icon_" prefix, which the test adds. They are looked up literally, so the
// spelling has to match the sheet, "atenna" included.
const char *const kIconIds[] = {
    "alert", "arrow_down", "arrow_left", "arrow_right", "arrow_up", "atenna", "audio_settings", "back", "battery",
    "channels", "checkbox_off", "checkbox_on", "default_audio", "default_video", "delete", "descview",
    "diz_urozur_bw", "download_big", "esg", "esg_search", "exit", "extra", "favorite", "listview", "lock", "mmg",
    "mute", "nosignal", "ok", "pip", "player_backward", "player_forward", "player_pause", "player_play", "popout",
    "rated_star_empty", "rated_star_filled", "recommend", "record", "recordings", "remind", "rotate",
    "schedulings", "search", "select_time", "settings", "subtitle_settings", "teletext", "tv_to_video",
    "video_to_tv", "vol_0", "vol_1", "vol_2", "vol_3", "volume", "watch", "youtube_play", "youtube_play_big",
};

QString iconsFile()
{
    return orvane_test::themeDir() + "icons/icons.svg";
}

// One pixel that is not fully transparent is enough. A null image has no rows, so it counts as
// showing nothing.
bool hasVisiblePixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

class SvgToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", orvane_test::themeDir(), true);
        SvgTool::instance()->clearCaches();
    }
    void TearDown() override
    {
        SvgTool::instance()->clearCaches();
        ThemeHandler::destroyAll();
    }
    SvgTool *tool = SvgTool::instance();
};

} // namespace

TEST_F(SvgToolTest, DefaultThemeHasEveryIcon)
{
    QStringList ids;
    for (const char *id : kIconIds)
        ids << QStringLiteral("icon_") + id;
    // Both ends are included: 13 frames for each of the two wheels, 26 ids in all.
    for (int i = 0; i <= 12; ++i) {
        ids << QStringLiteral("icon_progresswheel_%1").arg(i);
        ids << QStringLiteral("icon_endless_progresswheel_%1").arg(i);
    }
    // Checked first, since an unreadable sheet would otherwise show up as a missing icon.
    ASSERT_TRUE(tool->getRenderer(iconsFile())->isValid());
    for (const QString &id : ids) {
        ASSERT_TRUE(tool->elementExists(iconsFile(), id)) << qPrintable(id);
        const QPixmap own = tool->renderElement(iconsFile(), id);
        // Without a requested size an element comes out at its own: "icon_download_big" at 64 x
        // 64, "icon_ok" at 32 x 32.
        const int expected = id.endsWith("_big") || id == "icon_default_audio" || id == "icon_default_video" ||
                                     id == "icon_mmg" ? 64 : 32;
        EXPECT_EQ(own.size(), QSize(expected, expected)) << qPrintable(id);
        EXPECT_TRUE(hasVisiblePixels(own.toImage())) << qPrintable(id);
    }
    // Frames of one wheel differ from each other.
    std::set<QByteArray> frames;
    for (int i = 0; i <= 12; ++i) {
        QImage frame = tool->renderElement(iconsFile(), QStringLiteral("icon_endless_progresswheel_%1").arg(i)).toImage();
        // The byte array copies the pixels, so it outlives the frame. The set drops equal entries,
        // so a size of 13 below means that no two frames are alike.
        frames.insert(QByteArray(reinterpret_cast<const char *>(frame.constBits()), int(frame.sizeInBytes())));
    }
    EXPECT_EQ(frames.size(), 13u);
}

TEST_F(SvgToolTest, OtherThemeFilesParse)
{
    for (const char *file : {"theme.svg", "tvview/view.svg", "tvview/ESG.svg", "tvview/informationdialog.svg"})
        EXPECT_TRUE(tool->getRenderer(orvane_test::themeDir() + file)->isValid()) << file;
    EXPECT_TRUE(tool->elementExists(orvane_test::themeDir() + "theme.svg", "logo"));
    EXPECT_TRUE(tool->elementExists(orvane_test::themeDir() + "theme.svg", "background"));
}

TEST_F(SvgToolTest, IconsAreCachedByFileIdAndSize)
{
    // A request without an id or without a file gives a null icon and must leave no entry in the
    // cache.
    EXPECT_TRUE(tool->getIcon(iconsFile(), QString(), 32, 32).isNull());
    EXPECT_TRUE(tool->getIcon(QString(), "icon_ok", 32, 32).isNull());
    EXPECT_EQ(tool->iconCacheSize(), 0);

    QIcon ok = tool->getIcon(iconsFile(), "icon_ok", 32, 32);
    EXPECT_FALSE(ok.isNull());
    EXPECT_EQ(tool->iconCacheSize(), 1);
    // Equal cache keys show that the stored icon came back, not a second drawing that merely looks
    // the same.
    EXPECT_EQ(tool->getIcon(iconsFile(), "icon_ok", 32, 32).cacheKey(), ok.cacheKey());
    EXPECT_EQ(tool->iconCacheSize(), 1);

    // 4 x 40 and 44 x 0 are different icons.
    tool->getIcon(iconsFile(), "icon_ok", 4, 40);
    tool->getIcon(iconsFile(), "icon_ok", 44, 0);
    // Written together without a separator, both sizes would read "440" and share one entry. Kept
    // apart, they make three with the 32 x 32 icon.
    EXPECT_EQ(tool->iconCacheSize(), 3);

    // The same id in another file is another icon.
    orvane_test::ScratchFolder folder;
    folder.write("other.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                 "<rect id='icon_ok' width='32' height='32' fill='#ff0000'/></svg>");
    QImage red = tool->getPixmap(folder.file("other.svg"), "icon_ok", QSize(32, 32)).toImage();
    // The count goes from 3 to 4, which also shows that getPixmap() stores its icon in the same
    // cache.
    EXPECT_EQ(tool->iconCacheSize(), 4);
    EXPECT_EQ(red.pixelColor(16, 16), QColor(255, 0, 0));
    // Same id and same size as the red square, so only the file can tell the two entries apart.
    QImage white = tool->getPixmap(iconsFile(), "icon_ok", QSize(32, 32)).toImage();
    EXPECT_NE(white.pixelColor(16, 16), QColor(255, 0, 0));
}

// An icon follows the screen's scale and shrinks into a smaller pixmap
// instead of being cut: a 32 px element, red on the left, blue on the right.
TEST_F(SvgToolTest, IconsScaleWithTheScreenAndFitTheirPixmap)
{
    orvane_test::ScratchFolder folder;
    folder.write("halves.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'><g id='icon_halves'>"
                               "<rect width='16' height='32' fill='#ff0000'/>"
                               "<rect x='16' width='16' height='32' fill='#0000ff'/></g></svg>");
    const QString file = folder.file("halves.svg");
    const struct
    {
        // The screen's scale, the pixmap's edge, the point to look at and the colour expected
        // there.
        qreal factor;
        int side;
        QPoint at;
        QColor colour;
    } cases[] = {
        {1.0, 32, {24, 16}, Qt::blue},
        {3.0, 96, {40, 48}, Qt::red},
        {3.0, 96, {90, 90}, Qt::blue},
        {1.0, 16, {12, 8}, Qt::blue},
        {0.5, 16, {12, 8}, Qt::blue},
    };
    for (const auto &c : cases) {
        // At factor 3 the 32 px element grows to 96 and the colours meet at x = 48, so x = 40 is
        // red and x = 90 is blue. At factor 1 in a 16 px pixmap it has to shrink to 16 with the
        // border at x = 8, so x = 12 is blue; cut off at its left edge instead, it would be red
        // there. At factor 0.5 the element is 16 px already.
        ScreenGeometryUtils::setScaleFactor(c.factor);
        const QImage image = tool->getPixmap(file, "icon_halves", QSize(c.side, c.side)).toImage();
        EXPECT_EQ(image.pixelColor(c.at), QColor(c.colour)) << c.factor << " " << c.side;
    }
    // The factor is static and the fixture does not reset it, so it is put back here for the tests
    // that follow. The EXPECT above does not leave the test, so this line is reached even after a
    // mismatch.
    ScreenGeometryUtils::setScaleFactor(1.0);
}

TEST_F(SvgToolTest, MissingElementsDrawNothing)
{
    EXPECT_TRUE(tool->renderElement(iconsFile(), "icon_no_such").isNull());
    EXPECT_FALSE(tool->elementExists(iconsFile(), "icon_no_such"));
    EXPECT_FALSE(tool->getRenderer("/no/such/file.svg")->isValid());
    // With the file missing, only the outcome is fixed: whatever icon comes back, its 8 x 8 pixmap
    // shows nothing.
    QIcon blank = tool->getIcon("/no/such/file.svg", "icon_ok", 8, 8);
    EXPECT_FALSE(hasVisiblePixels(blank.pixmap(8, 8).toImage()));
}

TEST_F(SvgToolTest, LogoScaling)
{
    QPixmap logo(100, 50);
    logo.fill(Qt::white);
    // A zero side follows from the other in the logo's 2:1 proportion: width 64 gives height 32,
    // height 25 gives width 50. Two positive sides are taken as they are, even if that distorts
    // the logo. Two zeros or any negative side leave it at 100 x 50.
    const struct { int w, h; QSize expected; } cases[] = {
        {64, 0, QSize(64, 32)}, {64, 48, QSize(64, 48)}, {0, 25, QSize(50, 25)},
        {0, 0, QSize(100, 50)}, {-1, 10, QSize(100, 50)}, {10, -1, QSize(100, 50)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SvgTool::scaleLogo(logo, c.w, c.h).size(), c.expected) << c.w << "x" << c.h;

    // The built-in logos are square, so one given side sets both: 64 x 0 gives 64 x 64. The two
    // functions accept different numbers: 1 has a service logo but no default logo, and a number
    // without a picture gives a null pixmap.
    EXPECT_EQ(tool->getDefaultServiceLogo(1, 64, 0).size(), QSize(64, 64));
    EXPECT_EQ(tool->getDefaultServiceLogo(2, 0, 0).size(), QSize(64, 64));
    EXPECT_EQ(tool->getDefaultLogo(5, 32, 24).size(), QSize(32, 24));
    EXPECT_EQ(tool->getDefaultLogo(2, 16, 0).size(), QSize(16, 16));
    EXPECT_TRUE(tool->getDefaultServiceLogo(3, 64, 64).isNull());
    EXPECT_TRUE(tool->getDefaultLogo(1, 64, 64).isNull());
}

TEST_F(SvgToolTest, PicturesAndChannelLogos)
{
    orvane_test::ScratchFolder folder;
    // Replaces the path set by the fixture; the next test's SetUp sets it again.
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);

    const QString picture = folder.file("later.png");
    // Asked for before the file exists: the miss must not be remembered, or the same call after
    // saving would still come back empty.
    EXPECT_TRUE(tool->getImage(picture).isNull());
    QImage made(20, 10, QImage::Format_ARGB32);
    made.fill(Qt::blue);
    ASSERT_TRUE(made.save(picture));
    EXPECT_EQ(tool->getImage(picture).size(), QSize(20, 10));

    QDir().mkpath(folder.file("logos/9018"));
    ASSERT_TRUE(made.save(folder.file("logos/9018/Film_One_HD.png")));
    // Names the logo folder relative to the theme folder. "Film One" with 9018 then has to find
    // logos/9018/Film_One_HD.png, although the file name has an underscore for the space and an
    // extra "_HD".
    folder.write("channelbar.properties", "string:channel_icons_path:logos\n");
    // The stored picture is 20 x 10, so width 40 with a free height gives 40 x 20, and two zeros
    // keep its own size.
    EXPECT_EQ(tool->getLogoByName("Film One", 9018, 40, 0).size(), QSize(40, 20));
    EXPECT_EQ(tool->getLogoByName("Film One", 9018, 0, 0).size(), QSize(20, 10));
    EXPECT_TRUE(tool->getLogoByName("", 9018, 40, 0).isNull());
    EXPECT_TRUE(tool->getLogoByName("Unknown", 9018, 40, 0).isNull());
}
