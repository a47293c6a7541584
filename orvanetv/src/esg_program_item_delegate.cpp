/*
 * Paints one programme cell of a TV guide grid. readTheme fills the fonts, colours and pixel sizes
 * at construction, and the paint code works from those fields and from the roles of the model
 * index. paint hands locked cells to paintLocked and lays out the others itself. Both paths go
 * through background, state band, start time, icon, future date and title, then the block markers
 * and finally the grid lines, so later layers cover earlier ones. The find text is marked in the
 * title piece by piece and in the description through text layout formats.
 */
#include "orvanetv/esg_program_item_delegate.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/variable_handler.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTime>

#include <algorithm>

namespace {

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    // A null theme is allowed here and in themePixels: the fallback then stands in for the stored
    // value.
    if (!properties)
        return QString::fromUtf8(fallback);
    return QString::fromStdString(properties->getString(key, fallback));
}

// Theme sizes are unscaled units. The fallback goes through the same scaling as a stored value,
// and the result is truncated to whole pixels.
int themePixels(Properties *properties, const char *key, int fallback)
{
    const int value = properties ? properties->getInt(key, fallback) : fallback;
    return static_cast<int>(ScreenGeometryUtils::scaled(value));
}

QColor opaque(Properties *properties, const char *key, const char *fallback)
{
    // The fallback serves twice: as the text when the key is absent, and as the colour handed to
    // the parser. It must therefore be bare hex digits, since the "#" is put in front here.
    return ScreenGeometryUtils::parseColor(themeText(properties, key, fallback), QColor(QString("#") + fallback).rgb());
}

QColor withAlpha(Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseColorWithAlpha(themeText(properties, key, fallback));
}

QFont font(Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(themeText(properties, key, fallback), true);
}

int pixelSize(const QFont &font)
{
    // QFont reports a pixel size of -1 when the font was set up in points, so the height from the
    // metrics takes over in that case.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
}

bool role(const QModelIndex &index, int r) { return index.data(r).toBool(); }
QString text(const QModelIndex &index, int r) { return index.data(r).toString(); }

// Black on yellow, as every find hit of the guide.
void drawHit(QPainter *painter, const QPoint &baseline, const QString &piece, const QFontMetrics &metrics)
{
    // drawText with a point puts the text's baseline there, so the box has to start one ascent
    // higher to cover the glyphs.
    const QRect box(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(piece),
                    metrics.height());
    painter->fillRect(box, Qt::yellow);
    // The pen stays black after the call; a caller that goes on with normal text has to set its
    // own colour again.
    painter->setPen(Qt::black);
    painter->drawText(baseline, piece);
}

} // namespace

// The areas every cell derives from its option rectangle.
struct ESGProgramItemDelegate::Areas
{
    // Both rectangles are written as right edge minus left edge, with QRect's right() being the
    // last pixel inside. A cell at 0,0 of 100 by 50 has right 99 and bottom 49, which gives an
    // inner area at 7,4 of 86 by 42 and a background at 2,2 of 96 by 46. The background thus
    // leaves a rim for the grid lines.
    explicit Areas(const QRect &r)
        : inner(r.left() + 7, r.top() + 4, (r.right() - 6) - (r.left() + 7), (r.bottom() - 3) - (r.top() + 4))
        , background(r.left() + 2, r.top() + 2, (r.right() - 1) - (r.left() + 2), (r.bottom() - 1) - (r.top() + 2))
    {
    }
    QRect inner;
    QRect background;
};

ESGProgramItemDelegate::ESGProgramItemDelegate(QObject *parent, Properties *theme)
    : PlaylistDelegate(parent)
    , properties(theme)
{
    // Everything paint uses from the theme is cached here, so later changes in the properties show
    // up only after another readTheme.
    readTheme();
}

ESGProgramItemDelegate::~ESGProgramItemDelegate() = default;

