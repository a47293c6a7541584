/*
 * Paints one row of a clip list: the playing and focus backgrounds, then the clip or one of two
 * notices, then a dotted separator. loadTheme stores the icons, fonts, colours and sizes that the
 * paint methods read, and a change to the theme shows once it has run again. displayMode decides
 * how much of a clip is drawn and where. For a clip, logoColumn first places the recommendation
 * count and row number around the logo, and the text then shares one column whose left edge and
 * width are adjusted on the way.
 */
#include "orvanetv/clip_item_delegate.h"

#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/variable_handler.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

namespace {

// The two parts are joined without a separator, so the theme path has to end with a slash.
QString iconsFile()
{
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
           QStringLiteral("icons/icons.svg");
}

QString themeString(Properties *properties, const char *key, const char *fallback)
{
    if (!properties)
        return QString::fromUtf8(fallback);
    return QString::fromStdString(properties->getString(key, fallback));
}

int themeInt(Properties *properties, const char *key, int fallback)
{
    return properties ? properties->getInt(key, fallback) : fallback;
}

// Integer rectangles here count both edges, as the row layout was drawn up.
int fullWidth(const QRect &r) { return r.right() - r.left() + 1; }
// A rect with top 10 and height 40 has its bottom at 49, and 49 - 10 + 1 gives 40 again.
int fullHeight(const QRect &r) { return r.bottom() - r.top() + 1; }

} // namespace

ClipItemDelegate::ClipItemDelegate(Properties *theme)
    : PlaylistDelegate(nullptr)
    , properties(theme)
{
}

ClipItemDelegate::~ClipItemDelegate() = default;

