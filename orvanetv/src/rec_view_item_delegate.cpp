/*
 * Paints the cells of a grid of recordings or timers from the roles of the model index. The
 * constructor sets the path of the icon file and then reads theme values, fonts and icons into
 * members, which painting uses without asking the theme again. For a cell, paint() fills the
 * background, hands the content to the normal or the locked painter and draws the grid lines last.
 * Both painters share the rectangle helpers, which stack the text lines from the title's baseline
 * down; display mode 0 stops after the service line.
 */
#include "orvanetv/rec_view_item_delegate.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/variable_handler.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

#include <algorithm>

namespace {

// Gap between the description box and the date and time line, in theme
// pixels.
constexpr int kTimeLineOffset = 10;
// Height of the description box plus the title font's pixel size, in theme
// pixels.
constexpr int kDescriptionSpan = 94;
const QColor kLockedTitleColour(100, 100, 100);

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    if (!properties)
        return QString::fromUtf8(fallback);
    return QString::fromStdString(properties->getString(key, fallback));
}

int themePixels(Properties *properties, const char *key, int fallback)
{
    const int value = properties ? properties->getInt(key, fallback) : fallback;
    return static_cast<int>(ScreenGeometryUtils::scaled(value));
}

QColor themeColour(Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseColor(themeText(properties, key, fallback), QColor(0xFF, 0, 0));
}

QFont themeFont(Properties *properties, const char *key)
{
    return ScreenGeometryUtils::parseFont(themeText(properties, key, "Arial, 6, 1, 0;"), true);
}

// Halves the spare room: a 20 pixel icon in a 50 pixel box starts 15 in. A pixmap larger than the
// box is not scaled here and sticks out on both sides.
void drawCentred(QPainter *painter, const QRect &box, const QPixmap &pixmap)
{
    if (pixmap.isNull())
        return;
    painter->drawPixmap(box.x() + (box.width() - pixmap.width()) / 2, box.y() + (box.height() - pixmap.height()) / 2,
                        pixmap);
}

} // namespace

RecViewItemDelegate::RecViewItemDelegate(Properties *properties, QObject *parent)
    : PlaylistDelegate(parent)
    , m_properties(properties)
{
    // The file name is appended directly, so the theme path has to end in a separator. The path
    // must be set before readTheme(), which renders the icons from it.
    m_iconsFile = VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
                  QStringLiteral("icons/icons.svg");
    readTheme();
}

RecViewItemDelegate::~RecViewItemDelegate() = default;

void RecViewItemDelegate::loadTheme(int) {}

void RecViewItemDelegate::readTheme()
{
    Properties *p = m_properties;
    m_leftInset = themePixels(p, "area-left-margin-width", 5);
    m_rightInset = themePixels(p, "area-right-margin-width", 5);
    m_bottomInset = themePixels(p, "area-bottom-margin-height", 2);
    m_spacing = themePixels(p, "area-cell-spacing", 2);
    m_indicatorHeight = themePixels(p, "indicator-cell-height", 8);
    // At the scale of the fonts: fixed pixels put a 4K screen's time line
    // over the description.
    m_descriptionSpan = static_cast<int>(ScreenGeometryUtils::scaled(kDescriptionSpan));
    m_timeLineOffset = static_cast<int>(ScreenGeometryUtils::scaled(kTimeLineOffset));
    m_logoColumnWidth = static_cast<int>(ScreenGeometryUtils::scaled(kLogoColumnWidth));
    m_logoSize = static_cast<int>(ScreenGeometryUtils::scaled(kLogoSize));
    // icon() fits its result to m_logoSize, so the logo size has to be computed before these two
    // calls.
    m_recordIcon = icon(QStringLiteral("icon_record"));
    m_lockIcon = icon(QStringLiteral("icon_lock"));
    m_hiliteColour = ScreenGeometryUtils::parseColorWithAlpha(themeText(p, "hilite-color", "FFFFFFFF"));
    m_selectedColour = themeColour(p, "selected-color", "FFFFFFFF");
    m_verticalLineColour = themeColour(p, "vertical-line-color", "808080ff");
    m_horizontalLineColour = themeColour(p, "horizontal-line-color", "939393ff");
    m_horizontalLineWidth = themePixels(p, "horizontal-line-width", 2);
    m_verticalLineWidth = themePixels(p, "vertical-line-width", 2);
    m_titleFont = themeFont(p, "title-text-font");
    m_titleColour = themeColour(p, "title-text-font-color", "FF0000");
    m_timeFont = themeFont(p, "time-text-font");
    m_timeColour = themeColour(p, "time-text-font-color", "FF0000");
    m_descriptionFont = themeFont(p, "description-text-font");
    m_descriptionColour = themeColour(p, "description-text-font-color", "FF0000");
    m_dateFont = themeFont(p, "date-text-font");
    m_dateColour = themeColour(p, "date-text-font-color", "FF0000");
    // Only the value 1 turns the lines on; any other number leaves empty cells without horizontal
    // lines.
    m_lineToEmptyCell = (p ? p->getInt("draw-horizontal-line-to-empty-cell", 1) : 1) == 1;
}