void ESGProgramItemDelegate::readTheme()
{
    // The two parts are joined without a separator, so the variable's value has to end with one.
    iconsFile = VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
                QStringLiteral("icons/icons.svg");
    Properties *p = properties;
    leftMargin = themePixels(p, "program-item-area-left-margin-width", 5);
    topMargin = themePixels(p, "program-item-area-top-margin-height", 2);
    rightMargin = themePixels(p, "program-item-area-right-margin-width", 5);
    bottomMargin = themePixels(p, "program-item-area-bottom-margin-height", 2);
    spacing = themePixels(p, "program-item-area-cell-spacing", 2);
    indicatorHeight = themePixels(p, "indicator-cell-height", 8);
    hiliteColour = withAlpha(p, "hilite-color", "FFFFFFFF");
    selectedColour = withAlpha(p, "selected-color", "4c8aa5ff");
    preselectedColour = opaque(p, "preselected-color", "808080");
    verticalLineColour = opaque(p, "program-item-vertical-line-color", "808080");
    horizontalLineColour = opaque(p, "program-item-horizontal-line-color", "939393");
    blockLineColour = opaque(p, "program-item-primetime-line-color", "FFFFFF");
    // Line widths are halved because neighbouring cells each draw their own side of a shared
    // border: a scaled width of 4 becomes 2 pixels in either cell.
    horizontalLineWidth = themePixels(p, "program-item-horizontal-line-width", 2) / 2;
    verticalLineWidth = themePixels(p, "program-item-vertical-line-width", 2) / 2;
    blockLineWidth = themePixels(p, "program-item-primetime-line-width", 4) / 2;
    nameFont = font(p, "program-name-text-font", "Arial, 15, 1, 0;");
    nameColour = opaque(p, "program-name-font-color", "FFFFFF");
    timeFont = font(p, "program-time-text-font", "Arial, 15, 1, 0;");
    timeColour = opaque(p, "program-time-font-color", "FFFFFF");
    descriptionFont = font(p, "program-description-text-font", "Arial, 15, 1, 0;");
    descriptionColour = opaque(p, "program-description-font-color", "FFFFFF");
    futureDateFont = font(p, "future-programs-date-text-font", "Arial, 13, 0, 0;");
    futureDateColour = opaque(p, "future-programs-date-font-color", "888888");
    bubbleFont = font(p, "program-item-primetime-text-font", "Arial, 15, 0, 0;");
    bubbleColour = opaque(p, "program-item-primetime-font-color", "888888");
    bubbleWidth = themePixels(p, "program-item-primetime-bubble-width", 64);
    bubbleHeight = themePixels(p, "program-item-primetime-bubble-height", 18);
    arrowWidth = themePixels(p, "program-item-primetime-arrow-width", 20);
    // Half the arrow belongs to the cell above the block border and half to the cell below, see
    // paintBlockMarkers.
    arrowHalfHeight = themePixels(p, "program-item-primetime-arrow-height", 20) / 2;
    linesToEmptyCells = (p ? p->getInt("program-item-draw-horizontal-line-to-empty-cell", 1) : 1) != 0;
    // A continued programme shows "…" before its start: both fit the column
    // at any scale, so the title never starts under the time.
    const QString widest = QStringLiteral("\u2026") + QTime(23, 58).toString(themeText(p, "time-text-format", "hh:mm"));
    // Needs timeFont and spacing, so it has to stay below the lines that read them. The scaled
    // constant is the minimum; a wide font or a long time format makes the column grow to the
    // sample text plus spacing on both sides.
    timeColumn = std::max(qRound(ScreenGeometryUtils::scaled(kTimeColumnWidth)),
                          QFontMetrics(timeFont).horizontalAdvance(widest) + 2 * spacing);
}

