// The guide's cell painter and channel header, rendered into images.
#include "orvanetv/action.h"
#include "orvanetv/esg_program_item_delegate.h"
#include "orvanetv/esg_service_header_section.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/properties.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"

#include "fake_catalogue.h"
#include "toolkit_fixture.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

using namespace orvane_test;
using D = ESGProgramItemDelegate;

namespace {

// Each part of a cell gets its own pure colour, so a test can tell by exact pixels what was
// painted: red for the title, blue for the time, cyan for the description. Colours may have six
// digits or eight; in the eight-digit form the last two are the opacity, so 00FF00FF comes out as
// plain green. Changing a colour here also means changing the constants the tests compare with.
const QByteArray kCellTheme = "string:hilite-color:000080FF\n"
                              "string:selected-color:00FF00FF\n"
                              "string:preselected-color:800080\n"
                              "string:program-item-vertical-line-color:FF00FF\n"
                              "string:program-item-horizontal-line-color:FF8000\n"
                              "string:program-item-primetime-line-color:8080FF\n"
                              "string:program-name-text-font:DejaVu Sans, 20, 1, 0;\n"
                              "string:program-name-font-color:FF0000\n"
                              "string:program-time-text-font:DejaVu Sans, 15, 1, 0;\n"
                              "string:program-time-font-color:0000FF\n"
                              "string:program-description-text-font:DejaVu Sans, 14, 1, 0;\n"
                              "string:program-description-font-color:00FFFF\n"
                              "int:indicator-cell-height:8\n";

// qRgb() sets the alpha to 255, which is also what pixel() returns for the RGB32 images used here,
// so the values can be compared directly.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kCyan = qRgb(0, 255, 255);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Counts exact matches, so the blended pixels at the edges of antialiased text are left out. That
// is why the tests ask for more than 20 pixels of a text colour and not for a precise number.
int count(const QImage &image, const QRect &area, QRgb colour)
{
    int n = 0;
    // Some callers pass an area that runs past the right edge of the image, and pixel() must not
    // be asked for a point outside it. An area wholly outside becomes empty, the loops do not run
    // and the result is 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// The x range of one colour in an area; (-1, -1) when absent.
std::pair<int, int> spanOf(const QImage &image, const QRect &area, QRgb colour)
{
    // The outer loop goes over x, so the first hit is the leftmost column with the colour and the
    // last hit the rightmost. Swapping the loops would give the columns of the topmost and lowest
    // hits instead.
    int first = -1, last = -1;
    const QRect r = area.intersected(image.rect());
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (image.pixel(x, y) == colour) {
                if (first < 0)
                    first = x;
                last = x;
            }
    return {first, last};
}

// Paints single cells without a table: a test makes a delegate from the theme, sets roles on one
// item and inspects the image that render() returns. makeDelegate() has to come before titleBand()
// or any other use of column, because it stores the time column's real width there.
class CellPainterTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // Written before any delegate exists, as makeDelegate() takes its properties from this
        // file. A test that needs another theme writes the file again and then makes a new
        // delegate.
        writeTheme("esg.properties", kCellTheme);
    }
    std::unique_ptr<D> makeDelegate()
    {
        auto delegate = std::make_unique<D>(nullptr, ThemeHandler::instance()->getProperties("esg.properties"));
        // The width depends on the time font and the screen scale, so it is asked from the
        // delegate and not assumed to be the constant 55.
        column = delegate->timeColumnWidth();
        return delegate;
    }
    // A programme cell of 300 x 112 on black; the callback sets its roles.
    QImage render(D &delegate, const std::function<void(QStandardItem *)> &roles, QSize size = QSize(300, 112),
                  QWidget *view = nullptr)
    {
        // The model lives until render() returns, which keeps the index passed to paint() valid
        // for the whole call.
        QStandardItemModel model(1, 1);
        auto *item = new QStandardItem;
        item->setData(7, D::RoleId);
        item->setData(QStringLiteral("News"), D::RoleTitle);
        item->setData(QStringLiteral("12:00"), D::RoleStartTime);
        // Runs after the defaults are set, so a test can replace them or blank them out. An empty
        // callback gives the plain "News" cell starting at 12:00.
        roles(item);
        model.setItem(0, 0, item);
        QImage image(size, QImage::Format_RGB32);
        image.fill(kBlack);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), size);
        // Null unless a test passes a view. The delegate uses the view's height to keep a block's
        // end markers visible; see BlockEndMarkersStayInsideTheView.
        option.widget = view;
        delegate.paint(&painter, option, model.index(0, 0));
        return image;
    }
    // Title band: right of the time column, down to the title's descent.
    QRect titleBand(QSize size = QSize(300, 112)) const
    {
        // The height is 4 pixels of top inset, 20 for the title font and 6 for its descent, 30 in
        // all. With a time column of 55 the band of a 300 pixel wide cell starts at x 62 and is
        // 238 wide.
        return QRect(7 + column, 0, size.width() - 7 - column, 4 + 20 + 6);
    }
    // A starting value that holds until makeDelegate() replaces it with the measured width.
    int column = D::kTimeColumnWidth;
};

} // namespace

