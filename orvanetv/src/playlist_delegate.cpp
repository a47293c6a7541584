#include "orvanetv/playlist_delegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

PlaylistDelegate::PlaylistDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

PlaylistDelegate::~PlaylistDelegate() = default;

int PlaylistDelegate::mode() { return displayMode; }

void PlaylistDelegate::setMode(int mode) { displayMode = mode; }

void PlaylistDelegate::toggleMode()
{
    if (displayMode == 0)
        displayMode = 1;
    else if (displayMode == 1)
        displayMode = 2;
    else
        displayMode = 0;
}

QString PlaylistDelegate::durationText(int seconds)
{
    const int total = seconds < 0 ? 0 : seconds;
    const int h = total / 3600;
    const int m = (total % 3600) / 60;
    const int s = total % 60;
    if (h > 0)
        return m > 0 ? QStringLiteral("%1h %2min").arg(h).arg(m) : QStringLiteral("%1h").arg(h);
    if (m > 0)
        return s > 0 ? QStringLiteral("%1min %2sec").arg(m).arg(s) : QStringLiteral("%1min").arg(m);
    return QStringLiteral("%1sec").arg(s);
}

void PlaylistDelegate::loadTheme(int) {}

void PlaylistDelegate::drawElidedText(QPainter *painter, const QRectF &rect, const QString &text, QFont font)
{
    drawWrapped(painter, rect.topLeft(), static_cast<int>(rect.width()), static_cast<int>(rect.height()), text, font,
                false);
}

void PlaylistDelegate::drawWrapped(QPainter *painter, const QPointF &origin, int width, int heightLimit,
                                   const QString &text, const QFont &font, bool wrapAnywhere) const
{
    const QFontMetrics fm(font);
    const int leading = fm.leading();
    qreal y = 0;
    QString rest;

    QTextLayout layout(text, font);
    if (wrapAnywhere) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
    }
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (heightLimit - fm.height() <= y) {
            const int next = line.textStart() + line.textLength();
            rest = fm.elidedText(text.mid(next), Qt::ElideRight, width);
            break;
        }
    }
    layout.endLayout();

    QTextLayout restLayout(rest, font);
    restLayout.beginLayout();
    QTextLine restLine = restLayout.createLine();
    if (restLine.isValid()) {
        restLine.setLineWidth(width);
        restLine.setPosition(QPointF(0, leading));
    }
    restLayout.endLayout();

    layout.draw(painter, origin);
    restLayout.draw(painter, QPointF(origin.x(), origin.y() + static_cast<int>(layout.boundingRect().height())));
}