// Picks one icon for a set of state bits. The table is ordered by priority and the first match
// wins: flags 12 holds 8 and 4, so the result is icon_remind and the record icon is not shown.
// Zero, negative values and sets without a listed bit give an empty id.
QString ESGProgramItemDelegate::stateIconId(int flags)
{
    static const struct {
        int flag;
        const char *icon;
    } icons[] = {{16, "icon_favorite"}, {8, "icon_remind"}, {4, "icon_record"}, {2, "icon_recommend"},
                 {1, "icon_watch"}};
    if (flags <= 0)
        return QString();
    for (const auto &entry : icons)
        if (flags & entry.flag)
            return QString::fromLatin1(entry.icon);
    return QString();
}

// Without an id the pixmap is null, and so the callers test isNull before they place it.
QPixmap ESGProgramItemDelegate::stateIcon(int flags) const
{
    const QString id = stateIconId(flags);
    if (id.isEmpty())
        return QPixmap();
    return SvgTool::instance()->renderElement(iconsFile, id);
}

// A negative rating means that none is known and leaves the brackets out. Zero counts as a rating:
// 0 adds " (0)", 12 adds " (12)".
QString ESGProgramItemDelegate::lockedTitle(int rating) const
{
    QString title = tr("parentalcontrol.info.title");
    if (rating >= 0)
        title += QStringLiteral(" (") + QString::number(rating) + QStringLiteral(")");
    return title;
}

// A programme on air gets its title in the selection colour. When the cell is selected its
// background already has that colour, so the title goes back to the normal one to stay readable.
QColor ESGProgramItemDelegate::titleColour(const QModelIndex &index) const
{
    return role(index, RoleOnAir) && !role(index, RoleSelected) ? selectedColour : nameColour;
}

// The states are not exclusive. Fills are laid over each other in this order, so a find hit ends
// on top of selection, and selection on top of focus.
void ESGProgramItemDelegate::paintBackgrounds(QPainter *painter, const QRect &area, const QModelIndex &index) const
{
    painter->setPen(Qt::NoPen);
    if (role(index, RoleFocused))
        painter->fillRect(area, hiliteColour);
    if (role(index, RoleSelected))
        painter->fillRect(area, selectedColour);
    if (role(index, RoleFindHit))
        painter->fillRect(area, preselectedColour);
}

void ESGProgramItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // Decided before anything is drawn or saved: the locked path reads neither the title nor the
    // description role, and does its own save and restore.
    if (role(index, RoleLocked)) {
        paintLocked(painter, option, index);
        return;
    }
    painter->save();
    const Areas areas(option.rect);
    const QRect &a = areas.inner;
    const QRect &b = areas.background;
    paintBackgrounds(painter, b, index);

    const int flags = index.data(RoleStateFlags).toInt();
    const QPixmap icon = stateIcon(flags);
    // The band depends on the flags alone, not on the icon, so a bit without an icon in the table
    // still gets its band.
    if (flags > 0) {
        painter->setPen(selectedColour);
        painter->fillRect(QRect(b.x(), b.y(), b.width(), indicatorHeight), selectedColour);
    }

    const QRect timeBox(a.x(), a.y() + spacing, timeColumn, pixelSize(timeFont) + 2);
    painter->setFont(timeFont);
    painter->setPen(timeColour);
    painter->drawText(timeBox, Qt::AlignCenter, text(index, RoleStartTime));

    // Centred in the time column and over the full inner height. Display mode 0 leaves out the
    // icon and, further down, the description.
    if (!icon.isNull() && displayMode != 0)
        painter->drawPixmap((a.x() + (timeColumn - icon.width()) / 2), a.y() + (a.height() - icon.height()) / 2,
                            icon);

    const QString futureDate = text(index, RoleFutureDate);
    if (!futureDate.isEmpty()) {
        const QRect dateBox(a.x(), timeBox.y() + timeBox.height() + spacing, timeColumn,
                            pixelSize(timeFont) + 2);
        painter->setFont(futureDateFont);
        painter->setPen(futureDateColour);
        painter->drawText(dateBox, Qt::AlignCenter, futureDate);
    }

    const int titleLeft = a.x() + timeColumn + spacing;
    const int titleTop = a.y() + spacing;
    // The bottom of this area is the title's baseline in paintTitle, not the lower edge of its
    // glyphs. With a.y() 4, spacing 2 and a name size of 20, the area starts at 6, is 18 high and
    // puts the baseline at 24.
    const QRect titleArea(titleLeft, titleTop, (a.x() + a.width() - rightMargin) - titleLeft,
                          (a.y() + pixelSize(nameFont)) - titleTop);
    paintTitle(painter, titleArea, text(index, RoleTitle), text(index, RoleFindText), titleColour(index));

    if (displayMode != 0) {
        // Starts 2 pixels under the title's baseline and ends at the bottom margin. In a low cell
        // the height can turn out zero or negative, which drawHighlightedText answers by drawing
        // nothing.
        const int top = titleArea.y() + titleArea.height() + 2;
        const QRect description(titleArea.x(), top, (a.x() + a.width() - rightMargin) - titleArea.x(),
                                (a.y() + a.height() - bottomMargin) - top);
        QString body = text(index, RoleDescription);
        // Line feeds become spaces so that the text runs on as one paragraph and wraps by width
        // alone.
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        drawHighlightedText(painter, description, body, descriptionFont, descriptionColour,
                            text(index, RoleFindText));
    }
    // Markers go into the visible part of the cell while the grid lines take the full rectangle: a
    // clipped rectangle would put a border line in the middle of a row.
    paintBlockMarkers(painter, markerArea(option), index);
    paintGridLines(painter, option.rect, index);
    painter->restore();
}