// Flags add up, and the icon comes from the highest one set: 3 is 1 + 2 and gives the icon of 2,
// while 1 + 8 + 16 gives that of 16. Zero and negative values give an empty id, although -3 has
// many bits set.
TEST_F(CellPainterTest, HighestStateFlagChoosesTheIcon)
{
    const struct {
        int flags;
        const char *icon;
    } cases[] = {{0, ""},         {-3, ""},
                 {1, "icon_watch"},     {2, "icon_recommend"}, {3, "icon_recommend"},
                 {4, "icon_record"},    {8, "icon_remind"},    {1 + 8 + 16, "icon_favorite"}};
    for (const auto &c : cases)
        EXPECT_EQ(D::stateIconId(c.flags), QString(c.icon)) << c.flags;

    // Drawn at its own size, centred in the time column, only in modes other than 0.
    auto delegate = makeDelegate();
    // The icon is rendered separately from the same SVG element, to be compared pixel by pixel
    // with the one in the cell. A null pixmap would leave an empty box and a comparison that
    // proves nothing, hence the assertion below.
    const QPixmap favourite =
        SvgTool::instance()->renderElement(folder.path() + "/icons/icons.svg", QStringLiteral("icon_favorite"));
    ASSERT_FALSE(favourite.isNull());
    // The content area inside the cell's insets: x from 7 to 293 and y from 4 to 108 for a 300 x
    // 112 cell, so 286 x 104. The icon is centred in the time column across and in this area's
    // height down.
    const QRect inner(7, 4, (300 - 1 - 6) - 7, (112 - 1 - 3) - 4);
    const QRect iconBox((inner.x() + (column - favourite.width()) / 2), inner.y() + (inner.height() - favourite.height()) / 2,
                        favourite.width(), favourite.height());
    // The icon is laid over black just as in the cell, so that its half-transparent edge pixels
    // blend to the same values.
    QImage expected(favourite.size(), QImage::Format_RGB32);
    expected.fill(kBlack);
    // The temporary painter ends with this statement, so the reference image is finished before it
    // is compared.
    QPainter(&expected).drawPixmap(0, 0, favourite);

    // The inner lambda copies the value, so it stays valid after flags() has returned.
    auto flags = [](int value) { return [value](QStandardItem *item) { item->setData(value, D::RoleStateFlags); }; };
    const QImage described = render(*delegate, flags(1 + 8 + 16));
    EXPECT_EQ(described.copy(iconBox), expected);
    delegate->setMode(0);
    const QImage listed = render(*delegate, flags(1 + 8 + 16));
    // In mode 0 the flags must make no difference in the icon's box, so the comparison is with a
    // cell whose flags are 0, painted in the same mode.
    EXPECT_EQ(listed.copy(iconBox), render(*delegate, flags(0)).copy(iconBox));
    // The strip is drawn in both modes.
    EXPECT_EQ(listed.pixel(150, 4), kGreen);
    EXPECT_EQ(described.pixel(150, 4), kGreen);
}

