#include "layout_check.h"

#include "orvanetv/orvane_style.h"
#include "orvanetv/playlist_delegate.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>

namespace {

struct Shown
{
    QRectF rect;       // on the screen
    QString text;      // empty for a picture
    const void *owner; // the item or widget that draws it
    QString ownerName;
    int part = 0; // a cell's text in an item view: its own, in a shared owner
};

// Two texts are checked against each other unless one widget or item draws
// both as one piece; the texts of an item view's cells are pieces apart.
bool apart(const Shown &a, const Shown &b)
{
    if (a.owner != b.owner)
        return true;
    const bool samePaint = a.rect == b.rect && a.text == b.text;
    return a.part && b.part && a.part != b.part && !samePaint;
}

QString nameOf(const QObject *object)
{
    if (!object)
        return QStringLiteral("?");
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                          : object->objectName();
}

// The part of a picture that is not transparent (icons carry empty margins).
QRect opaqueBounds(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 32)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QString describe(const QRectF &r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Notes the widget being painted: the style's text and picture calls do not
// say whose they are.
class PaintWatcher : public QObject
{
public:
    QPointer<QWidget> current;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            current = static_cast<QWidget *>(watched);
        return false;
    }
};

class RecordingStyle : public OrvaneStyle
{
public:
    bool recording = false;
    QSize screen;
    mutable QList<Shown> texts;
    mutable QList<Shown> pictures;
    PaintWatcher watcher;

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        OrvaneStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        if (!recording || text.trimmed().isEmpty() || qobject_cast<const QLabel *>(watcher.current.data()))
            return; // labels' texts are measured from the label itself
        const QRect drawnText = painter->fontMetrics().boundingRect(rect, flags, text);
        note(texts, painter, drawnText, text);
    }

    void drawItemPixmap(QPainter *painter, const QRect &rect, int alignment, const QPixmap &pixmap) const override
    {
        OrvaneStyle::drawItemPixmap(painter, rect, alignment, pixmap);
        if (!recording || pixmap.isNull())
            return;
        const QSize logical = pixmap.size() / pixmap.devicePixelRatio();
        const QRect aligned = alignedRect(QGuiApplication::layoutDirection(), QFlag(alignment), logical, rect);
        QRect opaque = opaqueBounds(pixmap.toImage());
        if (opaque.isEmpty())
            return;
        const qreal ratio = pixmap.devicePixelRatio();
        opaque = QRect(QPoint(int(opaque.x() / ratio), int(opaque.y() / ratio)), opaque.size() / ratio);
        note(pictures, painter, opaque.translated(aligned.topLeft()).intersected(rect),
             QString());
    }

    // The texts item views' delegates drew (see PlaylistDelegate's
    // reporter), in their viewport's coordinates: the viewport may paint
    // into a buffer of its own, so they are placed with the widget tree.
    struct CellText
    {
        QPointer<QWidget> viewport;
        QRectF rect;
        QString text;
    };
    mutable QList<CellText> cellTexts;

    void noteCellText(QPainter *painter, const QRectF &drawn, const QString &text) const
    {
        if (recording && watcher.current && !text.trimmed().isEmpty())
            cellTexts << CellText{watcher.current, painter->worldTransform().mapRect(drawn), text};
    }

private:

    void note(QList<Shown> &list, QPainter *painter, const QRect &rect, const QString &text) const
    {
        // Only what is painted on the screen's picture counts: another device
        // is a buffer (a translucent widget's, a cache) with places of its own.
        const QPaintDevice *device = painter->device();
        if (device && QSize(device->width(), device->height()) != screen)
            return;
        const QTransform toDevice = painter->deviceTransform();
        QRectF onScreen = toDevice.mapRect(QRectF(rect));
        if (QWidget *owner = watcher.current)
            onScreen &= toDevice.mapRect(QRectF(owner->rect()));
        if (painter->hasClipping())
            onScreen &= toDevice.mapRect(painter->clipBoundingRect());
        if (!onScreen.isEmpty())
            list << Shown{onScreen, text, watcher.current.data(), nameOf(watcher.current.data())};
    }
};

RecordingStyle *recorder = nullptr;

bool drawn(const QGraphicsItem *item)
{
    return item->isVisible() && item->effectiveOpacity() > 0.01;
}

// A scene rectangle cut to what the item's clipping ancestors let through.
QRectF clippedByAncestors(const QGraphicsItem *item, QRectF rect)
{
    for (const QGraphicsItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->flags() & QGraphicsItem::ItemClipsChildrenToShape)
            rect &= up->sceneBoundingRect();
    return rect;
}

// The scene rectangle of a label's text, as the label lays it out.
QRectF labelTextRect(const QLabel *label, const std::function<QRectF(QRectF)> &toScreen)
{
    const QRect inner = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                       -label->margin());
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect text = label->fontMetrics().boundingRect(inner, flags, label->text()).intersected(inner);
    return toScreen(QRectF(text));
}