// Draws a one-line title and marks the first match of the find text. The match is searched in the
// full title and then cut down to what the elided text shows, so a word that is only half visible
// is still recognised.
void ESGProgramItemDelegate::paintTitle(QPainter *painter, const QRect &area, const QString &title,
                                        const QString &find, const QColor &colour) const
{
    if (area.width() <= 0)
        return;
    painter->setFont(nameFont);
    const QFontMetrics metrics(nameFont);
    const QString elided = metrics.elidedText(title, Qt::ElideRight, area.width());
    const QPoint baseline(area.x(), area.y() + area.height());
    const bool cut = elided != title;
    // Characters of the title still shown; an elided title ends in "…".
    const int shown = cut ? elided.length() - 1 : elided.length();
    const int at = find.isEmpty() ? -1 : title.indexOf(find, 0, Qt::CaseInsensitive);
    // No match, or one that begins behind the ellipsis: the title is drawn in one piece without a
    // mark.
    if (at < 0 || at >= shown) {
        painter->setPen(colour);
        painter->drawText(baseline, elided);
        return;
    }
    const QString before = elided.left(at);
    painter->setPen(colour);
    painter->drawText(baseline, before);
    QPoint pen = baseline + QPoint(metrics.horizontalAdvance(before), 0);
    // Example: "Evening News" elided to "Evening N…" has shown = 9. Searching "news" gives at = 8,
    // so the hit is min(4, 9 - 8) = 1 character, the "N". As 8 + 4 is more than 9, the ellipsis is
    // marked as well.
    const QString hit = elided.mid(at, std::min<int>(find.length(), shown - at));
    drawHit(painter, pen, hit, metrics);
    pen.rx() += metrics.horizontalAdvance(hit);
    if (at + find.length() <= shown) {
        painter->setPen(colour);
        painter->drawText(pen, elided.mid(at + find.length()));
    } else {
        // The elision cut through the match: its ellipsis stands for the rest.
        drawHit(painter, pen, elided.right(1), metrics);
    }
}