// A continued programme's mark and start fit the time column: the title
// starts after them, whatever the time font's size.
TEST_F(CellPainterTest, AContinuedStartStaysLeftOfTheTitle)
{
    const QString start = QStringLiteral("\u202623:58");
    // Size 15 is the theme's own. At 30 the bold text is wider than the basic 55 pixel column, so
    // the test passes there only if the column has grown with the font.
    for (int size : {15, 30}) {
        // replace() changes the array in place, so it works on a copy and leaves the shared theme
        // as it is for the second size.
        writeTheme("esg.properties", QByteArray(kCellTheme).replace("DejaVu Sans, 15, 1",
                                                                    "DejaVu Sans, " + QByteArray::number(size) + ", 1"));
        QFont font("DejaVu Sans");
        font.setPixelSize(size);
        font.setBold(true);
        // Measured with the font the theme asks for, bold and sized in pixels, so the painted text
        // can be held against it.
        const int advance = QFontMetrics(font).horizontalAdvance(start);
        auto delegate = makeDelegate();
        // Described, listed, and locked (its time in grey).
        for (int mode : {1, 0, 2}) {
            // The value 2 exists in this test alone and stands for described and locked. The
            // delegate is given mode 1 for it, and the lock comes from the role.
            delegate->setMode(mode == 2 ? 1 : mode);
            const QImage image = render(
                *delegate,
                [&](QStandardItem *item) {
                    item->setData(start, D::RoleStartTime);
                    item->setData(true, D::RoleContinued);
                    item->setData(mode == 2, D::RoleLocked);
                },
                QSize(400, 112));
            // High enough for the first line of either size: 54 pixels at 15 and 84 at 30.
            const QRect band(0, 0, 400, 24 + 2 * size);
            const auto [first, last] = spanOf(image, band, mode == 2 ? qRgb(100, 100, 100) : qRgb(0, 0, 255));
            // The span may be 6 pixels short of the advance, as the space beside the outer glyphs
            // and their blended edge pixels do not have the exact colour.
            EXPECT_GE(last - first + 1, advance - 6) << size << " mode " << mode << ": the whole text shows";
            EXPECT_LT(last, 7 + column) << size << " mode " << mode;
            // The time could also be kept clear by painting no title, so the title must be there
            // too, to the right of the column.
            EXPECT_GT(count(image, QRect(7 + column, 0, 400, band.height()), kRed), 20) << size << " mode " << mode;
        }
    }
}

// The start time's column follows the screen's scale (at 4K a fixed 55
// pixels cut "20:10" to "0:1"); the time always fits it.
TEST_F(CellPainterTest, TimeColumnGrowsWithTheScale)
{
    // The widths are 55 times the scale, rounded up: 1.5 gives 82.5 and so 83, and 3 gives 165.
    // They are lower limits, since a wide time font may need more.
    const struct
    {
        qreal scale;
        int width;
    } cases[] = {{1.0, 55}, {1.5, 83}, {3.0, 165}};
    for (const auto &c : cases) {
        // The scale is set before the theme is read and the delegate made, so that fonts and
        // widths are worked out for it.
        ScreenGeometryUtils::setScaleFactor(c.scale);
        ThemeHandler::destroyAll();
        writeTheme("esg.properties", kCellTheme);
        const auto delegate = makeDelegate();
        EXPECT_GE(delegate->timeColumnWidth(), c.width) << c.scale;
        // The same font string as the theme's program-time-text-font, parsed at the current scale,
        // so the measured text is as wide as the painted one.
        const QFont time = ScreenGeometryUtils::parseFont("DejaVu Sans, 15, 1, 0;", true);
        EXPECT_GT(delegate->timeColumnWidth(), QFontMetrics(time).horizontalAdvance("20:10")) << c.scale;
    }
    // The scale is a global setting that would carry over to later tests. The checks above are
    // EXPECTs, which do not leave the function, so this line is reached even when one of them
    // fails.
    ScreenGeometryUtils::setScaleFactor(1.0);
}

// Each mode 0 result is set against the same cell in the described mode. That shows that the
// description and the lock are really painted there, and are not missing for some other reason.
TEST_F(CellPainterTest, ModeZeroDrawsNoDescriptionOrLock)
{
    auto delegate = makeDelegate();
    auto roles = [](QStandardItem *item) { item->setData(QStringLiteral("A long evening of music"), D::RoleDescription); };
    // Starts at y 32, just under the title band's 30 rows, and at x 62, which is the inset of 7
    // plus a time column of 55.
    const QRect below(62, 32, 230, 70);
    EXPECT_GT(count(render(*delegate, roles), below, kCyan), 20);
    const QImage lockedDescribed = render(*delegate, [](QStandardItem *item) { item->setData(true, D::RoleLocked); });
    // The mode stays with the delegate, so the described cells have to be rendered before this
    // call.
    delegate->setMode(0);
    EXPECT_EQ(count(render(*delegate, roles), below, kCyan), 0);
    const QImage lockedListed = render(*delegate, [](QStandardItem *item) { item->setData(true, D::RoleLocked); });
    // The lock sits below the title of a locked cell.
    const QRect lockArea(0, 60, 300, 45);
    EXPECT_NE(lockedDescribed.copy(lockArea), lockedListed.copy(lockArea));
    // Equal counts of red mean that the locked title is painted alike in both modes, so the mode
    // takes away the lock and leaves the text.
    EXPECT_EQ(count(lockedListed, titleBand(), kRed), count(lockedDescribed, titleBand(), kRed));
}