bool showsPlainText(const QLabel *label)
{
    return !label->text().trimmed().isEmpty() && label->textFormat() != Qt::RichText
           && label->pixmap(Qt::ReturnByValue).isNull();
}

// A widget shown in the root, as a rectangle of the root cut by its parents
// (a child's part outside its parent is not painted).
QRectF paintedInRoot(const QWidget *child, const QWidget *root)
{
    QRectF rect(QPointF(child->mapTo(root, QPoint(0, 0))), QSizeF(child->size()));
    for (const QWidget *up = child->parentWidget(); up && up != root; up = up->parentWidget())
        rect &= QRectF(QPointF(up->mapTo(root, QPoint(0, 0))), QSizeF(up->size()));
    return rect & QRectF(root->rect());
}

struct Findings
{
    QRectF screen;
    QStringList problems;
    QList<Shown> texts;
};


void checkOnScreen(Findings &findings, const QRectF &painted, const QString &what)
{
    if (!painted.isEmpty() && !findings.screen.contains(painted))
        findings.problems << QStringLiteral("%1 at %2 leaves the screen").arg(what, describe(painted));
}

// Two rectangles sharing more than a strip of a pixel or two (font spacing).
bool overlap(const QRectF &a, const QRectF &b)
{
    const QRectF common = a & b;
    return common.width() > 2 && common.height() > 2;
}

// The shown widgets a layout places itself, through its inner layouts.
void collectLaidOut(const QLayout *layout, QList<QWidget *> &widgets)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            if (!widget->isHidden())
                widgets << widget;
        } else if (const QLayout *inner = item->layout()) {
            collectLaidOut(inner, widgets);
        }
    }
}

// Widgets one layout places never lie over each other: a layout given less
// room than its rows ask pushes one over the next.
void checkLaidOutApart(Findings &findings, const QWidget *parent, const std::function<QRectF(QRectF)> &toScreen)
{
    const QLayout *layout = parent->layout();
    if (!layout || qobject_cast<const QStackedLayout *>(layout))
        return;
    QList<QWidget *> widgets;
    collectLaidOut(layout, widgets);
    for (int i = 0; i < widgets.size(); ++i)
        for (int j = i + 1; j < widgets.size(); ++j)
            if (overlap(widgets[i]->geometry(), widgets[j]->geometry()))
                findings.problems << QStringLiteral("in %1, %2 %3 lies over %4 %5")
                                         .arg(nameOf(parent), nameOf(widgets[i]),
                                              describe(toScreen(widgets[i]->geometry())), nameOf(widgets[j]),
                                              describe(toScreen(widgets[j]->geometry())));
}

// A page wider than the scroll area that shows it, with no way to scroll
// sideways: what lies past the viewport's right edge is never seen.
void checkPageFitsSideways(Findings &findings, const QWidget *widget)
{
    const auto *area = qobject_cast<const QScrollArea *>(widget);
    if (!area || !area->widget() || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        return;
    const int page = area->widget()->width();
    const int viewport = area->viewport()->width();
    if (page > viewport + 1)
        findings.problems << QStringLiteral("in %1, the page is %2 px wide in a %3 px viewport")
                                 .arg(nameOf(area)).arg(page).arg(viewport);
}

void noteCellTexts(Findings &findings, const QWidget *viewport, const std::function<QRectF(QRectF)> &inRoot);

// Every shown widget under root lies on the screen, apart from the others of
// its layout; its labels' texts are noted.
void checkWidgetTree(Findings &findings, QWidget *root, const std::function<QRectF(QRectF)> &toScreen)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (widget != root && (!widget->isVisibleTo(root) || widget->isWindow()))
            continue;
        const QRectF painted = paintedInRoot(widget, root);
        if (painted.isEmpty())
            continue;
        checkOnScreen(findings, toScreen(painted), QStringLiteral("widget %1").arg(nameOf(widget)));
        const QPointF origin(widget->mapTo(root, QPoint(0, 0)));
        checkLaidOutApart(findings, widget, [&](QRectF r) { return toScreen(r.translated(origin)); });
        checkPageFitsSideways(findings, widget);
        if (auto *label = qobject_cast<QLabel *>(widget); label && showsPlainText(label)) {
            const QPointF offset(label->mapTo(root, QPoint(0, 0)));
            const auto inRoot = [&](QRectF r) { return toScreen(r.translated(offset) & painted); };
            findings.texts << Shown{labelTextRect(label, inRoot), label->text(), label, nameOf(label)};
        }
        noteCellTexts(findings, widget, [&](QRectF r) { return toScreen(r.translated(origin) & painted); });
    }
}

