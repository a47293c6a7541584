#pragma once

#include "orvanetv/playlist_delegate.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class Properties;

// Paints one recording or timer cell of the recordings table from the data
// roles the view writes into each item. Mode 1 (description) adds the
// service, description, date and time line under the title; mode 0 (list)
// paints logo, title, a line of service, date and start, highlight and grid.
class RecViewItemDelegate : public PlaylistDelegate
{
    Q_OBJECT

public:
    enum Role {
        RoleId = 32,
        RoleTitle = 33,
        RoleDescription = 34,
        RoleDuration = 35,
        RoleHilite = 36,
        RoleStartTime = 37,
        RoleBlocked = 38,
        RoleSelected = 40,
        RoleCurrent = 41,
        RoleNoLeftLine = 47,
        RoleNoRightLine = 48,
        RoleDate = 49,
        RoleEndTime = 50,
        RoleSchedulings = 51,
        RoleActiveRecording = 52,
        RoleService = 53,
        RoleLogo = 61
    };

    // Width of the logo column at the left of every cell.
    static constexpr int kLogoColumnWidth = 55;
    static constexpr int kLogoSize = 32;

    explicit RecViewItemDelegate(Properties *properties, QObject *parent = nullptr);
    ~RecViewItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void loadTheme(int argument) override;

    // The line under a timer's description: "start - end (duration)", or
    // "start-end" when parental control hides it; a recording shows
    // "start (duration)".
    QString timeLineText(const QModelIndex &index, bool locked) const;
    // The list mode's line under the title: service, date and start.
    QString serviceLineText(const QModelIndex &index) const;

    bool drawsHorizontalLineToEmptyCell() const { return m_lineToEmptyCell; }
    // The running recording's and the parental lock's icons, as drawn.
    const QPixmap &recordIcon() const { return m_recordIcon; }
    const QPixmap &lockIcon() const { return m_lockIcon; }
    int logoSize() const { return m_logoSize; }

private:
    void readTheme();
    void paintEntry(QPainter *painter, const QRect &content, const QModelIndex &index) const;
    void paintLocked(QPainter *painter, const QRect &content, const QModelIndex &index) const;
    QPixmap icon(const QString &element) const;
    void paintGrid(QPainter *painter, const QRect &cell, const QModelIndex &index) const;
    void paintLogo(QPainter *painter, const QRect &content, const QModelIndex &index) const;
    // Draw a text and report where it went (see setTextReporter).
    void drawTextIn(QPainter *painter, const QRect &rect, int flags, const QString &text) const;
    void drawTextAt(QPainter *painter, const QPoint &baseline, const QString &text) const;
    QRect titleRect(const QRect &content) const;
    QRect descriptionRect(const QRect &content) const;
    QRect timeLineRect(const QRect &content) const;
    QRect serviceRect(const QRect &content) const;
    void paintService(QPainter *painter, const QRect &content, const QModelIndex &index) const;
    int logoX(const QRect &content) const;
    int titlePixels() const;
    int belowTitle(const QRect &content) const;

    Properties *m_properties;
    QString m_iconsFile;
    QPixmap m_recordIcon;
    QPixmap m_lockIcon;
    int m_leftInset = 5;
    int m_rightInset = 5;
    int m_bottomInset = 2;
    int m_spacing = 2;
    int m_indicatorHeight = 8;
    int m_descriptionSpan = 94;
    int m_timeLineOffset = 10;
    int m_logoColumnWidth = kLogoColumnWidth;
    int m_logoSize = kLogoSize;
    QColor m_hiliteColour;
    QColor m_selectedColour;
    QColor m_verticalLineColour;
    QColor m_horizontalLineColour;
    int m_horizontalLineWidth = 2;
    int m_verticalLineWidth = 2;
    QFont m_titleFont;
    QColor m_titleColour;
    QFont m_timeFont;
    QColor m_timeColour;
    QFont m_descriptionFont;
    QColor m_descriptionColour;
    QFont m_dateFont;
    QColor m_dateColour;
    bool m_lineToEmptyCell = true;
};