// A programme on air has its title in the selected colour, green. When its cell is selected as
// well, the title goes back to the normal red.
TEST_F(CellPainterTest, TitleColourFollowsOnAirAndSelection)
{
    auto delegate = makeDelegate();
    // The last row's other colour, (1, 2, 3), does not occur in the theme, so that row tests for
    // the red title alone.
    const struct {
        bool onAir, selected;
        QRgb title, other;
    } cases[] = {{false, false, kRed, kGreen}, {true, false, kGreen, kRed}, {true, true, kRed, qRgb(1, 2, 3)}};
    for (const auto &c : cases) {
        const QImage image = render(*delegate, [&](QStandardItem *item) {
            item->setData(c.onAir, D::RoleOnAir);
            item->setData(c.selected, D::RoleSelected);
        });
        EXPECT_GT(count(image, titleBand(), c.title), 20) << c.onAir << c.selected;
        EXPECT_EQ(count(image, titleBand(), c.other), 0) << c.onAir << c.selected;
    }
}

// The positions of the yellow are worked out from font metrics, so they hold for whatever width
// the time column has. Matching ignores case: "WS" is found in "News".
TEST_F(CellPainterTest, FindTextIsBlackOnYellowAndACutMatchMarksTheEllipsis)
{
    auto delegate = makeDelegate();
    // Must stay the same as program-name-text-font in kCellTheme, which is DejaVu Sans, 20 pixels,
    // bold. Otherwise the expected positions below no longer fit the painted text.
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The inset of 7, the time column and 2 pixels of padding: x 64 with a column of 55.
    const int titleLeft = 7 + column + 2;

    auto find = [&](const QString &title, const QString &text, QSize size = QSize(300, 112)) {
        return render(
            *delegate,
            [&](QStandardItem *item) {
                item->setData(title, D::RoleTitle);
                item->setData(text, D::RoleFindText);
            },
            size);
    };
    const QImage news = find("News", "WS");
    const auto [first, last] = spanOf(news, titleBand(), kYellow);
    EXPECT_NEAR(first, titleLeft + metrics.horizontalAdvance("Ne"), 2);
    // The span includes its last pixel, so the end is one less than the advance of the whole word.
    EXPECT_NEAR(last, titleLeft + metrics.horizontalAdvance("News") - 1, 2);
    EXPECT_GT(count(news, QRect(first, 0, last - first + 1, 30), kBlack), 5);
    // The part outside the match, "Ne", keeps the title's own colour.
    EXPECT_GT(count(news, titleBand(), kRed), 10);
    EXPECT_EQ(count(find("News", "sport"), titleBand(), kYellow), 0);

    // A narrow cell elides the title: hidden matches show nothing, a match
    // cut by the elision ends on the ellipsis.
    const QSize narrow(200, 112);
    const QString title = QStringLiteral("Breakfast television tonight");
    // The room the delegate leaves for the title. With a time column of 55 that is 193 - 7 - 55 -
    // 2 - 5 = 124 pixels. If the delegate's margins change, this sum has to follow, or the elided
    // text computed here differs from the painted one.
    const int width = (narrow.width() - 1 - 6) - 7 - column - 2 - 5;
    const QString elided = metrics.elidedText(title, Qt::ElideRight, width);
    // The rest of the test needs a title that is really cut in this width.
    ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
    // The number of letters in front of the ellipsis, which itself is one character.
    const int shown = elided.length() - 1;
    // The match below starts two letters before the cut, so some letters must remain in front of
    // it.
    ASSERT_GT(shown, 3);
    EXPECT_EQ(count(find(title, "tonight"), titleBand(narrow), kYellow), 0);
    // Four letters across the cut: if 10 letters show, the match covers indexes 8 to 11, of which
    // 8 and 9 are visible and the other two lie behind the ellipsis.
    const QImage cut = find(title, title.mid(shown - 2, 4));
    const auto [cutFirst, cutLast] = spanOf(cut, titleBand(narrow), kYellow);
    EXPECT_NEAR(cutFirst, titleLeft + metrics.horizontalAdvance(elided.left(shown - 2)), 2);
    // The yellow runs on over the ellipsis.
    EXPECT_GT(cutLast, titleLeft + metrics.horizontalAdvance(elided.left(shown)) + 2);
    // The marking may reach the end of the ellipsis but not go on into the empty space after it.
    EXPECT_LE(cutLast, titleLeft + metrics.horizontalAdvance(elided));
}