// At the screen's icon scale, yet no larger than a logo: a small screen's
// cells have no room for the icons' own size.
QPixmap RecViewItemDelegate::icon(const QString &element) const
{
    SvgTool *svg = SvgTool::instance();
    // Rendered at its own size first, just to measure it: with a logo size of 60, a 120 by 90 icon
    // gets a factor of 0.5, or the icon scale if that is smaller. The null test also keeps the
    // division away from a size of 0.
    const QPixmap own = svg->renderElement(m_iconsFile, element);
    if (own.isNull())
        return own;
    const qreal logoFit = qreal(m_logoSize) / std::max(own.width(), own.height());
    return svg->renderElement(m_iconsFile, element, std::min(ScreenGeometryUtils::iconScale(), logoFit));
}

// A font set in points reports a pixel size of -1, and the height of its metrics is used instead.
// Title baseline, description height and time line height all derive from this number.
int RecViewItemDelegate::titlePixels() const
{
    const int pixels = m_titleFont.pixelSize();
    return pixels > 0 ? pixels : QFontMetrics(m_titleFont).height();
}

// The lines under the title start below its descenders.
int RecViewItemDelegate::belowTitle(const QRect &content) const
{
    return content.top() + titlePixels() + QFontMetrics(m_titleFont).descent() + m_spacing;
}

int RecViewItemDelegate::logoX(const QRect &content) const
{
    return content.left() + (m_logoColumnWidth - m_logoSize) / 2;
}

// Laid around the baseline at which the painters draw the title, titlePixels() below the content's
// top: top 8, 24 pixels and an ascent of 22 give a baseline of 32 and a rectangle from 10. A cell
// too narrow for the logo column gets a width of 0.
QRect RecViewItemDelegate::titleRect(const QRect &content) const
{
    const int x = content.left() + m_logoColumnWidth + m_spacing;
    const int right = content.right() - m_rightInset;
    // Top at the baseline less the font's ascent: the baseline is what counts.
    const int baseline = content.top() + titlePixels();
    const int ascent = QFontMetrics(m_titleFont).ascent();
    return QRect(x, baseline - ascent, std::max(right - x, 0), QFontMetrics(m_titleFont).height());
}

// The span covers title and description together, so a larger title font takes height from the
// description: a span of 94 with a 24 pixel title leaves 70, and a title larger than the span
// leaves 0.
QRect RecViewItemDelegate::descriptionRect(const QRect &content) const
{
    const QRect title = titleRect(content);
    return QRect(title.x(), belowTitle(content), title.width(), std::max(m_descriptionSpan - titlePixels(), 0));
}

QRect RecViewItemDelegate::timeLineRect(const QRect &content) const
{
    const QRect description = descriptionRect(content);
    QRect line(description.x(), description.bottom() + m_timeLineOffset, description.width(), titlePixels());
    // A short row (a small screen's) keeps the line inside it, over the
    // description's last lines.
    const int lowest = content.bottom() - m_bottomInset - line.height() + 1;
    // The lowest start leaves the inset free under the line: with a content bottom of 99, an inset
    // of 2 and a height of 20 it is 78, and the line fills 78 to 97. In a still shorter row the
    // description's top wins, so the line does not climb above it.
    if (line.top() > lowest)
        line.moveTop(std::max(lowest, description.top()));
    return line;
}

QRect RecViewItemDelegate::serviceRect(const QRect &content) const
{
    const QRect title = titleRect(content);
    return QRect(title.x(), belowTitle(content), title.width(), QFontMetrics(m_dateFont).height());
}

QString RecViewItemDelegate::serviceLineText(const QModelIndex &index) const
{
    QStringList parts;
    for (const QString &part : {index.data(RoleService).toString(), index.data(RoleDate).toString(),
                                index.data(RoleStartTime).toString()})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}

