#pragma once

#include "orvanetv/media_list_group.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QStringList>

class MediaListGroup;
class Properties;

// The column heads of the recordings table: each the title of the list
// shown in that column, translated when it is one of the catalogue's
// period names ("recordings.playlist.today" ...), with a line under it.
class RecViewHeaderSection : public QHeaderView
{
    Q_OBJECT

public:
    RecViewHeaderSection(Properties *properties, MediaListGroup *group);
    ~RecViewHeaderSection() override;

    // Null allowed; a group re-reads the look.
    void setGroup(MediaListGroup *group);
    MediaListGroup *group() const { return m_group; }

    // The text a head shows for a list title.
    QString label(const QString &title) const;
    static const QStringList &listKeys();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    void readTheme();

    Properties *m_properties;
    QPointer<MediaListGroup> m_group;
    QStringList m_translations;
    QFont m_font;
    QColor m_colour;
    QColor m_lineColour;
    int m_lineWidth = 1;
    int m_leftMargin = 5;
    int m_topMargin = 2;
    int m_rightMargin = 5;
    int m_bottomMargin = 2;
};