// A rating of -1 means there is none and adds nothing, whereas 0 is a rating like any other and is
// shown as " (0)". The text before it is compared only with itself, so the test does not depend on
// the wording.
TEST_F(CellPainterTest, LockedTitleShowsTheRatingOnlyWhenThereIsOne)
{
    auto delegate = makeDelegate();
    EXPECT_FALSE(delegate->lockedTitle(-1).contains('('));
    EXPECT_FALSE(delegate->lockedTitle(-1).isEmpty());
    EXPECT_EQ(delegate->lockedTitle(12), delegate->lockedTitle(-1) + " (12)");
    EXPECT_EQ(delegate->lockedTitle(0), delegate->lockedTitle(-1) + " (0)");
    // A locked cell never shows the programme's own title.
    const QImage locked = render(*delegate, [](QStandardItem *item) {
        item->setData(true, D::RoleLocked);
        item->setData(QStringLiteral("Secret"), D::RoleTitle);
    });
    // The same title without the lock. If the locked cell let the title through in its usual
    // place, the two bands would be alike.
    const QImage plain = render(*delegate, [](QStandardItem *item) { item->setData(QStringLiteral("Secret"), D::RoleTitle); });
    EXPECT_NE(locked.copy(titleBand()), plain.copy(titleBand()));
}

TEST_F(CellPainterTest, BlockMarkersByColumn)
{
    auto delegate = makeDelegate();
    const QSize size(300, 112);
    // Points inside each marker of a 300 x 112 cell: the triangles at the top right and bottom
    // right corners, the time bubble at the bottom left. They depend on the size and the insets,
    // so a new cell size needs new points.
    const QPoint startArrow(297, 4), endArrow(297, 107), bubble(4, 102);
    // Markers need both a block edge and an outer visible column. A block that starts and ends in
    // a middle column shows none, and neither does a cell in both outer columns without a block
    // edge.
    const struct {
        bool first, last, start, end;
        bool startShown, endShown, bubbleShown;
    } cases[] = {
        {true, false, true, true, false, false, true},  // leftmost: the bubble only
        {false, true, true, true, true, true, false},   // rightmost, one-row block: both triangles
        {false, true, true, false, true, false, false}, // first row of a block
        {true, true, false, false, false, false, false},
        {false, false, true, true, false, false, false},
    };
    for (const auto &c : cases) {
        const QImage image = render(
            *delegate,
            [&](QStandardItem *item) {
                // With the programme's id, title and time blanked, the cell is an empty one that
                // carries just a block time.
                item->setData(QString(), D::RoleId);
                item->setData(QString(), D::RoleTitle);
                item->setData(QString(), D::RoleStartTime);
                item->setData(QStringLiteral("15:00"), D::RoleCellTime);
                item->setData(c.first, D::RoleFirstVisibleColumn);
                item->setData(c.last, D::RoleLastVisibleColumn);
                item->setData(c.start, D::RoleBlockStart);
                item->setData(c.end, D::RoleBlockEnd);
            },
            size);
        // Names the failing row by its four inputs, for example "0111" for the rightmost cell of a
        // one-row block.
        const std::string label = std::to_string(c.first) + std::to_string(c.last) + std::to_string(c.start) +
                                  std::to_string(c.end);
        EXPECT_EQ(image.pixel(startArrow) == kWhite, c.startShown) << label;
        EXPECT_EQ(image.pixel(endArrow) == kWhite, c.endShown) << label;
        EXPECT_EQ(image.pixel(bubble) == kWhite, c.bubbleShown) << label;
    }
}