// The argument is ignored. Sizes are read before the stars are drawn, because the star helper
// scales to starSize.
void ClipItemDelegate::loadTheme(int)
{
    const QString svg = iconsFile();
    SvgTool *tool = SvgTool::instance();
    playIcon = tool->renderElement(svg, QStringLiteral("icon_youtube_play"));
    recommendIcon = tool->renderElement(svg, QStringLiteral("icon_recommend"));
    downloadIcon = tool->renderElement(svg, QStringLiteral("icon_download_big"));

    iconWidth = themeInt(properties, "clip-icon-width", 32);
    iconHeight = themeInt(properties, "clip-icon-height", 32);
    margin = themeInt(properties, "clip-margin", 5);
    topBorderMargin = themeInt(properties, "clip-top-border-margin", 2);
    spacer = themeInt(properties, "clip-spacer", 10);
    starSize = themeInt(properties, "clip-star-height", 20);
    barHeight = themeInt(properties, "clip-transparent-bar-height", 24);

    nameFont = ScreenGeometryUtils::parseFont(themeString(properties, "clip-name-text-font", "Arial, 20, 0, 0;"), true);
    descriptionFont = ScreenGeometryUtils::parseFont(
        themeString(properties, "clip-description-text-font", "Arial, 20, 0, 0;"), true);
    indicatorFont = ScreenGeometryUtils::parseFont(
        themeString(properties, "clip-indicator-text-font", "Arial, 20, 0, 0;"), true);
    fontColour = ScreenGeometryUtils::parseColor(themeString(properties, "clip-font-color", "FFFFFF"), Qt::white);
    playing = QBrush(ScreenGeometryUtils::parseColorWithAlpha(
        themeString(properties, "item-playing-bg-color", "4C8AA57D")));
    // Black at 120 of 255 is a little under half opaque, so the preview still shows through behind
    // the title and the stars.
    barBrush = QBrush(QColor(0, 0, 0, 120));
    const QColor separatorColour = ScreenGeometryUtils::parseColor(
        themeString(properties, "top-bottom-separator-line-color", "cecece"), QColor(0xce, 0xce, 0xce));
    // The layout methods read this pen's width back as penWidth, so a thicker line here also moves
    // text, icons and stars.
    separator = QPen(QBrush(separatorColour), 2, Qt::DotLine);

    // The whole star scaled into its square: an icon of that size would
    // crop an element drawn larger.
    auto star = [&](const char *element) {
        // With starSize 20, an element drawn 40 by 30 becomes 20 by 15. A null pixmap is handed on
        // unscaled, and paintClip skips it.
        const QPixmap drawn = tool->renderElement(svg, QString::fromLatin1(element));
        return drawn.isNull() ? drawn
                              : drawn.scaled(starSize, starSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    filledStar = star("icon_rated_star_filled");
    emptyStar = star("icon_rated_star_empty");
    loadFocusColors();
}

QColor ClipItemDelegate::parseColor(const QString &text) { return ScreenGeometryUtils::parseRgbaColor(text); }

void ClipItemDelegate::loadFocusColors()
{
    // The arrays here run in parallel: index i names the same stop in each, and in stops. The
    // default positions appear twice, as text for a missing key and as numbers for theme text that
    // doesn't parse.
    static const char *positionKeys[3] = {"clip-focus-background-color1-start", "clip-focus-background-color2-start",
                                          "clip-focus-background-color3-start"};
    static const char *positionDefaults[3] = {"0.0", "0.6", "1.0"};
    static const double fallbackPositions[3] = {0.0, 0.6, 1.0};
    static const char *colourKeys[3] = {"clip-focus-background-color1", "clip-focus-background-color2",
                                        "clip-focus-background-color3"};
    static const char *colourDefaults[3] = {"rgba(76,138,165,255)", "rgba(10, 20, 30, 50)", "rgba(10, 20, 30, 50)"};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double position = themeString(properties, positionKeys[i], positionDefaults[i]).toDouble(&ok);
        // Gradient positions have to lie between 0 and 1: "1.5" becomes 1.0, while "abc" for the
        // second stop gives 0.6.
        stops[i].position = ok ? qBound(0.0, position, 1.0) : fallbackPositions[i];
        stops[i].colour = parseColor(themeString(properties, colourKeys[i], colourDefaults[i]));
    }
}

// Order matters, since later layers cover earlier ones: the focus gradient goes over the playing
// colour, and the contents over both. Pen and font changes made by the helpers end with the
// restore.
void ClipItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    const int penWidth = separator.width();
    painter->save();
    // Two pen widths at the bottom stay unfilled for the separator: a 60 high row with a pen of 2
    // is filled for 56, and the line is drawn at 58.
    const QRectF filled(r.x(), r.y(), fullWidth(r), fullHeight(r) - 2 * penWidth);
    if (index.data(ROLE_PLAYING).toBool())
        painter->fillRect(filled, playing);
    if (option.state & QStyle::State_Selected) {
        QLinearGradient gradient(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.top()));
        // A stop whose colour is invalid is left out, and the gradient runs between the remaining
        // ones.
        for (const FocusStop &stop : stops)
            if (stop.colour.isValid())
                gradient.setColorAt(stop.position, stop.colour);
        painter->fillRect(filled, gradient);
    }
    const QRect inner = r.adjusted(margin, margin, -margin, -margin);
    // An index that carries both flags shows the tap notice.
    if (index.data(ROLE_TAP_FOR_MORE).toBool())
        paintTapInfo(painter, inner);
    else if (index.data(ROLE_NO_MORE).toBool())
        paintNoMoreInfo(painter, inner);
    else
        paintClip(painter, r, index);

    painter->setPen(separator);
    const int lineY = r.bottom() + 1 - penWidth;
    painter->drawLine(r.left(), lineY, fullWidth(r), lineY);
    painter->restore();
}

