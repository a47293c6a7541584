// Gallery entries of the tab widget, the progress and level indicators, the
// clock and the view bar.
#include "gallery_registry.h"
#include "gallery_stage.h"

#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clock_widget.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/tab_graphics_widget.h"
#include "orvanetv/view.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/view_bar_view.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sizes are in pixels so that the text does not depend on the screen's DPI. They must be above
// zero: Qt warns about others, and a warning fails an entry under --check.
QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A themed surface for the widgets under test. It paints just its background and border lines;
// what stands on it are child items that paint themselves.
class Panel : public View
{
public:
    explicit Panel(QGraphicsWidget *parent = nullptr)
        : View(QStringLiteral("GalleryPanel"), parent)
    {
        loadTheme();
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        paintBackground(painter);
        paintBorderLines(painter);
    }
};

// Returns a new scene that the gallery deletes, together with the items added to it. The black
// brush fills whatever the background picture leaves uncovered.
QGraphicsScene *darkScene(QSize screen)
{
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    scene->setBackgroundBrush(Qt::black);
    auto *picture = new BackGroundGraphicsWidget;
    scene->addItem(picture);
    picture->showBackground();
    return scene;
}

// The position is in the parent's coordinates, so a caption moves and scales with its panel. The
// item is returned so that a caller can change it, as indicatorShot does with the font.
QGraphicsTextItem *caption(QGraphicsItem *parent, const QString &text, QPointF pos)
{
    auto *item = new QGraphicsTextItem(text, parent);
    item->setFont(pixelFont(18));
    item->setDefaultTextColor(QColor(160, 180, 200));
    item->setPos(pos);
    return item;
}

QWidget *tabPage(const QString &heading, const QString &body)
{
    auto *page = new QWidget;
    // Lets the panel behind the page show through instead of a filled widget background.
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(heading);
    title->setFont(pixelFont(28, true));
    auto *text = new QLabel(body);
    text->setWordWrap(true);
    text->setFont(pixelFont(20));
    layout->addWidget(title);
    layout->addWidget(text);
    // Takes up the spare height, so that both labels stay at the top of a tall page.
    layout->addStretch();
    return page;
}

GalleryShot tabShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = darkScene(screen);
    auto *panel = new Panel;
    shot.scene->addItem(panel);
    // Leaves 60 pixels on each side: at 1280x720 the panel is 1160x600 and the tabs inside it,
    // with 20 pixels more, are 1120x560.
    panel->setGeometry(60, 60, screen.width() - 120, screen.height() - 120);
    // The properties and pages live as long as the scene's items.
    auto *properties = Properties::fromData("int:tab-title-width:200\nint:tab-title-height:52\n"
                                            "string:tab-title-font:DejaVu Sans,22,0,0;\n");
    // The scene deletes its items before its child objects, so the tab widget can use the
    // properties until its own end.
    properties->setParent(shot.scene);
    auto *tabs = new TabGraphicsWidget(properties, panel);
    auto *corner = new QPushButton(QStringLiteral("Add source"));
    corner->setFont(pixelFont(18));
    tabs->setCornerWidget(corner);
    tabs->addTab(QStringLiteral("Videos"), tabPage("Videos", "Clips from the video services you follow."));
    // Kept in a variable because setCurrentPage takes the page itself, not an index, and the page
    // must have been added by then.
    QWidget *second = tabPage("Recordings", "Programmes recorded from the broadcast services, newest first. "
                                            "Pick one to play it or see its details.");
    tabs->addTab(QStringLiteral("Recordings"), second);
    tabs->addTab(QStringLiteral("Timers"), tabPage("Timers", "Recordings still to come."));
    tabs->setGeometry(20, 20, panel->size().width() - 40, panel->size().height() - 40);
    tabs->setCurrentPage(second);
    return shot;
}

