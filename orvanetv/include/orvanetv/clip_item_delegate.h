#pragma once

#include "orvanetv/playlist_delegate.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPixmap>
#include <QSize>

class Properties;

// Paints one clip row of a playlist: logo, recommendation count, title,
// uploader, description or preview, stars, duration and row number; or the
// tap-for-more and no-more rows that close a list. Reads item roles 32-63.
class ClipItemDelegate : public PlaylistDelegate
{
    Q_OBJECT

public:
    enum Role {
        ROLE_ID = Qt::UserRole + 0,
        ROLE_TITLE = Qt::UserRole + 1,
        ROLE_DESCRIPTION = Qt::UserRole + 2,
        ROLE_DURATION = Qt::UserRole + 3,
        ROLE_PLAYING = Qt::UserRole + 4,
        ROLE_STARS = Qt::UserRole + 23,
        ROLE_PREVIEW = Qt::UserRole + 24,
        ROLE_PLAYLIST_ID = Qt::UserRole + 25,
        ROLE_UPLOADER = Qt::UserRole + 26,
        ROLE_ROW_NUMBER = Qt::UserRole + 27,
        ROLE_RECOMMENDATIONS = Qt::UserRole + 28,
        ROLE_LOGO = Qt::UserRole + 29,
        ROLE_TAP_FOR_MORE = Qt::UserRole + 30,
        ROLE_NO_MORE = Qt::UserRole + 31
    };

    explicit ClipItemDelegate(Properties *properties);
    ~ClipItemDelegate() override;

    void loadTheme(int argument) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "rgba(r,g,b,a)"; missing components are 0, a missing alpha 255; a text
    // without a readable component gives an invalid colour.
    static QColor parseColor(const QString &text);

    struct FocusStop
    {
        double position;
        QColor colour;
    };
    const FocusStop *focusStops() const { return stops; }
    QPen separatorPen() const { return separator; }
    QBrush playingBrush() const { return playing; }
    int starHeight() const { return starSize; }

    // Where the recommendation count (with its icon) and the row number go
    // under a clip's logo in the list modes 1 and 2: stacked when the row
    // has the room, side by side otherwise, never over the number.
    struct LogoColumn
    {
        QRect icon;
        QRect count;
        QRect number;
    };
    LogoColumn logoColumn(const QRect &row, const QSize &logo, const QString &count, const QString &number) const;
    // The lines of `text` wrapped at `width` that fit `height`, the last
    // one elided; none when not even one fits.
    static QStringList linesThatFit(const QString &text, const QFont &font, int width, int height);

signals:
    void signal_downloadLogo(int clipId, QSize size);

private:
    void loadFocusColors();
    void paintTapInfo(QPainter *painter, const QRect &inner) const;
    void paintNoMoreInfo(QPainter *painter, const QRect &inner) const;
    void paintClip(QPainter *painter, const QRect &row, const QModelIndex &index) const;
    void drawDescription(QPainter *painter, const QString &text, int x, int y, int width, int height) const;
    // The text centred in a box of its own width and the font height.
    static void drawCentredText(QPainter *painter, const QFont &font, int left, int top, const QString &text);

    Properties *properties;
    QPixmap playIcon;
    QPixmap recommendIcon;
    QPixmap downloadIcon;
    int iconWidth = 32;
    int iconHeight = 32;
    QBrush barBrush{QColor(0, 0, 0, 120)};
    QBrush playing{Qt::yellow};
    int margin = 5;
    int topBorderMargin = 2;
    int spacer = 10;
    QFont nameFont;
    QFont descriptionFont;
    QFont indicatorFont;
    QColor fontColour{Qt::red};
    QPixmap filledStar;
    QPixmap emptyStar;
    int starSize = 20;
    int barHeight = 24;
    QPen separator{QBrush(Qt::white), 2};
    FocusStop stops[3] = {{0.0, QColor()}, {0.6, QColor()}, {1.0, QColor()}};
};
