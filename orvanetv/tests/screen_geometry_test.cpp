/*
 * Checks the arithmetic that turns a screen size and theme strings into layout numbers, colours,
 * fonts, gradients and scaled style sheets. The functions under test share process-wide settings:
 * screen size, unit grid, scale factor and font floor. A test sets the ones it needs before it
 * reads results that depend on them, and the fixture restores the defaults on both sides so that
 * no test inherits another's screen. Many cases are tables whose rows pair an input with its exact
 * result, and the input is printed when a row fails.
 */
#include "orvanetv/screen_geometry_utils.h"

#include "gui_test_support.h"

namespace SG = ScreenGeometryUtils;

namespace {

class ScreenGeometry : public ::testing::Test
{
protected:
    void SetUp() override { SG::resetToDefaults(); }
    void TearDown() override { SG::resetToDefaults(); }
};

// One unit grid: how many units fit, how wide each is, and the pixels left over when the width
// does not divide evenly.
struct Grid {
    int count;
    int width;
    int remainder;
};

Grid currentGrid()
{
    return {SG::unitCount(), SG::defaultUnitWidth(), SG::unitRemainder()};
}

} // namespace

TEST_F(ScreenGeometry, UnitGridFollowsTheScreenWidth)
{
    // For 1366 pixels, two margins of 24 leave 1318. Five units need four spacers, 16 in all, and
    // the remaining 1302 gives five units of 260 with 2 pixels left over.
    const struct { int screenWidth; Grid expected; } cases[] = {
        {1920, {7, 264, 0}}, {1366, {5, 260, 2}}, {1280, {5, 243, 1}}, {1024, {4, 241, 0}},
        {800, {3, 248, 0}},  {640, {2, 294, 0}},  {1008, {3, 316, 0}},
    };
    for (const auto &c : cases) {
        SG::setScreenSize(QSize(c.screenWidth, 768));
        SG::calculateDefaultUnitWidth(24, 240, 4);
        const Grid g = currentGrid();
        EXPECT_EQ(g.count, c.expected.count) << c.screenWidth;
        EXPECT_EQ(g.width, c.expected.width) << c.screenWidth;
        EXPECT_EQ(g.remainder, c.expected.remainder) << c.screenWidth;
        EXPECT_EQ(SG::marginWidth(), 24);
        EXPECT_EQ(SG::spacerWidth(), 4);
    }
}

TEST_F(ScreenGeometry, BadInputKeepsTheGridWithOneErrorLine)
{
    // A width of 200 less two margins of 24 leaves 152, which is under one unit of 240.
    const struct { const char *name; QSize screen; int margin, unit, spacer; } cases[] = {
        {"screen not set", QSize(0, 0), 24, 240, 4},
        {"no height", QSize(1920, 0), 24, 240, 4},
        {"less than one unit fits", QSize(200, 768), 24, 240, 4},
        {"negative margin", QSize(1920, 1080), -1, 240, 4},
        {"zero unit width", QSize(1920, 1080), 24, 0, 4},
    };
    for (const auto &c : cases) {
        // Each row starts from a known good grid that differs from the defaults, so a refused call
        // that reset the grid would be noticed.
        SG::resetToDefaults();
        SG::setScreenSize(QSize(1280, 720));
        SG::calculateDefaultUnitWidth(24, 240, 4); // 5 x 243 r1
        SG::setScreenSize(c.screen);
        // Created after the good call, so only the message of the bad call is counted.
        orvane_test::MessageCapture capture;
        SG::calculateDefaultUnitWidth(c.margin, c.unit, c.spacer);
        EXPECT_EQ(capture.errors.size(), 1) << c.name;
        // value(0) gives an empty string when nothing was logged, so the row fails without an
        // out-of-range access.
        EXPECT_TRUE(capture.errors.value(0).contains("calculateDefaultUnitWidth()")) << c.name;
        EXPECT_EQ(SG::unitCount(), 5) << c.name;
        EXPECT_EQ(SG::defaultUnitWidth(), 243) << c.name;
        EXPECT_EQ(SG::unitRemainder(), 1) << c.name;
    }
    // With no screen size set, the refused call leaves the defaults: three units of 240.
    SG::resetToDefaults();
    orvane_test::MessageCapture capture;
    SG::calculateDefaultUnitWidth(24, 240, 4);
    EXPECT_EQ(SG::defaultUnitWidth(), 240);
    EXPECT_EQ(SG::unitCount(), 3);
}

