#pragma once

#include "orvanetv/playlist_delegate.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class Properties;

// Paints one cell of the programme guide from the data roles the guide
// view writes into its item: start time, title with the find text
// highlighted, state icon and strip, description, later-day date, the
// focus, selection and find backgrounds, grid lines and the three-hour
// block markers. A programme that parental control blocks shows a
// parental-control text and a lock instead of title and description.
class ESGProgramItemDelegate : public PlaylistDelegate
{
    Q_OBJECT

public:
    enum Role {
        RoleId = 32,
        RoleTitle = 33,
        RoleDescription = 34,
        RoleOnAir = 36,
        RoleStartTime = 37,
        RoleLocked = 38,
        RoleStateFlags = 39,
        RoleSelected = 40,
        RoleFocused = 41,
        RoleParentalRating = 43,
        RoleBlockStart = 44,
        RoleBlockEnd = 45,
        RoleCellTime = 46,
        RoleFirstVisibleColumn = 47,
        RoleLastVisibleColumn = 48,
        RoleFutureDate = 49,
        RoleFindText = 53,
        RoleFindHit = 54,
        // The cell continues a programme that began in an earlier block.
        RoleContinued = 55
    };
    // The start-time column at scale 1; it grows with the scale and with
    // the time font.
    static constexpr int kTimeColumnWidth = 55;

    ESGProgramItemDelegate(QObject *parent, Properties *properties);
    ~ESGProgramItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The icon of the highest state flag set; empty for none.
    static QString stateIconId(int flags);
    // The title of a blocked programme, with its rating when it has one.
    QString lockedTitle(int rating) const;
    // Holds a continued programme's mark and start time in the time font.
    int timeColumnWidth() const { return timeColumn; }

private:
    struct Areas;
    void readTheme();
    void paintLocked(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintBackgrounds(QPainter *painter, const QRect &area, const QModelIndex &index) const;
    void paintTitle(QPainter *painter, const QRect &area, const QString &title, const QString &find,
                    const QColor &colour) const;
    void drawHighlightedText(QPainter *painter, const QRect &area, const QString &text, const QFont &font,
                             const QColor &colour, const QString &find) const;
    QRect markerArea(const QStyleOptionViewItem &option) const;
    void paintBlockMarkers(QPainter *painter, const QRect &rect, const QModelIndex &index) const;
    void paintGridLines(QPainter *painter, const QRect &rect, const QModelIndex &index) const;
    QColor titleColour(const QModelIndex &index) const;
    QPixmap stateIcon(int flags) const;

    Properties *properties;
    QString iconsFile;
    int leftMargin = 5;
    int topMargin = 2;
    int rightMargin = 5;
    int bottomMargin = 2;
    int spacing = 2;
    int indicatorHeight = 8;
    int timeColumn = kTimeColumnWidth;
    QColor hiliteColour;
    QColor selectedColour;
    QColor preselectedColour;
    QColor verticalLineColour;
    QColor horizontalLineColour;
    QColor blockLineColour;
    int horizontalLineWidth = 1;
    int verticalLineWidth = 1;
    int blockLineWidth = 2;
    QFont nameFont;
    QColor nameColour;
    QFont timeFont;
    QColor timeColour;
    QFont descriptionFont;
    QColor descriptionColour;
    QFont futureDateFont;
    QColor futureDateColour;
    QFont bubbleFont;
    QColor bubbleColour;
    int bubbleWidth = 64;
    int bubbleHeight = 18;
    int arrowWidth = 20;
    int arrowHalfHeight = 10;
    bool linesToEmptyCells = true;
};