// Wraps the body into the area in two passes. The first lays out full lines until room for one
// more is left; the second puts the remaining text, elided, on that last line. A body that ends
// earlier needs no second pass.
void ESGProgramItemDelegate::drawHighlightedText(QPainter *painter, const QRect &area, const QString &body,
                                                 const QFont &bodyFont, const QColor &colour,
                                                 const QString &find) const
{
    if (area.width() <= 0 || area.height() <= 0 || body.isEmpty())
        return;
    const QFontMetrics metrics(bodyFont);
    auto hits = [&](const QString &text, int limit) {
        QVector<QTextLayout::FormatRange> ranges;
        // An empty find text would match at every position without moving forward, and the loop
        // below would not end.
        if (find.isEmpty())
            return ranges;
        QTextCharFormat format;
        format.setBackground(Qt::yellow);
        format.setForeground(Qt::black);
        // The search resumes behind the last match, so matches do not overlap: "aa" in "aaaa" is
        // found at 0 and 2.
        for (int at = text.indexOf(find, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(find, at + find.length(), Qt::CaseInsensitive)) {
            if (at >= limit) {
                // Past the ellipsis: only the ellipsis shows the hit.
                ranges.append({limit - 1, 1, format});
                break;
            }
            ranges.append({at, std::min<int>(find.length(), limit - at), format});
        }
        return ranges;
    };

    QTextLayout layout(body, bodyFont);
    // Formats are set before the lines are made. Their foreground replaces the painter's pen
    // inside a match; the rest of the text uses the pen set before draw.
    layout.setFormats(hits(body, body.length()));
    layout.beginLayout();
    qreal y = 0;
    const qreal leading = metrics.leading();
    int restFrom = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, static_cast<int>(y + leading)));
        y += leading + metrics.height();
        // Stops once fewer than two further lines would fit, which keeps the last one for the
        // elided rest. With no leading, a line height of 20 and an area of 100, y reaches 80 after
        // the fourth line; 80 + 40 is over 100, so the rest goes to 80..100.
        if (y + 2 * metrics.lineSpacing() > area.height()) {
            restFrom = line.textStart() + line.textLength();
            break;
        }
    }
    layout.endLayout();
    painter->setPen(colour);
    layout.draw(painter, area.topLeft());
    // Still -1 when the layout ran out of text before it ran out of height. A value at the end of
    // the body means the last wrapped line already took everything.
    if (restFrom < 0 || restFrom >= body.length())
        return;
    // Trimming shifts the character positions, so ranges found in the body no longer apply and the
    // matches are searched again in this string.
    const QString rest = body.mid(restFrom).trimmed();
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, area.width());
    const bool cut = elided != rest;
    QTextLayout extra(elided, bodyFont);
    QVector<QTextLayout::FormatRange> ranges;
    if (!find.isEmpty()) {
        // Hits of the remaining text, mapped onto what the elided line shows.
        const int shown = cut ? elided.length() - 1 : elided.length();
        for (const QTextLayout::FormatRange &range : hits(rest, rest.length())) {
            if (range.start >= shown) {
                // All matches behind the ellipsis share one mark on it, so the loop can end at the
                // first of them.
                if (cut)
                    ranges.append({elided.length() - 1, 1, range.format});
                break;
            }
            // A match that runs into the cut includes the ellipsis. With an elided length of 10, a
            // match at 8 of length 4 becomes min(4, 10 - 8) = 2: the last shown character and the
            // "…".
            ranges.append({range.start, std::min(range.length, elided.length() - range.start), range.format});
        }
    }
    extra.setFormats(ranges);
    extra.beginLayout();
    QTextLine line = extra.createLine();
    if (line.isValid()) {
        // The text is already elided to the area, and just one line is created. The doubled width
        // keeps the layout from wrapping it after all, which would lose the wrapped part.
        line.setLineWidth(area.width() * 2);
        line.setPosition(QPointF(0, static_cast<int>(leading)));
    }
    extra.endLayout();
    extra.draw(painter, QPointF(area.x(), static_cast<int>(area.y() + y)));
}