TEST_F(ScreenGeometry, LargeSpacerWarnsAndComputes)
{
    SG::setScreenSize(QSize(1920, 1080));
    orvane_test::MessageCapture capture;
    SG::calculateDefaultUnitWidth(24, 240, 21);
    EXPECT_TRUE(capture.errors.isEmpty());
    // A wide spacer is only a warning: the value is still stored and used.
    ASSERT_EQ(capture.warnings.size(), 1);
    EXPECT_TRUE(capture.warnings[0].contains("possibly too large spacer"));
    EXPECT_EQ(SG::spacerWidth(), 21);
}

TEST_F(ScreenGeometry, Colours)
{
    const QColor fallback(1, 2, 3);
    // parseColor() ignores an alpha pair and returns the fallback for bad text.
    // parseColorWithAlpha() has no fallback: six digits get alpha 100, and an unreadable pair
    // counts as 0. So "#FF8000" splits into "#F", "F8" and "00" and gives green 0xF8, while text
    // as short as "FF80" gives all zeros.
    const struct { const char *text; QColor opaque; QColor withAlpha; } cases[] = {
        {"FF8000", QColor(255, 128, 0, 255), QColor(255, 128, 0, 100)},
        {"FF800080", QColor(255, 128, 0, 255), QColor(255, 128, 0, 128)},
        {"  ff8000  ", QColor(255, 128, 0, 255), QColor(255, 128, 0, 100)},
        {"#FF8000", fallback, QColor(0, 0xF8, 0, 0)},
        {"FF80", fallback, QColor(0, 0, 0, 0)},
        {"ZZ8000FF", fallback, QColor(0, 128, 0, 255)},
        {"", fallback, QColor(0, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SG::parseColor(c.text, fallback), c.opaque) << c.text;
        EXPECT_EQ(SG::parseColorWithAlpha(c.text), c.withAlpha) << c.text;
    }
}

TEST_F(ScreenGeometry, Fonts)
{
    // A font text has exactly four comma-separated fields: family, pixel size, bold and italic.
    // Spaces around them and a closing semicolon are accepted. Any other number of fields gives
    // the default font, while an unreadable size loses only the size.
    const QFont defaultFont;
    QFont italic = SG::parseFont("Verdana,12,0,1", true);
    EXPECT_EQ(italic.family(), "Verdana");
    EXPECT_EQ(italic.pixelSize(), 12);
    EXPECT_EQ(italic.weight(), QFont::Normal);
    EXPECT_TRUE(italic.italic());

    QFont bold = SG::parseFont("Arial,24,1,0;", false);
    EXPECT_EQ(bold.family(), "Arial");
    EXPECT_EQ(bold.pixelSize(), 24);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_FALSE(bold.italic());

    QFont spaced = SG::parseFont("Liberation Sans, 32, 0, 0;", true);
    EXPECT_EQ(spaced.family(), "Liberation Sans");
    EXPECT_EQ(spaced.pixelSize(), 32);

    QFont noSize = SG::parseFont("Arial,x,0,0", true);
    EXPECT_EQ(noSize.pixelSize(), defaultFont.pixelSize());

    for (const char *text : {"Verdana,12", "Verdana,12,0,1,5", "", "Arial;24;1;0"})
        EXPECT_EQ(SG::parseFont(text, true), defaultFont) << text;
}

TEST_F(ScreenGeometry, GradientStops)
{
    // Parts are read in pairs of position and colour, and a single pair is too few for a gradient.
    // Six-digit colours are opaque here, unlike the alpha of 100 from parseColorWithAlpha(). An
    // unreadable position becomes 0 and an unreadable colour pair 0, so "x,GG0000" is black at the
    // start.
    const struct { const char *text; QGradientStops stops; } cases[] = {
        {"0,000000FF", {}},
        {"0,000000FF,0.5,FF0000,1,00000000;",
         {{0.0, QColor(0, 0, 0, 255)}, {0.5, QColor(255, 0, 0, 255)}, {1.0, QColor(0, 0, 0, 0)}}},
        // Five parts: the last position has no colour and is ignored.
        {"0,000000,1,FFFFFF80,0.5", {{0.0, QColor(0, 0, 0)}, {1.0, QColor(255, 255, 255, 128)}}},
        {"x,GG0000,1,FFFFFF", {{0.0, QColor(0, 0, 0)}, {1.0, QColor(255, 255, 255)}}},
    };
    // A gradient without stops of its own reports Qt's default pair.
    const QGradientStops none = QLinearGradient().stops();
    for (const auto &c : cases) {
        const QGradientStops expected = c.stops.isEmpty() ? none : c.stops;
        EXPECT_EQ(SG::parseLinearGradient(c.text).stops(), expected) << c.text;
        EXPECT_EQ(SG::parseRadialGradient(c.text).stops(), expected) << c.text;
    }
}

TEST_F(ScreenGeometry, GradientPoints)
{
    QLinearGradient linear;
    // The points are fractions of the given size: 1 down a height of 50 is y 50. With a part
    // missing, the gradient keeps its old points.
    SG::setLinearGradientPoints("0,0,0,1", &linear, 200, 50);
    EXPECT_EQ(linear.start(), QPointF(0, 0));
    EXPECT_EQ(linear.finalStop(), QPointF(0, 50));

    QLinearGradient unchanged(QPointF(1, 2), QPointF(3, 4));
    SG::setLinearGradientPoints("0,0,1", &unchanged, 200, 50);
    EXPECT_EQ(unchanged.start(), QPointF(1, 2));
    EXPECT_EQ(unchanged.finalStop(), QPointF(3, 4));

    QRadialGradient radial;
    SG::setRadialGradientPoints("0.5,0.5,0.25;", &radial, 200, 50);
    EXPECT_EQ(radial.center(), QPointF(100, 25));
    EXPECT_EQ(radial.focalPoint(), QPointF(100, 25));
    // The radius is a fraction of the width, not the height: 0.25 of 200 is 50. The focal point
    // follows the centre.
    EXPECT_DOUBLE_EQ(radial.radius(), 50.0);

    SG::setRadialGradientPoints("0.5,0.5,0.25", nullptr, 200, 50); // no crash
}

TEST_F(ScreenGeometry, ScaleFollowsTheScreenHeightUnlessTheThemeFixesIt)
{
    // A valid fixed factor wins over everything else. Otherwise the factor is the height over 1080
    // times the theme's value for 1080, or times 1 if that is missing or not positive: 720 / 1080
    // * 1.5 is 1, and 2160 / 1080 * 1.5 is 3. A height of 0 gives 1.
    const struct {
        int height;
        const char *fixed;
        const char *at1080;
        qreal factor;
    } cases[] = {
        {1080, "", "", 1.0},     {2160, "", "", 2.0},       {720, "", "", 720.0 / 1080},
        {720, "", "1.5", 1.0},   {1080, "", "1.5", 1.5},    {2160, "", "1.5", 3.0},
        {2160, "1", "1.5", 1.0}, {480, "0.75", "", 0.75},   {0, "", "1.5", 1.0},
        {1080, "junk", "-2", 1.0},
    };
    for (const auto &c : cases) {
        SG::setScreenSize(QSize(c.height * 16 / 9, c.height));
        SG::setScaleFromTheme(QString::fromLatin1(c.fixed), QString::fromLatin1(c.at1080));
        EXPECT_DOUBLE_EQ(SG::scaleFactor(), c.factor) << c.height << " " << c.fixed << " " << c.at1080;
        // scaled() returns the exact product, unrounded; 720 lines without theme values turn 10
        // into about 6.67.
        EXPECT_DOUBLE_EQ(SG::scaled(10), 10 * c.factor) << c.height;
    }
}

TEST_F(ScreenGeometry, FontsScaleOnlyWhenAsked)
{
    SG::setScaleFactor(1.5);
    // 15 * 1.5 is 22.5, and pixel sizes round up from the half to 23.
    EXPECT_EQ(SG::parseFont(QStringLiteral("Arial,15,0,0;"), true).pixelSize(), 23);
    EXPECT_EQ(SG::parseFont(QStringLiteral("Arial,15,0,0;"), false).pixelSize(), 15);
    SG::setScaleFactor(0);
    EXPECT_EQ(SG::scaleFactor(), 1.0) << "a factor must be above 0";
}

// A small window keeps text at the floor: sizes from the theme and from the
// style sheet alike, never above the theme's own size, paddings untouched.
TEST_F(ScreenGeometry, TextHasAFloorInASmallWindow)
{
    // The result is the scaled size, but at least the floor or the theme's own size, whichever is
    // smaller. At 1 / 1.5 a size of 11 scales to about 7, and the floor of 13 lifts it only to 11.
    const struct {
        qreal factor;
        int floor;
        int themePixels;
        int expected;
    } fonts[] = {
        {1.0 / 1.5, 13, 15, 13}, // 10 px raised to the floor
        {1.0 / 1.5, 13, 24, 16}, // a title above the floor scales
        {1.0 / 1.5, 13, 11, 11}, // small on purpose: up to its own size only
        {1.0 / 1.5, 0, 15, 10},  // no floor set
        {1.5, 13, 15, 23},       // larger screens never reach the floor
        {3.0, 13, 10, 30},
    };
    for (const auto &c : fonts) {
        SG::setScaleFactor(c.factor);
        SG::setMinimumFontPixels(c.floor);
        EXPECT_EQ(SG::parseFont(QStringLiteral("Arial,%1,0,0;").arg(c.themePixels), true).pixelSize(), c.expected)
            << c.themePixels << " px at " << c.factor << ", floor " << c.floor;
        // Without scaling the floor does not apply either: the theme's size comes back as written.
        EXPECT_EQ(SG::parseFont(QStringLiteral("Arial,%1,0,0;").arg(c.themePixels), false).pixelSize(),
                  c.themePixels);
        EXPECT_EQ(SG::scaledStyleSheet(QStringLiteral("QLabel { font-size: %1px; }").arg(c.themePixels)),
                  QStringLiteral("QLabel { font-size: %1px; }").arg(c.expected));
    }
    SG::setScaleFactor(1.0 / 1.5);
    SG::setMinimumFontPixels(13);
    // In one sheet 15px becomes 10px as padding but 13px in the font shorthand, because only font
    // sizes have a floor.
    EXPECT_EQ(SG::scaledStyleSheet(QStringLiteral("QWidget {\n    padding: 15px;\n    font: bold 15px;\n}")),
              QStringLiteral("QWidget {\n    padding: 10px;\n    font: bold 13px;\n}"));
    // A negative floor is stored as 0, which means no floor.
    SG::setMinimumFontPixels(-4);
    EXPECT_EQ(SG::minimumFontPixels(), 0);
}

TEST_F(ScreenGeometry, StyleSheetLengthsScale)
{
    // Only a number directly followed by px is scaled, and its sign is kept. Colours, plain zeros
    // and the "24px" inside a file name stay as they are. A one-pixel length never shrinks away:
    // at 0.4 it remains 1px, or -1px. The last row reaches 10px because the fixture's reset leaves
    // no font floor.
    const struct {
        qreal factor;
        const char *sheet;
        const char *scaled;
    } cases[] = {
        {3.0, "QWidget { font-size: 15px; }", "QWidget { font-size: 45px; }"},
        {3.0, "padding: 6px 16px;\nmargin: -6px 0;", "padding: 18px 48px;\nmargin: -18px 0;"},
        {2.0, "border: 1.5px solid #1d3b57;", "border: 3px solid #1d3b57;"},
        {2.0, "rgba(29, 59, 87, 120)", "rgba(29, 59, 87, 120)"},
        {2.0, "image: url(:/orvane/qss/w24px.svg);", "image: url(:/orvane/qss/w24px.svg);"},
        {2.0, "height: 0; width: 0px;", "height: 0; width: 0px;"},
        {0.4, "border: 1px solid; margin: -1px;", "border: 1px solid; margin: -1px;"},
        {1.0 / 1.5, "font-size: 15px;", "font-size: 10px;"},
    };
    for (const auto &c : cases) {
        SG::setScaleFactor(c.factor);
        EXPECT_EQ(SG::scaledStyleSheet(QString::fromLatin1(c.sheet)), QString::fromLatin1(c.scaled))
            << c.sheet << " at " << c.factor;
    }
}
