/*
 * Wraps, elides and paints item text inside a box, formats durations and holds a display mode that
 * cycles through three values. Painting goes from drawElidedText through drawWrapped, which asks
 * wrappedLines for the strings and then lays out and draws them one by one. Each non-empty line
 * drawn this way is also handed, with its rectangle, to a callback shared by the whole process, if
 * one is set.
 */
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
    // setMode stores its argument unchecked, so a value outside 0 to 2 goes to 0 here, just as 2
    // does.
    if (displayMode == 0)
        displayMode = 1;
    else if (displayMode == 1)
        displayMode = 2;
    else
        displayMode = 0;
}

// Shows at most two units and leaves out a smaller one that is zero: 3725 gives "1h 2min", 3600
// gives "1h" and 90 gives "1min 30sec". Negative input counts as zero and reads "0sec".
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

namespace {

PlaylistDelegate::TextReporter &textReporter()
{
    // Built on first use, so setting a reporter during static initialisation doesn't depend on the
    // order of source files.
    static PlaylistDelegate::TextReporter reporter;
    return reporter;
}

} // namespace

void PlaylistDelegate::setTextReporter(TextReporter reporter) { textReporter() = std::move(reporter); }

void PlaylistDelegate::reportText(QPainter *painter, const QRectF &drawn, const QString &text)
{
    if (textReporter() && !text.isEmpty())
        textReporter()(painter, drawn, text);
}

void PlaylistDelegate::drawElidedText(QPainter *painter, const QRectF &rect, const QString &text, QFont font)
{
    drawWrapped(painter, rect.topLeft(), static_cast<int>(rect.width()), static_cast<int>(rect.height()), text, font,
                false);
}

QStringList PlaylistDelegate::wrappedLines(const QString &text, const QFont &font, int width, int heightLimit,
                                           bool wrapAnywhere)
{
    const QFontMetrics fm(font);
    QTextLayout layout(text, font);
    if (wrapAnywhere) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
    }
    QStringList lines;
    int lastStart = 0;
    qreal bottom = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        bottom += fm.leading() + line.height();
        // The first line shows even in a lower box; the caller's clip cuts it.
        if (!lines.isEmpty() && bottom > heightLimit) {
            lines.last() = fm.elidedText(text.mid(lastStart), Qt::ElideRight, width);
            break;
        }
        lastStart = line.textStart();
        lines << text.mid(lastStart, line.textLength());
    }
    layout.endLayout();
    return lines;
}

void PlaylistDelegate::drawWrapped(QPainter *painter, const QPointF &origin, int width, int heightLimit,
                                   const QString &text, const QFont &font, bool wrapAnywhere) const
{
    const QFontMetrics fm(font);
    qreal y = origin.y();
    for (const QString &lineText : wrappedLines(text, font, width, heightLimit, wrapAnywhere)) {
        // One line each, laid out as the wrap measured it.
        QTextLayout layout(lineText, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, fm.leading()));
        layout.endLayout();
        layout.draw(painter, QPointF(origin.x(), y));
        reportText(painter, QRectF(origin.x(), y + fm.leading(), line.naturalTextWidth(), line.height()), lineText);
        // The same step as in wrappedLines, so the painted lines end where the height limit was
        // checked.
        y += fm.leading() + line.height();
    }
}