// The last row of a page is cut by the view's bottom edge: its block's end
// time and arrow stay inside the view, unless too little of it shows.
TEST_F(CellPainterTest, BlockEndMarkersStayInsideTheView)
{
    auto delegate = makeDelegate();
    // The cell is 112 high. In a view of 80 its bottom lies 32 pixels too low, so both markers
    // move up by 32: 102 to 70 and 107 to 75. With 12 pixels showing they stay at the cell's own
    // bottom, as in the uncut case.
    const struct {
        int viewHeight;
        QPoint bubble, endArrow;
    } cases[] = {
        {200, {4, 102}, {297, 107}}, // whole cell in view
        {80, {4, 70}, {297, 75}},    // cut: both move up to the view's edge
        {12, {4, 102}, {297, 107}},  // too little shows to hold the bubble
    };
    for (const auto &c : cases) {
        QTableWidget view;
        // The viewport is resized directly, and the table is never shown, since its height is the
        // one thing that varies between the cases.
        view.viewport()->resize(300, c.viewHeight);
        const QImage image = render(
            *delegate,
            [](QStandardItem *item) {
                item->setData(QStringLiteral("18:00"), D::RoleCellTime);
                item->setData(true, D::RoleFirstVisibleColumn);
                item->setData(true, D::RoleLastVisibleColumn);
                item->setData(true, D::RoleBlockEnd);
            },
            QSize(300, 112), &view);
        EXPECT_EQ(image.pixel(c.bubble), kWhite) << c.viewHeight;
        EXPECT_EQ(image.pixel(c.endArrow), kWhite) << c.viewHeight;
        // Picks out the case where the markers move. Below the view's edge no white may be left,
        // which shows that they were moved and not painted twice. At 12 they are expected below
        // the edge, and at 200 the whole cell is in view.
        if (c.viewHeight < 112 && c.viewHeight > 20) {
            EXPECT_EQ(count(image, QRect(0, c.viewHeight, 300, 112 - c.viewHeight), kWhite), 0) << c.viewHeight;
        }
    }
}

TEST_F(CellPainterTest, EmptyCellsGetHorizontalLinesOnlyWhenTheThemeSays)
{
    // The block line takes the theme's program-item-primetime-line-color, 8080FF, which sets it
    // apart from the ordinary horizontal line in FF8000.
    const QRgb horizontal = qRgb(0xFF, 0x80, 0), block = qRgb(0x80, 0x80, 0xFF);
    for (int lines : {1, 0}) {
        writeTheme("esg.properties",
                   kCellTheme + "int:program-item-draw-horizontal-line-to-empty-cell:" + QByteArray::number(lines) + "\n");
        auto delegate = makeDelegate();
        // Builds the callback for an empty cell, with or without the end of a block. The flag is
        // captured by value because the callback outlives this call.
        auto empty = [](bool blockEnd) {
            return [blockEnd](QStandardItem *item) {
                item->setData(QString(), D::RoleId);
                item->setData(QString(), D::RoleTitle);
                item->setData(blockEnd, D::RoleBlockEnd);
            };
        };
        // The horizontal lines are painted on the cell's last pixel row, y 111.
        const QRect bottom(0, 111, 300, 1);
        const QImage plain = render(*delegate, empty(false));
        // Compares two conditions: the line must be there with the setting at 1 and must be
        // missing with it at 0.
        EXPECT_EQ(count(plain, bottom, horizontal) > 100, lines == 1) << lines;
        // Vertical lines and block lines always.
        EXPECT_EQ(plain.pixel(299, 50), qRgb(255, 0, 255)) << lines;
        EXPECT_GT(count(render(*delegate, empty(true)), bottom, block), 50) << lines;
        // A programme cell has its lines either way.
        EXPECT_GT(count(render(*delegate, [](QStandardItem *) {}), bottom, horizontal), 100) << lines;
    }
}