// With a start of 20:15 and an end of 21:45, an entry without RoleSchedulings gives "20:15
// (duration)", one with it "20:15 - 21:45 (duration)", or "20:15-21:45" when locked. The locked
// flag has no effect on the first kind, which shows just its duration if the start is empty.
QString RecViewItemDelegate::timeLineText(const QModelIndex &index, bool locked) const
{
    const QString duration = const_cast<RecViewItemDelegate *>(this)->durationText(
        static_cast<int>(index.data(RoleDuration).toUInt()));
    const QString start = index.data(RoleStartTime).toString();
    if (!index.data(RoleSchedulings).toBool()) {
        if (start.isEmpty())
            return duration;
        return start + QStringLiteral(" (") + duration + QLatin1Char(')');
    }
    const QString end = index.data(RoleEndTime).toString();
    if (locked)
        return start + QLatin1Char('-') + end;
    return start + QStringLiteral(" - ") + end + QStringLiteral(" (") + duration + QLatin1Char(')');
}

// The painter fills in the rectangle the text really took, which can be smaller or, with
// Qt::TextDontClip, larger than the one asked for; that one is reported.
void RecViewItemDelegate::drawTextIn(QPainter *painter, const QRect &rect, int flags, const QString &text) const
{
    QRect drawn;
    painter->drawText(rect, flags, text, &drawn);
    reportText(painter, drawn, text);
}

// Drawing at a point returns no bounds, so they are rebuilt from the painter's font, which must
// therefore be set before the call. The point is the baseline, so the top is the ascent above it.
void RecViewItemDelegate::drawTextAt(QPainter *painter, const QPoint &baseline, const QString &text) const
{
    painter->drawText(baseline, text);
    const QFontMetrics metrics(painter->font());
    reportText(painter,
               QRect(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()),
               text);
}

void RecViewItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect cell = option.rect;
    // Corner points are inclusive: a cell from 0 to 199 has its content from 7 to 193 and its
    // frame from 2 to 198 across. paintEntry relies on these offsets to get back from the content
    // to the frame.
    const QRect content(QPoint(cell.left() + 7, cell.top() + 8), QPoint(cell.right() - 6, cell.bottom() - 3));
    const QRect frame(QPoint(cell.left() + 2, cell.top() + 2), QPoint(cell.right() - 1, cell.bottom() - 1));
    painter->save();
    if (index.data(RoleCurrent).toBool())
        painter->fillRect(frame, m_hiliteColour);
    else if (index.data(RoleSelected).toBool())
        painter->fillRect(frame, m_selectedColour);
    if (index.data(RoleBlocked).toBool())
        paintLocked(painter, content, index);
    else
        paintEntry(painter, content, index);
    paintGrid(painter, cell, index);
    painter->restore();
}

void RecViewItemDelegate::paintLogo(QPainter *painter, const QRect &content, const QModelIndex &index) const
{
    const QPixmap logo = index.data(RoleLogo).value<QPixmap>();
    if (logo.isNull())
        return;
    painter->drawPixmap(content.left() + (m_logoColumnWidth - logo.width()) / 2, content.top(), logo);
}

// The service under the title: with date and start in list mode, alone in
// description mode, where the line at the bottom tells date and start.
void RecViewItemDelegate::paintService(QPainter *painter, const QRect &content, const QModelIndex &index) const
{
    if (index.data(RoleId).toString().isEmpty())
        return;
    const QString text = displayMode == 0 ? serviceLineText(index) : index.data(RoleService).toString();
    if (text.isEmpty())
        return;
    const QRect line = serviceRect(content);
    painter->setFont(m_dateFont);
    painter->setPen(m_dateColour);
    drawTextIn(painter, line, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(m_dateFont).elidedText(text, Qt::ElideRight, line.width()));
}