GalleryShot indicatorShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = darkScene(screen);
    // The areas size their insides by the theme's scale: the places are in
    // those units too, and the panel is then fitted to the screen.
    const qreal unit = ScreenGeometryUtils::scaleFactor();
    const auto at = [unit](qreal x, qreal y, qreal w, qreal h) { return QRectF(x * unit, y * unit, w * unit, h * unit); };
    // Rounding a small size at a small scale could give 0, which is no valid pixel size, hence the
    // lower bound of 1.
    const auto font = [unit](int pixels) { return pixelFont(qMax(1, qRound(pixels * unit))); };
    auto *panel = new Panel;
    shot.scene->addItem(panel);
    const QRectF design(60, 60, 1280 - 120, 720 - 120);
    // The panel is sized in theme units and then scaled by the rest. At 3840x2160 with a unit of 2
    // it is 2320x1200; the design scale is 3, so a scale of 3 / 2 = 1.5 shows it at 3480x1800,
    // three times the design size.
    panel->resize(design.size() * unit);
    stageOnDesignScreen(panel, design, screen);
    // Must follow stageOnDesignScreen, which sets the full design scale: this replaces that scale
    // and keeps the position.
    panel->setScale(designScale(screen) / unit);
    // Only the corner of the rectangle is used, so its width and height are 0. The caption's fixed
    // 18 pixels give way to 18 theme units.
    const auto label = [&](const char *text, qreal x, qreal y) {
        caption(panel, QString::fromUtf8(text), at(x, y, 0, 0).topLeft())->setFont(font(18));
    };

    label("Level indicators: 10, 40, 80, no signal", 40, 30);
    // A negative level stands for no signal and gets its text and font before the value is set.
    const int levels[] = {10, 40, 80, -1};
    qreal x = 40;
    for (int level : levels) {
        auto *indicator = new IndicatorArea(QStringLiteral("icon_atenna"), QStringLiteral("icons/icons.svg"), panel);
        indicator->setGeometry(at(x, 80, 200, 40));
        if (level < 0) {
            indicator->setNoSignalText(QStringLiteral("No signal"));
            indicator->logic()->noSignalButton()->setFont(font(16));
        }
        indicator->setValue(level);
        // 200 for the indicator and 40 for the gap: the four stand at 40, 280, 520 and 760, and
        // the last ends at 960 of the panel's 1160.
        x += 240;
    }

    label("Progress area: running (70 %) and starts-in badge", 40, 170);
    auto *running = new ProgressInfoArea(QStringLiteral("running"), panel);
    running->setFont(font(18), QColor(0xE6, 0xE6, 0xE6));
    running->setGeometry(at(40, 220, 420, 40));
    running->setProgress(1500, 70);
    auto *coming = new ProgressInfoArea(QStringLiteral("coming"), panel);
    coming->setFont(font(18), QColor(0xB0, 0xB8, 0xC0));
    coming->setGeometry(at(520, 220, 420, 40));
    // With -1 in place of a percentage the area shows the starts-in badge; the areas before and
    // after it are given 70 and 96.
    coming->setProgress(90061, -1);
    auto *critical = new ProgressInfoArea(QStringLiteral("critical"), panel);
    critical->setFont(font(18), QColor(0xE6, 0xE6, 0xE6));
    critical->setGeometry(at(40, 290, 420, 40));
    critical->setProgress(120, 96);

    label("Clock", 40, 380);
    auto *clock = new ClockWidget(panel);
    clock->setFont(font(30));
    clock->setTextColor(QColor(0xE6, 0xE6, 0xE6));
    clock->setGeometry(at(40, 420, 220, 70));
    return shot;
}

// The buttons appear in the order of the ids. The list must contain 22, since that button is given
// the focus.
GalleryShot viewBarShotOf(QSize screen, const QList<int> &ids)
{
    GalleryShot shot;
    shot.scene = darkScene(screen);
    auto *bar = new ViewBarView;
    shot.scene->addItem(bar);
    QList<TextIconButton *> buttons;
    for (int id : ids)
        buttons << ViewBarButtonFactory::createButton(id, bar);
    bar->setButtons(buttons);
    bar->show();
    // Focus waits for afterShow because the scene has been activated by then, offscreen through
    // the event that prepareOffscreen sends.
    shot.afterShow = [bar] { bar->setInitialFocusedButton(22); };
    return shot;
}

GalleryShot viewBarShot(QSize screen) { return viewBarShotOf(screen, {2, 22, 6, 7}); }

// Live TV's eight buttons: labels where they fit, icons alone where not.
GalleryShot liveViewBarShot(QSize screen) { return viewBarShotOf(screen, {42, 43, 2, 22, 31, 6, 16, 7}); }

} // namespace

// The macro names its static object after the source line, so each registration needs a line of
// its own. Within this file the order here is also the order in --list.
ORVANE_GALLERY_ENTRY("tab-widget", "tab widget with a corner button, second page current", tabShot);
ORVANE_GALLERY_ENTRY("indicators", "level indicators red, orange, green, no signal; progress areas; clock",
                     indicatorShot);
ORVANE_GALLERY_ENTRY("view-bar", "view bar: buttons 2, 22, 6, 7 and the clock, 22 focused", viewBarShot);
ORVANE_GALLERY_ENTRY("view-bar-live", "live TV's view bar: eight buttons and the clock, 22 focused", liveViewBarShot);