// The cell's part inside the view, when it can hold the time bubble: a row
// cut by the view's edge keeps its block markers in sight.
QRect ESGProgramItemDelegate::markerArea(const QStyleOptionViewItem &option) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (!view)
        return option.rect;
    const QRect shown = option.rect.intersected(view->viewport()->rect());
    // The comparison is strict because the bubble starts bubbleHeight above the last pixel row. A
    // visible part 19 high with a bubble of 18 has its bottom at 18 and the bubble's top at 0,
    // which just fits.
    return shown.height() > bubbleHeight ? shown : option.rect;
}

// Marks the start and end of a block at the grid's outer columns: arrow halves on the right, the
// time bubble on the left. The end half of one row and the start half of the row below meet at the
// border and form one arrowhead pointing left.
void ESGProgramItemDelegate::paintBlockMarkers(QPainter *painter, const QRect &r, const QModelIndex &index) const
{
    const bool start = role(index, RoleBlockStart);
    const bool end = role(index, RoleBlockEnd);
    painter->save();
    // Plain edges let the two arrow halves join without a blended seam; smoothing is switched on
    // just for the bubble's round corners.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    if (role(index, RoleLastVisibleColumn)) {
        if (start) {
            const QPoint corners[] = {{r.right() - arrowWidth, r.top() - 1}, {r.right(), r.top() - 1},
                                      {r.right(), r.top() + arrowHalfHeight - 1}};
            painter->drawPolygon(corners, 3);
        }
        if (end) {
            const QPoint corners[] = {{r.right(), r.bottom() - arrowHalfHeight + 1}, {r.right(), r.bottom() + 1},
                                      {r.right() - arrowWidth, r.bottom() + 1}};
            painter->drawPolygon(corners, 3);
        }
    }
    if (end && role(index, RoleFirstVisibleColumn)) {
        const QRect bubble(r.left(), r.bottom() - bubbleHeight, bubbleWidth, bubbleHeight);
        painter->setRenderHint(QPainter::Antialiasing, true);
        // With RelativeSize the 30s are percentages, so the rounding follows the bubble's size.
        // The pen is still off here, so the bubble has no outline.
        painter->drawRoundedRect(bubble, 30, 30, Qt::RelativeSize);
        painter->setFont(bubbleFont);
        painter->setPen(bubbleColour);
        painter->drawText(bubble, Qt::AlignCenter, text(index, RoleCellTime));
    }
    painter->restore();
}