namespace {

// QHeaderView keeps paintSection() protected. The using declaration makes it public, so a test can
// paint one section into an image without showing a table.
class HeaderProbe : public ESGServiceHeaderSection
{
public:
    using ESGServiceHeaderSection::ESGServiceHeaderSection;
    using ESGServiceHeaderSection::paintSection;
};

// Logos as the test says, whatever the box.
class LogoServices : public OvServices
{
public:
    // Returns the test's pixmap unscaled, so a test can hand the header a logo larger than the box
    // it asked for. There is no default logo to fall back on either, so a null logo leaves the
    // section without a picture.
    QPixmap getScaledLogo(MediaObject *, int, int) override { return logo; }
    QPixmap getScaledDefaultLogo(MediaObject *, int, int) override { return QPixmap(); }
    QPixmap logo;
};

// Paints sections of a header over three fake services. The opaque blue, green and yellow in the
// theme let a test tell the background and the line from a red logo.
class HeaderTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        writeTheme("esg.properties", "string:hilite-color:0000FFFF\n"
                                     "string:selected-color:00FF00\n"
                                     "string:service-title-area-horizontal-line-color:FFFF00\n"
                                     "int:service-title-area-horizontal-line-width:2\n"
                                     "int:channel-icon-width:40\n"
                                     "int:channel-icon-height:40\n"
                                     "int:channel-icon-area-width:50\n"
                                     "int:channel-icon-area-height:50\n");
        services.setUpdateTaskEnabled(false);
        for (int i = 0; i < 3; ++i)
            items.push_back(plugin.addService("Channel " + std::to_string(i + 1), i + 1));
        // Called after the plug-in has its services, since the list is filled from what
        // getServices() returns at this point.
        services.setServices(plugin.getServices(), 0, 0);
        // A fatal failure in SetUp() skips the test body, so no test runs with the header still
        // null.
        ASSERT_EQ(services.size(), 3);
        header = std::make_unique<HeaderProbe>(&services, ThemeHandler::instance()->getProperties("esg.properties"));
    }
    QImage paint(int index, QSize size = QSize(240, 64))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(kBlack);
        QPainter painter(&image);
        // Calls the section's painting directly, so the index can also be one that a table would
        // not ask for, such as -1.
        header->paintSection(&painter, QRect(QPoint(0, 0), size), index);
        return image;
    }
    void TearDown() override
    {
        // The header holds a pointer to the service list and the theme's properties, so it goes
        // before the toolkit is taken down.
        header.reset();
        ToolkitTest::TearDown();
    }

    // Members are destroyed in the reverse of this order: the header goes before the list it
    // shows, and the list before the plug-in whose services it refers to. Keep the order when
    // adding members.
    FakeBroadcastPlugin plugin;
    // Plain pointers to the services added in SetUp(), through which a test changes a service's
    // state. They are not deleted here.
    std::vector<FakeService *> items;
    LogoServices services;
    std::unique_ptr<HeaderProbe> header;
};

} // namespace

// Index 3 is one past the last service and -1 lies before the first. Section 0 has to paint
// something, so that the blank results mean more than a header that never paints.
TEST_F(HeaderTest, SectionWithoutServicePaintsNothing)
{
    QImage blank(240, 64, QImage::Format_RGB32);
    blank.fill(kBlack);
    EXPECT_EQ(paint(3), blank);
    EXPECT_EQ(paint(-1), blank);
    EXPECT_NE(paint(0), blank);
    header->setServices(nullptr);
    EXPECT_EQ(paint(0), blank);
}

TEST_F(HeaderTest, UnplayableServiceFadesLogoAndNameOnly)
{
    QPixmap red(40, 40);
    red.fill(Qt::red);
    services.logo = red;
    OvService *service = services.getServiceAt(0);
    // Marking gives the section the hilite colour, blue, as its background. The faded logo below
    // is mixed with that blue.
    service->setMarked(true);
    // Inner area from (5, 2); logo box at 5 + 25 - 20, 2 + 25 - 20.
    const QPoint inLogo(10 + 20, 7 + 20), inBackground(200, 10), onLine(120, 63);
    for (bool playable : {true, false}) {
        // Set on the plug-in's own service, the one behind getServiceAt(0), so the header learns
        // of it through the list.
        items[0]->setPlayable(playable);
        const QImage image = paint(0);
        const QColor logo = QColor::fromRgb(image.pixel(inLogo));
        if (playable) {
            EXPECT_EQ(image.pixel(inLogo), kRed);
        } else {
            // 17 % red over the marked background's blue.
            EXPECT_NEAR(logo.red(), 43, 3);
            // An opacity of 0.17 gives a red of 0.17 x 255 = 43 and leaves a blue of 0.83 x 255 =
            // 212. The tolerance of 3 takes up rounding.
            EXPECT_NEAR(logo.blue(), 212, 3);
        }
        // These two keep their full colours when the service cannot be played, so the lower
        // opacity must not be in force while the background and the line are painted.
        EXPECT_EQ(image.pixel(inBackground), qRgb(0, 0, 255)) << playable;
        EXPECT_EQ(image.pixel(onLine), kYellow) << playable;
    }
}