// left and top give the corner of the text's box, not its baseline as in the plain drawText calls
// of paintClip. The box is exactly as large as the text measures, so callers do their own centring
// with the same font. The pen is the caller's; the font stays set on the painter afterwards.
void ClipItemDelegate::drawCentredText(QPainter *painter, const QFont &font, int left, int top, const QString &text)
{
    const QFontMetrics fm(font);
    painter->setFont(font);
    painter->drawText(QRect(left, top, fm.horizontalAdvance(text), fm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                      text);
}

// Mode 0 centres the icon alone; the other modes centre icon, spacer and text as one block. With
// an inner height of 90, spacer 10, icon 40 and text 20, the block starts (90 - 10 - 40 - 20) / 2
// = 10 below the inner top, before the shift for the separator.
void ClipItemDelegate::paintTapInfo(QPainter *painter, const QRect &inner) const
{
    const QString text = tr("clip.tap.info");
    const QFontMetrics fm(descriptionFont);
    const int penWidth = separator.width();
    const int x = inner.left() + (fullWidth(inner) - downloadIcon.width()) / 2;
    int y = displayMode != 0
                ? inner.top() + (fullHeight(inner) - spacer - downloadIcon.height() - fm.height()) / 2
                : inner.top() + (fullHeight(inner) - downloadIcon.height()) / 2;
    // Half of the two pen widths that paint leaves unfilled, so the block is centred on the filled
    // part of the row.
    y -= penWidth;
    if (!downloadIcon.isNull())
        painter->drawPixmap(x, y, downloadIcon);
    if (displayMode == 0)
        return;
    painter->setPen(fontColour);
    drawCentredText(painter, descriptionFont, inner.left() + (fullWidth(inner) - fm.horizontalAdvance(text)) / 2,
                    y + downloadIcon.height() + spacer, text);
}

// Looks the same in every displayMode and is centred on the inner rect itself, without the shift
// of the tap notice.
void ClipItemDelegate::paintNoMoreInfo(QPainter *painter, const QRect &inner) const
{
    const QString text = tr("clip.nomore.info");
    const QFontMetrics fm(descriptionFont);
    painter->setPen(fontColour);
    drawCentredText(painter, descriptionFont, inner.left() + (fullWidth(inner) - fm.horizontalAdvance(text)) / 2,
                    inner.top() + (fullHeight(inner) - fm.height()) / 2, text);
}

// x and width describe the text column and change on the way: mode 0 takes the recommendation icon
// off the width, mode 2 fits both to the preview. Title, stars and duration are placed from them
// afterwards, so those steps have to come first.
void ClipItemDelegate::paintClip(QPainter *painter, const QRect &r, const QModelIndex &index) const
{
    const int penWidth = separator.width();
    const int leftX = r.left() + margin;
    const QPixmap logo = index.data(ROLE_LOGO).value<QPixmap>();
    if (!logo.isNull())
        painter->drawPixmap(leftX, r.top() + margin, logo);
    // A missing logo still takes up the theme's icon size, which keeps the text and the row number
    // in place.
    const int logoWidth = logo.isNull() ? iconWidth : logo.width();
    const int logoHeight = logo.isNull() ? iconHeight : logo.height();

    // In a 400 wide row at 0 with logo 32, margin 5 and spacer 10, the column starts at 47 and is
    // 348 wide. It ends at 395, one margin short of the edge.
    int x = r.left() + logoWidth + margin + spacer;
    int width = fullWidth(r) - 2 * margin - spacer - logoWidth;
    // A 100 high row with a pen of 2 and a border of 2 leaves 92, starting at 4.
    const int available = fullHeight(r) - 2 * (penWidth + topBorderMargin);
    const int top = r.top() + penWidth + topBorderMargin;

    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics descriptionMetrics(descriptionFont);
    painter->setFont(nameFont);
    painter->setPen(fontColour);

    const int recommendations = index.data(ROLE_RECOMMENDATIONS).toInt();
    const QString number = QString::number(index.data(ROLE_ROW_NUMBER).toInt());
    const QString count = recommendations > 0 ? QString::number(recommendations) : QString();
    // Needed even without recommendations, because the row number drawn at the end takes its place
    // from here.
    const LogoColumn column = logoColumn(r, QSize(logoWidth, logoHeight), count, number);
    if (recommendations > 0) {
        QRect icon = column.icon;
        QRect countBox = column.count;
        if (displayMode != 1 && displayMode != 2) {
            // Mode 0: at the row's right end.
            icon = QRect(QPoint(r.right() + 1 - recommendIcon.width(),
                                r.top() + (fullHeight(r) - recommendIcon.height() - nameMetrics.height()) / 2),
                         recommendIcon.size());
            const QSize text(nameMetrics.horizontalAdvance(count), nameMetrics.height());
            countBox = QRect(QPoint(icon.left() + (icon.width() - text.width()) / 2, icon.bottom() + 1), text);
            // With the 400 wide row and a 30 wide icon, the icon starts at 370 and the text now
            // ends at 365.
            width -= recommendIcon.width();
        }
        // logoColumn leaves a rect empty when a low row has no room for it, and that part is then
        // not drawn.
        if (!recommendIcon.isNull() && !icon.isEmpty())
            painter->drawPixmap(icon.topLeft(), recommendIcon);
        if (!countBox.isEmpty())
            drawCentredText(painter, nameFont, countBox.left(), countBox.top(), count);
    }

    if (displayMode == 2) {
        const QPixmap preview = index.data(ROLE_PREVIEW).value<QPixmap>();
        if (preview.isNull()) {
            // Sent on each paint while the preview is missing, so the same id can arrive
            // repeatedly. The size is the room the preview would have in this row.
            emit const_cast<ClipItemDelegate *>(this)->signal_downloadLogo(index.data(ROLE_ID).toInt(),
                                                                            QSize(width, available));
        } else {
            // A 300 wide preview in a column of 348 gives an inset of 24, so the bars, title,
            // stars and duration line up with the picture's edges.
            const int inset = (width - preview.width()) / 2;
            x += inset;
            width -= 2 * inset;
            painter->drawPixmap(x, top, preview);
            painter->fillRect(QRect(x, top, width, barHeight), barBrush);
            painter->fillRect(QRect(x, top + available - barHeight, width, barHeight), barBrush);
        }
        if (!playIcon.isNull())
            painter->drawPixmap(x + (width - playIcon.width()) / 2, top + (available - playIcon.height()) / 2,
                                playIcon);
    }

    painter->setFont(nameFont);
    // The plain drawText calls take a baseline. With a border of 2, a name height of 24 and a
    // description height of 20, the title sits on 26 and the uploader on 46.
    const int titleBaseline = r.top() + topBorderMargin + nameMetrics.height();
    painter->drawText(x, titleBaseline,
                      nameMetrics.elidedText(index.data(ROLE_TITLE).toString(), Qt::ElideRight, width));

    if (displayMode == 0 || displayMode == 1) {
        painter->setFont(descriptionFont);
        const int uploaderBaseline = titleBaseline + descriptionMetrics.height();
        painter->drawText(x, uploaderBaseline,
                          descriptionMetrics.elidedText(index.data(ROLE_UPLOADER).toString(), Qt::ElideRight, width));
        // The description stops above the star bar.
        const int descriptionTop = uploaderBaseline + topBorderMargin;
        // On a low row the height passed here can be negative; linesThatFit then returns no lines.
        if (displayMode == 1)
            drawDescription(painter, index.data(ROLE_DESCRIPTION).toString(), x, descriptionTop, width,
                            top + available - barHeight - topBorderMargin - descriptionTop);
    }

    const int barTop = top + available - barHeight;
    const int stars = index.data(ROLE_STARS).toInt();
    // A value of 3 gives three filled and two empty stars; above 5 all are filled, below 1 all are
    // empty.
    for (int i = 0; i < 5; ++i) {
        const QPixmap &star = i < stars ? filledStar : emptyStar;
        if (!star.isNull())
            painter->drawPixmap(x + i * starSize, barTop + (barHeight - starSize) / 2, star);
    }

    // Seconds as "1h 2min": a bare count of seconds means little on screen.
    const QString duration =
        const_cast<ClipItemDelegate *>(this)->durationText(static_cast<int>(index.data(ROLE_DURATION).toUInt()));
    const int durationWidth = descriptionMetrics.horizontalAdvance(duration);
    painter->setPen(fontColour);
    drawCentredText(painter, descriptionFont, x + width - durationWidth,
                    barTop + (barHeight - descriptionMetrics.height()) / 2, duration);

    drawCentredText(painter, indicatorFont, column.number.left(), column.number.top(), number);
}

// The number is placed first, at the bottom of the row, and the count gets what remains between it
// and the logo. If that is too little, count and icon go side by side, then the count stands
// alone, then both rects stay empty.
ClipItemDelegate::LogoColumn ClipItemDelegate::logoColumn(const QRect &row, const QSize &logo, const QString &count,
                                                          const QString &number) const
{
    const int penWidth = separator.width();
    const int leftX = row.left() + margin;
    const QFontMetrics indicatorMetrics(indicatorFont);
    const QFontMetrics nameMetrics(nameFont);
    LogoColumn column;
    const int numberWidth = indicatorMetrics.horizontalAdvance(number);
    column.number = QRect(leftX + (logo.width() - numberWidth) / 2,
                          row.top() + fullHeight(row) - topBorderMargin - indicatorMetrics.height() + penWidth,
                          numberWidth, indicatorMetrics.height());
    const QSize icon = recommendIcon.isNull() ? QSize(0, 0) : recommendIcon.size();
    const QSize text(nameMetrics.horizontalAdvance(count), nameMetrics.height());
    const int logoBottom = row.top() + margin + logo.height();
    int top = row.top() + logo.height() + topBorderMargin + spacer;
    const int room = column.number.top() - topBorderMargin;
    // Take logo height 32, margin 5, border 2, spacer 10, pen 2, icon height 24 and both text
    // heights 20. A 120 high row has room down to 98, and the stack from 44 to 88 fits.
    if (top + icon.height() + text.height() <= room) {
        column.icon = QRect(QPoint(leftX + (logo.width() - icon.width()) / 2, top), icon);
        column.count = QRect(QPoint(leftX + (logo.width() - text.width()) / 2, top + icon.height()), text);
        return column;
    }
    // A low row: the count beside its icon between the logo and the number;
    // lower still, the count alone, or nothing rather than over the number.
    const int gap = topBorderMargin;
    int height = qMax(icon.height(), text.height());
    QSize shownIcon = icon;
    // With the same sizes a 90 high row has 68 - 37 = 31 left, enough for the pair at 24. An 80
    // high row has 21, so the icon is dropped and the count, 20 high, still fits.
    if (room - logoBottom < height) {
        shownIcon = QSize(0, 0);
        height = text.height();
    }
    if (room - logoBottom < height)
        return column;
    // Keeps the usual distance to the logo while there is room, then moves up, but not into the
    // logo: in the 80 high row 44 becomes 38.
    top = qMax(logoBottom, qMin(top, room - height));
    const int left = leftX + (logo.width() - shownIcon.width() - gap - text.width()) / 2;
    if (!shownIcon.isEmpty())
        column.icon = QRect(QPoint(left, top + (height - shownIcon.height()) / 2), shownIcon);
    column.count = QRect(QPoint(left + shownIcon.width() + gap, top + (height - text.height()) / 2), text);
    return column;
}

// The first line needs the font's height and each further one its line spacing: height 64 with a
// font height of 20 and spacing 22 gives 1 + 44 / 22 = 3 lines. No room or no text gives an empty
// list.
QStringList ClipItemDelegate::linesThatFit(const QString &text, const QFont &font, int width, int height)
{
    const QFontMetrics metrics(font);
    const int most =
        height >= metrics.height() ? 1 + (height - metrics.height()) / qMax(1, metrics.lineSpacing()) : 0;
    QStringList lines;
    if (most < 1 || width < 1 || text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // A long word without a break is split rather than running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before textLength is read, since it decides how much text the
        // line takes.
        line.setLineWidth(width);
        // The last line that fits takes all the remaining text, so the ellipsis appears only when
        // that is too wide. simplified turns line breaks into spaces to keep it on one line.
        if (lines.size() == most - 1) {
            lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void ClipItemDelegate::drawDescription(QPainter *painter, const QString &text, int x, int y, int width,
                                       int height) const
{
    const QFontMetrics metrics(descriptionFont);
    painter->setFont(descriptionFont);
    // The ascent puts the top of the first line at y. The steps of lineSpacing match the count
    // made in linesThatFit.
    int baseline = y + metrics.ascent();
    for (const QString &line : linesThatFit(text, descriptionFont, width, height)) {
        painter->drawText(x, baseline, line);
        baseline += metrics.lineSpacing();
    }
}