void ESGProgramItemDelegate::paintGridLines(QPainter *painter, const QRect &r, const QModelIndex &index) const
{
    const QPen vertical(verticalLineColour, verticalLineWidth, Qt::SolidLine);
    const QPen horizontal(horizontalLineColour, horizontalLineWidth, Qt::SolidLine);
    const QPen block(blockLineColour, blockLineWidth, Qt::DotLine);
    // A cell without an id counts as empty. The theme may switch off its plain horizontal lines,
    // but block lines and vertical lines are drawn regardless.
    const bool empty = text(index, RoleId).isEmpty();
    const bool horizontalLines = !empty || linesToEmptyCells;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(vertical);
    if (!role(index, RoleFirstVisibleColumn)) {
        // The pen is centred on its coordinate, so the line is moved inwards by its width less
        // one: a width of 2 is drawn at left + 1. The top lines below use the same rule.
        const int x = r.left() + verticalLineWidth - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    if (!role(index, RoleLastVisibleColumn))
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
    // A block border takes the place of the plain line on that side; the two are not drawn
    // together.
    if (role(index, RoleBlockStart)) {
        painter->setPen(block);
        const int y = r.top() + blockLineWidth - 1;
        painter->drawLine(r.left(), y, r.right(), y);
    } else if (horizontalLines) {
        painter->setPen(horizontal);
        const int y = r.top() + horizontalLineWidth - 1;
        painter->drawLine(r.left(), y, r.right(), y);
    }
    if (role(index, RoleBlockEnd)) {
        painter->setPen(block);
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    } else if (horizontalLines) {
        painter->setPen(horizontal);
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
    painter->restore();
}

// Counterpart of paint for a locked programme: a general notice and a lock icon stand in for title
// and description. Here the theme's margins also apply to the band and the time, which paint
// places at the inner edge.
void ESGProgramItemDelegate::paintLocked(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    painter->save();
    const Areas areas(option.rect);
    const QRect &a = areas.inner;
    // An absent rating has to be told apart from 0, since toInt on an invalid variant would also
    // return 0 and the notice would show it.
    const QString title = lockedTitle(index.data(RoleParentalRating).isValid()
                                          ? index.data(RoleParentalRating).toInt()
                                          : -1);
    paintBackgrounds(painter, areas.background, index);

    const int flags = index.data(RoleStateFlags).toInt();
    const QPixmap icon = stateIcon(flags);
    if (flags > 0)
        painter->fillRect(QRect(a.x() + leftMargin, a.y() + topMargin, a.width() - leftMargin - rightMargin,
                                indicatorHeight),
                          selectedColour);

    // The band's height is reserved even when no flag is set, so the times of flagged and
    // unflagged cells stay at the same level.
    const QRect timeBox(a.x() + leftMargin, a.y() + topMargin + indicatorHeight + spacing, timeColumn,
                        pixelSize(timeFont) + 2);
    painter->setFont(timeFont);
    painter->setPen(QColor(100, 100, 100, 255));
    painter->drawText(QPoint(timeBox.x(), timeBox.y() + timeBox.height()), text(index, RoleStartTime));

    if (!icon.isNull() && displayMode != 0) {
        const int below = timeBox.y() + timeBox.height();
        // Space between the time and the bottom margin, in which the icon is centred. With the
        // time ending at 40 and the usable area at 94, 54 pixels are available and an icon of 24
        // starts at 55.
        const int available = a.y() + a.height() - below - bottomMargin;
        painter->drawPixmap(timeBox.x() + (timeColumn - icon.width()) / 2,
                            below + (available - icon.height()) / 2, icon);
    }

    const QString futureDate = text(index, RoleFutureDate);
    if (!futureDate.isEmpty()) {
        const QRect dateBox(a.x() + leftMargin, timeBox.y() + timeBox.height() + spacing, timeColumn,
                            pixelSize(timeFont) + 2);
        painter->setFont(futureDateFont);
        painter->setPen(futureDateColour);
        painter->drawText(QPoint(dateBox.x(), dateBox.y() + dateBox.height()), futureDate);
    }

    const int left = timeBox.x() + timeColumn + spacing;
    const QRect titleArea(left, timeBox.y(), (a.x() + a.width() - rightMargin) - left, 2 * pixelSize(nameFont) + 2);
    // Elided to one line first, so the wrapping code receives text that already fits. The width
    // can be negative in a narrow cell and is raised to 0 for the metrics.
    const QString elided = QFontMetrics(nameFont).elidedText(title, Qt::ElideRight, std::max(titleArea.width(), 0));
    // The empty find text turns marking off: the notice is no programme text, so a search should
    // not light up in it.
    drawHighlightedText(painter, titleArea, elided, nameFont, titleColour(index), QString());

    if (displayMode != 0) {
        const QPixmap lock = SvgTool::instance()->renderElement(iconsFile, QStringLiteral("icon_lock"));
        const int left = a.x() - leftMargin;
        const int right = a.x() + a.width() - rightMargin;
        const int top = titleArea.y() + titleArea.height() + 2;
        const int bottom = a.y() + a.height() - bottomMargin;
        if (!lock.isNull())
            painter->drawPixmap(left + (right - left - lock.width()) / 2, top + (bottom - top - lock.height()) / 2,
                                lock);
    }
    paintBlockMarkers(painter, markerArea(option), index);
    paintGridLines(painter, option.rect, index);
    painter->restore();
}