// A logo of 60 x 30 in the 40 x 40 box is too wide to centre across, so it starts at the box's
// left edge, x 10. It is low enough to centre down: (40 - 30) / 2 = 5, so its first row is y 12.
TEST_F(HeaderTest, LogoLargerThanItsBoxStartsAtTheTopLeft)
{
    QPixmap big(60, 30);
    big.fill(Qt::red);
    services.logo = big;
    const QImage wide = paint(0);
    // The box is (10, 7) 40 x 40: not centred across, centred down.
    EXPECT_EQ(wide.pixel(10, 7 + 5), kRed);
    EXPECT_NE(wide.pixel(10, 7 + 4), kRed);
    EXPECT_NE(wide.pixel(9, 7 + 5), kRed);
    QPixmap small(20, 20);
    small.fill(Qt::red);
    services.logo = small;
    const QImage centred = paint(0);
    // A logo of 20 x 20 fits both ways and gets (40 - 20) / 2 = 10 pixels on each side, so its
    // corner is at (20, 17).
    EXPECT_EQ(centred.pixel(10 + 10, 7 + 10), kRed);
    EXPECT_NE(centred.pixel(10 + 9, 7 + 10), kRed);
}

// A consumed action has its type set to 0. LEFT and RIGHT stop at the ends of the list and do not
// wrap, yet are still consumed there. UP and DOWN are consumed without moving, and BACK is left
// for others to handle.
TEST_F(HeaderTest, ActionsMoveTheMarkWithinTheList)
{
    const struct {
        int from, type, to;
        bool consumed;
    } cases[] = {
        {0, Action::LEFT, 0, true}, {2, Action::RIGHT, 2, true}, {0, Action::RIGHT, 1, true},
        {2, Action::LEFT, 1, true}, {1, Action::UP, 1, true},    {1, Action::DOWN, 1, true},
        {1, Action::BACK, 1, false},
    };
    for (const auto &c : cases) {
        // The marks belong to the services and last from one case to the next, so they are cleared
        // first.
        for (int i = 0; i < 3; ++i)
            services.getServiceAt(i)->setMarked(false);
        header->setFocusedSection(c.from);
        Action action(nullptr, c.type);
        header->handleAction(&action);
        EXPECT_EQ(header->focusedSection(), c.to) << c.from << "/" << c.type;
        EXPECT_EQ(action.type() == 0, c.consumed) << c.from << "/" << c.type;
        const bool moves = c.type == Action::LEFT || c.type == Action::RIGHT;
        // After LEFT or RIGHT the target alone is marked, even when the focus was already at the
        // end and did not move. Other actions mark nothing.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(services.getServiceAt(i)->isMarked(), moves && i == c.to) << c.from << "/" << c.type << " " << i;
    }

    OvServices empty;
    empty.setUpdateTaskEnabled(false);
    header->setServices(&empty);
    header->setFocusedSection(0);
    // A list without services leaves the focus at 0, whichever way the key points.
    for (int type : {Action::LEFT, Action::RIGHT}) {
        Action action(nullptr, type);
        header->handleAction(&action);
        EXPECT_EQ(header->focusedSection(), 0);
    }
    // There is nothing to compare here: the call just has to return, first with an empty list and
    // then with none.
    header->setFocusedMarked(true);
    // The empty list is local to this test, while the header lives on until TearDown(), so the
    // header must let go of it before the test ends.
    header->setServices(nullptr);
    header->setFocusedMarked(true);
}

TEST_F(HeaderTest, EnterAndClickReportTheSection)
{
    QTableWidget table(4, 3);
    // The table takes ownership of its header, so there is no delete for it here.
    auto *installed = new ESGServiceHeaderSection(&services, ThemeHandler::instance()->getProperties("esg.properties"));
    table.setHorizontalHeader(installed);
    installed->setFixedHeight(40);
    // Columns of 100 pixels put x 50 in section 0 and x 250 in section 2 for the clicks below.
    for (int i = 0; i < 3; ++i)
        table.setColumnWidth(i, 100);
    table.resize(320, 200);
    table.show();
    QSignalSpy clicked(installed, &QHeaderView::sectionClicked);

    installed->setFocusedSection(1);
    Action enter(nullptr, Action::ENTER);
    installed->handleAction(&enter);
    EXPECT_EQ(enter.type(), 0);
    ASSERT_EQ(clicked.count(), 1);
    // takeFirst() also empties the spy, so what is recorded after this comes from the mouse.
    EXPECT_EQ(clicked.takeFirst().at(0).toInt(), 1);

    // Pressed on the first section, released on the third.
    QTest::mousePress(installed->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
    QTest::mouseRelease(installed->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 20));
    // The number of signals is left open. What matters is that the last one names the section
    // under the release, not the one under the press.
    ASSERT_GE(clicked.count(), 1);
    EXPECT_EQ(clicked.last().at(0).toInt(), 2);
}
