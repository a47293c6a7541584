#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class QPainter;

// Base of the row painters of clips, recordings and guide cells: a display
// mode the owning view switches, and two text helpers. Paints nothing itself.
class PlaylistDelegate : public QStyledItemDelegate
{
public:
    explicit PlaylistDelegate(QObject *parent = nullptr);
    ~PlaylistDelegate() override;

    // Wrapped text whose last line that still fits is cut with an ellipsis.
    virtual void drawElidedText(QPainter *painter, const QRectF &rect, const QString &text, QFont font);
    virtual int mode();
    virtual void setMode(int mode);
    // 0 -> 1 -> 2 -> 0; any other mode becomes 0.
    virtual void toggleMode();
    // "1h 2min", "2min 5sec", "0sec"; hours do not wrap at a day.
    virtual QString durationText(int seconds);
    virtual void loadTheme(int argument);

    // A hook for layout checks: told of each text a delegate draws and the
    // rectangle it covers in the painter's coordinates. None by default.
    using TextReporter = std::function<void(QPainter *painter, const QRectF &drawn, const QString &text)>;
    static void setTextReporter(TextReporter reporter);

protected:
    static void reportText(QPainter *painter, const QRectF &drawn, const QString &text);
    // The wrap-and-elide layout shared with the description painter: the
    // lines that fit heightLimit whole (the first one always), the last one
    // drawn ending in an ellipsis when text remains.
    static QStringList wrappedLines(const QString &text, const QFont &font, int width, int heightLimit,
                                    bool wrapAnywhere);
    void drawWrapped(QPainter *painter, const QPointF &origin, int width, int heightLimit, const QString &text,
                     const QFont &font, bool wrapAnywhere) const;

    int displayMode = 1;
};