// Each text of a cell is a piece of its own: texts of one cell or of two
// cells that cross are findings.
void noteCellTexts(Findings &findings, const QWidget *viewport, const std::function<QRectF(QRectF)> &inRoot)
{
    if (!recorder)
        return;
    int part = 0;
    for (const RecordingStyle::CellText &cell : qAsConst(recorder->cellTexts)) {
        ++part;
        if (cell.viewport != viewport)
            continue;
        const QRectF onScreen = inRoot(cell.rect);
        if (!onScreen.isEmpty())
            findings.texts << Shown{onScreen, cell.text, viewport, nameOf(viewport), part};
    }
}

void checkScene(Findings &findings, QGraphicsScene *scene, QList<Shown> &pictures)
{
    for (QGraphicsItem *item : scene->items()) {
        if (!drawn(item))
            continue;
        const QRectF painted = clippedByAncestors(item, item->sceneBoundingRect());
        if (auto *rich = dynamic_cast<QGraphicsTextItem *>(item)) {
            if (!rich->toPlainText().trimmed().isEmpty())
                findings.texts << Shown{painted, rich->toPlainText(), rich, QStringLiteral("text item")};
        } else if (auto *simple = dynamic_cast<QGraphicsSimpleTextItem *>(item)) {
            if (!simple->text().trimmed().isEmpty())
                findings.texts << Shown{painted, simple->text(), simple, QStringLiteral("text item")};
        } else if (auto *picture = dynamic_cast<QGraphicsPixmapItem *>(item)) {
            const QRect opaque = opaqueBounds(picture->pixmap().toImage());
            if (!opaque.isEmpty()) {
                const QRectF local = QRectF(opaque).translated(picture->offset());
                pictures << Shown{clippedByAncestors(item, item->mapRectToScene(local)), QString(), item,
                                  QStringLiteral("picture item")};
            }
        }
        if (!item->isWidget())
            continue;
        auto *widget = static_cast<QGraphicsWidget *>(item);
        // A widget without contents of its own paints nothing (its children are checked one by one).
        if (!(item->flags() & QGraphicsItem::ItemHasNoContents))
            checkOnScreen(findings, painted, QStringLiteral("widget %1").arg(nameOf(widget)));
        auto *proxy = qobject_cast<QGraphicsProxyWidget *>(widget);
        if (proxy && proxy->widget()) {
            const auto toScreen = [proxy](QRectF r) {
                return clippedByAncestors(proxy, proxy->mapRectToScene(r) & proxy->sceneBoundingRect());
            };
            checkWidgetTree(findings, proxy->widget(), toScreen);
        }
    }
}

void checkOverlaps(Findings &findings, const QList<Shown> &pictures)
{
    const QList<Shown> &texts = findings.texts;
    for (int i = 0; i < texts.size(); ++i)
        for (int j = i + 1; j < texts.size(); ++j)
            if (apart(texts[i], texts[j]) && overlap(texts[i].rect, texts[j].rect))
                findings.problems << QStringLiteral("\"%1\" %2 overlaps \"%3\" %4")
                                         .arg(texts[i].text.left(30), describe(texts[i].rect),
                                              texts[j].text.left(30), describe(texts[j].rect));
    for (const Shown &picture : pictures)
        for (const Shown &text : texts)
            if (overlap(picture.rect, text.rect))
                findings.problems << QStringLiteral("icon of %1 %2 covers \"%3\" %4")
                                         .arg(picture.ownerName, describe(picture.rect), text.text.left(30),
                                              describe(text.rect));
}

} // namespace

void installRecordingStyle()
{
    recorder = new RecordingStyle;
    QApplication::setStyle(recorder);
    qApp->installEventFilter(&recorder->watcher);
    PlaylistDelegate::setTextReporter([](QPainter *painter, const QRectF &drawn, const QString &text) {
        recorder->noteCellText(painter, drawn, text);
    });
}

QStringList layoutProblems(QGraphicsScene *scene, QWidget *widget, QSize size, const std::function<void()> &render)
{
    Findings findings;
    findings.screen = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(-1, -1, 1, 1);
    auto *view = qobject_cast<QGraphicsView *>(widget);
    if (!scene && view)
        scene = view->scene();
    // A cached item would paint its picture, not its widgets.
    if (scene)
        for (QGraphicsItem *item : scene->items())
            item->setCacheMode(QGraphicsItem::NoCache);
    // The places are read after the rendering, which polishes and lays out
    // what was still waiting for it.
    if (recorder) {
        recorder->texts.clear();
        recorder->pictures.clear();
        recorder->cellTexts.clear();
        recorder->recording = true;
        recorder->screen = size;
        render();
        recorder->recording = false;
    }
    QList<Shown> pictures;
    if (scene)
        checkScene(findings, scene, pictures);
    if (widget && !view)
        checkWidgetTree(findings, widget, [](QRectF r) { return r; });
    if (recorder) {
        findings.texts << recorder->texts;
        pictures << recorder->pictures;
    }
    checkOverlaps(findings, pictures);
    return findings.problems;
}
