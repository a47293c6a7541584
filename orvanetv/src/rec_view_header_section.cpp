/*
 * Draws a horizontal table header in which a section shows the title of the media list at the same
 * index in the current group. Titles that are known catalogue keys are swapped for translations
 * made once in the constructor; others appear as they come. Fonts, colours and margins are read at
 * construction and again when a group is set, so painting works from stored values. A mouse
 * release is reported through sectionClicked.
 */
#include "orvanetv/rec_view_header_section.h"

#include "orvanetv/media_list.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The titles the catalogue gives recording and timer playlists.
const char *const kListKeys[] = {
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.today"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.tomorrow"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.monday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.tuesday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.wednesday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.thursday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.friday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.saturday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.sunday"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "schedulings.playlist.all"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.weeks.this"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.weeks.one"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.weeks.two"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.weeks.three"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.weeks.four"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.weeks.five"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.january"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.february"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.march"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.april"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.may"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.june"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.july"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.august"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.september"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.october"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.november"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.month.december"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.older"),
    QT_TRANSLATE_NOOP("RecViewHeaderSection", "recordings.playlist.all"),
};

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    if (!properties)
        return QString::fromUtf8(fallback);
    return QString::fromStdString(properties->getString(key, fallback));
}

// The fallback goes through the same scaling as a theme value, so both have to be given in
// unscaled theme pixels.
int themePixels(Properties *properties, const char *key, int fallback)
{
    const int value = properties ? properties->getInt(key, fallback) : fallback;
    return static_cast<int>(ScreenGeometryUtils::scaled(value));
}

} // namespace

// The list is built on the first call and shared afterwards, so callers get a reference to one
// lasting object. It keeps the order of kListKeys, on which label() relies.
const QStringList &RecViewHeaderSection::listKeys()
{
    static const QStringList keys = [] {
        QStringList made;
        for (const char *key : kListKeys)
            made << QString::fromLatin1(key);
        return made;
    }();
    return keys;
}

RecViewHeaderSection::RecViewHeaderSection(Properties *properties, MediaListGroup *group)
    : QHeaderView(Qt::Horizontal)
    , m_properties(properties)
    , m_group(group)
{
    // Same order as listKeys(): entry n here must be the translation of key n there. The texts are
    // looked up only at this point, so a translator has to be installed before the header is
    // created.
    for (const char *key : kListKeys)
        m_translations << QCoreApplication::translate("RecViewHeaderSection", key);
    setSectionsClickable(true);
    readTheme();
}

RecViewHeaderSection::~RecViewHeaderSection() = default;

// A null group is allowed: the theme values stay as they were and paintSection draws nothing until
// a group is set again.
void RecViewHeaderSection::setGroup(MediaListGroup *group)
{
    m_group = group;
    if (group)
        readTheme();
}

void RecViewHeaderSection::readTheme()
{
    Properties *p = m_properties;
    m_font = ScreenGeometryUtils::parseFont(themeText(p, "table-title-text-font", "Arial, 20, 0, 0;"), true);
    m_colour = ScreenGeometryUtils::parseColor(themeText(p, "table-title-text-font-color", "E6E6E6"),
                                               QColor(0xE6, 0xE6, 0xE6));
    m_lineColour =
        ScreenGeometryUtils::parseColor(themeText(p, "table-title-area-horizontal-line-color", "FFFFFF"), Qt::white);
    m_lineWidth = themePixels(p, "table-title-area-horizontal-line-width", 1);
    m_leftMargin = themePixels(p, "left-margin", 5);
    m_topMargin = themePixels(p, "top-margin", 2);
    m_rightMargin = themePixels(p, "right-margin", 5);
    m_bottomMargin = themePixels(p, "bottom-margin", 2);
}

// Finds the key's position and takes the translation at the same position, so
// "recordings.playlist.tomorrow" at index 1 gives the second translation. A title that is no key,
// for which indexOf gives -1, is returned unchanged.
QString RecViewHeaderSection::label(const QString &title) const
{
    const int index = listKeys().indexOf(title);
    return index >= 0 ? m_translations.at(index) : title;
}

void RecViewHeaderSection::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    MediaList *list = m_group ? m_group->getListAt(logicalIndex) : nullptr;
    if (!list)
        return;
    // QRect's width and height already count both edges.
    const QRect text(rect.x() + m_leftMargin, rect.y() + m_topMargin, rect.width() - (m_leftMargin + m_rightMargin),
                     rect.height() - (m_topMargin + m_bottomMargin));
    // Measured with the font it is drawn in, so a long title ends in an ellipsis at the right
    // margin. A section narrower than its margins is raised to a width of 0: 8 pixels with margins
    // of 5 and 5 would give -2.
    const QString shown =
        QFontMetrics(m_font).elidedText(label(list->getTitle()), Qt::ElideRight, std::max(text.width(), 0));
    painter->save();
    painter->setFont(m_font);
    painter->setPen(m_colour);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->setPen(QPen(m_lineColour, m_lineWidth, Qt::SolidLine));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->restore();
}

// Stands in for the base class handler, which is not called, so a release emits the signal once
// from here, whichever button it was. Where no section lies, logicalIndexAt gives -1, and slots
// receive that.
void RecViewHeaderSection::mouseReleaseEvent(QMouseEvent *event)
{
    emit sectionClicked(logicalIndexAt(event->pos()));
}