void RecViewItemDelegate::paintEntry(QPainter *painter, const QRect &content, const QModelIndex &index) const
{
    const bool hasEntry = !index.data(RoleId).toString().isEmpty();
    if (index.data(RoleActiveRecording).toBool()) {
        // Undoes the content offsets: 5 left of the content and 6 above it is the frame's corner,
        // and 10 more in width equals the frame's, 187 + 10 = 197 for a 200 pixel cell.
        const QRect frameTop(content.left() - 5, content.top() - 6, content.width() + 10, m_indicatorHeight);
        painter->fillRect(frameTop, m_selectedColour);
        const QRect iconBox(content.left(), content.top(), m_logoColumnWidth, content.height());
        drawCentred(painter, iconBox, m_recordIcon);
    }
    paintLogo(painter, content, index);

    const QRect title = titleRect(content);
    const QString titleText =
        QFontMetrics(m_titleFont).elidedText(index.data(RoleTitle).toString(), Qt::ElideRight, title.width());
    painter->setFont(m_titleFont);
    painter->setPen(index.data(RoleHilite).toBool() ? m_hiliteColour : m_titleColour);
    drawTextAt(painter, QPoint(title.x(), content.top() + titlePixels()), titleText);
    paintService(painter, content, index);
    if (displayMode == 0)
        return;

    QRect description = descriptionRect(content);
    // setTop and setBottom move one edge and leave the other, so the description shrinks rather
    // than shifts: first below the service line, then above the time line. With a time line at 80
    // it ends at 79 at the latest.
    if (!index.data(RoleService).toString().isEmpty())
        description.setTop(serviceRect(content).bottom() + 1);
    if (hasEntry)
        description.setBottom(std::min(description.bottom(), timeLineRect(content).top() - 1));
    painter->setPen(m_descriptionColour);
    const_cast<RecViewItemDelegate *>(this)->drawElidedText(painter, description,
                                                            index.data(RoleDescription).toString(), m_descriptionFont);
    if (!hasEntry)
        return;
    const QRect line = timeLineRect(content);
    painter->setFont(m_dateFont);
    painter->setPen(m_dateColour);
    // A date wider than the logo may run into the logo column's margins.
    drawTextIn(painter, QRect(logoX(content), line.y(), m_logoSize, line.height()),
               Qt::AlignCenter | Qt::TextDontClip, index.data(RoleDate).toString());
    painter->setFont(m_timeFont);
    painter->setPen(m_timeColour);
    drawTextIn(painter, line, Qt::AlignRight | Qt::AlignVCenter, timeLineText(index, false));
}

// Same layout as paintEntry, but a fixed translated text replaces the title and a lock icon the
// description, so neither of the two is read from the index. Service, date and times still show.
void RecViewItemDelegate::paintLocked(QPainter *painter, const QRect &content, const QModelIndex &index) const
{
    const bool hasEntry = !index.data(RoleId).toString().isEmpty();
    paintLogo(painter, content, index);
    const QRect title = titleRect(content);
    const QString text = QFontMetrics(m_titleFont).elidedText(tr("parentalcontrol.info.title"), Qt::ElideRight,
                                                              title.width());
    painter->setFont(m_titleFont);
    painter->setPen(kLockedTitleColour);
    drawTextAt(painter, QPoint(title.x(), content.top() + titlePixels()), text);
    paintService(painter, content, index);
    if (displayMode == 0)
        return;
    const int baseline = content.top() + titlePixels();
    // Starts 2 pixels under the title's baseline, so the lock is centred in the area below the
    // title and not in the whole cell.
    const QRect lockBox(QPoint(content.left() - m_leftInset, baseline + 2),
                        QPoint(content.right() - m_rightInset, content.bottom() - m_bottomInset));
    drawCentred(painter, lockBox, m_lockIcon);
    if (!hasEntry)
        return;
    const QRect line = timeLineRect(content);
    painter->setFont(m_dateFont);
    painter->setPen(m_dateColour);
    drawTextIn(painter, QRect(logoX(content), line.y(), m_logoColumnWidth, line.height()),
               Qt::AlignLeft | Qt::AlignVCenter, index.data(RoleDate).toString());
    painter->setFont(m_timeFont);
    painter->setPen(m_timeColour);
    drawTextIn(painter, line, Qt::AlignRight | Qt::AlignVCenter, timeLineText(index, true));
}

void RecViewItemDelegate::paintGrid(QPainter *painter, const QRect &cell, const QModelIndex &index) const
{
    const int left = cell.left();
    const int top = cell.top();
    const int right = cell.right();
    const int bottom = cell.bottom();
    painter->setPen(QPen(m_verticalLineColour, m_verticalLineWidth, Qt::SolidLine));
    // Shifted by the width less 1 so that a wider pen does not reach into the left neighbour: a
    // width of 2 puts the line at left + 1.
    if (!index.data(RoleNoLeftLine).toBool())
        painter->drawLine(left + m_verticalLineWidth - 1, top, left + m_verticalLineWidth - 1, bottom);
    if (!index.data(RoleNoRightLine).toBool())
        painter->drawLine(right, top, right, bottom);
    const bool hasEntry = !index.data(RoleId).toString().isEmpty();
    // The vertical lines are already drawn by now, so an empty cell loses only its horizontal
    // ones.
    if (!hasEntry && !m_lineToEmptyCell)
        return;
    painter->setPen(QPen(m_horizontalLineColour, m_horizontalLineWidth, Qt::SolidLine));
    painter->drawLine(left, top + m_horizontalLineWidth - 1, right, top + m_horizontalLineWidth - 1);
    painter->drawLine(left, bottom, right, bottom);
}
