// Gallery entries of the widget toolkit.
#include "gallery_registry.h"
#include "gallery_stage.h"

#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/progress_wheel.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Puts toolkit widgets on a themed panel or on the background picture, one function per shot.
// Static parts are built at once; animation, progress and focus wait for the after-show step.
// Panels come in two kinds: the button panel follows the real screen, while wheels and texts are
// laid out in fixed coordinates for a 1280 by 720 design and then staged for the screen at hand.
// The list shot drives its scroller by hand, calling the event filter and timer slot directly.
QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A view that paints the theme's look and its border lines.
class PanelView : public View
{
public:
    explicit PanelView(QGraphicsWidget *parent = nullptr)
        : View(QStringLiteral("GalleryPanel"), parent)
    {
        // Loaded during construction, so the look is ready before the first paint.
        loadTheme();
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // The background goes first; painted second, it could cover the border lines.
        paintBackground(painter);
        paintBorderLines(painter);
    }
};

// The second argument is an optional result: callers that need the picture later pass an address,
// the others leave it null.
QGraphicsScene *sceneOnBackground(QSize screen, BackGroundGraphicsWidget **background = nullptr)
{
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    // Fills whatever the background picture leaves uncovered.
    scene->setBackgroundBrush(Qt::black);
    auto *picture = new BackGroundGraphicsWidget;
    scene->addItem(picture);
    picture->showBackground();
    if (background)
        *background = picture;
    return scene;
}

GalleryShot backgroundShot(QSize screen)
{
    BackGroundGraphicsWidget *background = nullptr;
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen, &background);
    // The background item belongs to the scene in the shot, so the plain pointer holds for as long
    // as that scene does.
    shot.afterShow = [background] { background->showBusyWheel(); };
    return shot;
}

GalleryShot scanningShot(QSize screen)
{
    BackGroundGraphicsWidget *background = nullptr;
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen, &background);
    shot.afterShow = [background] {
        // The scanning picture is chosen first, then the wheel is brought up, then it gets its
        // value.
        background->showScanningBackground();
        background->showProgressWheel();
        background->setProgress(60);
    };
    return shot;
}

GalleryShot barShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    auto *bar = new GraphicsWidgetBar;
    shot.scene->addItem(bar);
    // Filled in when the loop reaches id 6. The after-show step uses it without a check, so 6 has
    // to stay among the ids.
    QGraphicsWidget *focused = nullptr;
    const int ids[] = {2, 22, 6, 7, 13};
    for (int id : ids) {
        TextIconButton *button = ViewBarButtonFactory::createButton(id, bar);
        bar->addWidget(button, Qt::AlignCenter);
        if (id == 6)
            focused = button;
        // The tests run after the button is added, so the extras follow it. The bar ends up as 2,
        // 22, separator, 6, spacer, 7, separator, 13.
        if (id == 22)
            bar->addSeparator();
        if (id == 6)
            bar->addSpacer();
        if (id == 7)
            bar->addSeparator();
    }
    bar->setPos(0, 0);
    shot.afterShow = [bar, focused] {
        // The bar is told which widget has the focus, and the button itself is then given it; the
        // two calls address different objects.
        bar->setFocusedWidget(focused);
        static_cast<ButtonBase *>(focused)->setButtonFocus(Qt::OtherFocusReason);
    };
    return shot;
}

GalleryShot buttonsShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    auto *panel = new PanelView;
    shot.scene->addItem(panel);
    // Leaves 20 on each side, hence 40 off the width and height.
    panel->setGeometry(20, 20, screen.width() - 40, screen.height() - 40);
    // Row by row at the buttons' own sizes, which follow the screen's scale.
    const qreal gap = ScreenGeometryUtils::scaled(8);
    // The right limit for a button's edge, one gap inside the panel.
    const qreal right = panel->size().width() - gap;
    QPointF at(gap, gap);
    qreal rowHeight = 0;
    for (int id = 1; id <= 43; ++id) {
        if (id == 40) // no row: the factory's fallback
            continue;
        TextIconButton *button = ViewBarButtonFactory::createButton(id, panel);
        const QSizeF size = button->size();
        // Starts a new row when the button would cross the limit, but not when it is the first in
        // its row: a button wider than the panel stays there instead of leaving an empty row. The
        // comma ties both assignments to the condition. With a gap of 8 and a row 60 high, y goes
        // from 8 to 76.
        if (at.x() > gap && at.x() + size.width() > right)
            at = QPointF(gap, at.y() + rowHeight + gap), rowHeight = 0;
        button->setPos(at);
        at.rx() += size.width() + gap;
        // A row is as high as its tallest button, so the next one clears them all.
        rowHeight = qMax(rowHeight, size.height());
    }
    return shot;
}

GalleryShot wheelsShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    auto *panel = new PanelView;
    shot.scene->addItem(panel);
    // Centred on the design screen: the corner is at 220, 240. The children below are placed
    // relative to the panel, not to this rectangle's corner.
    const QRectF design(1280 / 2 - 420, 720 / 2 - 120, 840, 240);
    panel->resize(design.size());
    stageOnDesignScreen(panel, design, screen);
    const int values[] = {0, 25, 50, 75, 100};
    // Wheels 100 wide every 130 leave gaps of 30: they stand at 40, 170, 300, 430 and 560. The
    // busy wheel takes the next place, 690, and ends at 790, inside the panel's 840.
    int x = 40;
    for (int value : values) {
        auto *wheel = new ProgressWheel(QStringLiteral("icon_progresswheel"), 13, QStringLiteral("icons/icons.svg"),
                                        QSize(100, 100), panel);
        wheel->setPos(x, 70);
        wheel->setValue(value);
        x += 130;
    }
    auto *busy = new BusyWheel(QStringLiteral("icon_endless_progresswheel"), 13, QStringLiteral("icons/icons.svg"),
                               QSize(100, 100), panel);
    busy->setPos(x, 70);
    // Unlike the wheels with a value, this one has to be started, which is left until the scene is
    // shown.
    shot.afterShow = [busy] { busy->start(); };
    return shot;
}

GalleryShot textShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    auto *panel = new PanelView;
    shot.scene->addItem(panel);
    // Centred across the design screen, from 240 to 1040, and 80 from the top.
    const QRectF design(1280 / 2 - 400, 80, 800, 520);
    panel->resize(design.size());
    stageOnDesignScreen(panel, design, screen);
    auto *title = new TitleGraphicsWidget(panel);
    title->setFont(pixelFont(32, true));
    title->setTextColor(QColor(230, 236, 242));
    title->setText(QStringLiteral("Programme guide"));
    title->setGeometry(0, 30, 800, 60);
    auto *area = new TextArea(panel);
    area->setFontAndColor(pixelFont(20), QColor(200, 210, 220));
    area->setPos(40, 110);
    // The width counts here, since the text wraps at it; the height of 10 is a mere starting value
    // for an area that fits itself to its text.
    area->resize(720, 10);
    area->setText(QStringLiteral("<b>TextArea</b>: rich text that sizes the area to itself, "
                                 "wrapping at the width it is given."));
    auto *plain = new UITextArea(panel);
    plain->setFontAndColor(pixelFont(20), QColor(160, 200, 240));
    plain->setGeometry(40, 220, 720, 60);
    plain->setText(QStringLiteral("UITextArea: plain text in the cell of its grid layout"));
    plain->setAlignment(Qt::AlignCenter);
    auto *input = new TextInputWidget(panel);
    input->setFont(pixelFont(22));
    input->setGeometry(40, 320, 720, 48);
    input->lineEdit()->setText(QStringLiteral("Find: news"));
    return shot;
}

// A list styled by the factory, flicked upwards and caught while coasting.
class CoastingList : public QWidget
{
public:
    CoastingList()
    {
        setObjectName(QStringLiteral("GalleryCoastingList"));
        setAutoFillBackground(true);
        // A copy of the current palette is changed and set back, so colours not named here stay as
        // they were. Window is for this widget, Base and Text for the list.
        QPalette dark = palette();
        dark.setColor(QPalette::Window, QColor(13, 27, 42));
        dark.setColor(QPalette::Base, QColor(19, 43, 68));
        dark.setColor(QPalette::Text, QColor(230, 236, 242));
        setPalette(dark);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(60, 40, 60, 40);
        title = new TitleWidget;
        title->setFont(pixelFont(28));
        title->textColor = QColor(230, 236, 242);
        title->setText(QStringLiteral("Recordings"));
        title->setMinimumHeight(60);
        layout->addWidget(title);
        list = new QListWidget;
        list->setFont(pixelFont(24));
        // 300 rows leave plenty of room to scroll. The channel runs from 1 to 9: row 8 has 9 and
        // row 9 starts again at 1.
        for (int i = 1; i <= 300; ++i)
            list->addItem(QStringLiteral("%1. Evening news, recorded on channel %2").arg(i).arg(1 + i % 9));
        auto *properties = ThemeHandler::instance()->getProperties(QStringLiteral("recordings.properties"));
        // flick() looks for a scroller among the list's children, and nothing else in this
        // constructor asks for one, so this call must stay.
        ExtrWidgetFactory::setLookAndFeel(list, properties);
        // Lifts any width limit left by the styling, and with the size policy below lets the list
        // fill the layout. Both must come after the styling, which could otherwise replace them.
        list->setMaximumWidth(QWIDGETSIZE_MAX);
        list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(list);
    }
    // Plays a whole drag without the event loop: events go straight to the scroller's filter and
    // the timer slot is called by hand, so the number of steps doesn't depend on how fast the
    // machine is.
    void flick()
    {
        title->setBusy(true);
        auto *scroller = list->findChild<KineticScroller *>();
        // Without a scroller the list stays where it is, though the title already shows as busy.
        if (!scroller)
            return;
        // The local position stays at 10, 10 throughout, so the drag is visible in the global
        // position alone. For a move the changed button is none while the left one is still held,
        // as Qt reports it.
        auto send = [this, scroller](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), global, button, held, Qt::NoModifier);
            scroller->eventFilter(list->viewport(), &event);
        };
        send(QEvent::MouseButtonPress, QPointF(400, 900), Qt::LeftButton, Qt::LeftButton);
        scroller->slot_timeout();
        // Three moves of 60 upwards, to 840, 780 and 720, each followed by one timer step so that
        // the scroller can see the movement between them.
        for (int i = 1; i <= 3; ++i) {
            send(QEvent::MouseMove, QPointF(400, 900 - 60 * i), Qt::NoButton, Qt::LeftButton);
            scroller->slot_timeout();
        }
        // Released where the last move ended, so the release adds no distance of its own.
        send(QEvent::MouseButtonRelease, QPointF(400, 720), Qt::LeftButton, Qt::NoButton);
        for (int i = 0; i < 15; ++i)
            scroller->slot_timeout();
    }
    // Set in the constructor and used by flick(); the layout makes this widget the parent of both,
    // so they are not deleted by hand.
    TitleWidget *title;
    QListWidget *list;
};

// The screen size is ignored: the widget is returned without a size of its own set here.
GalleryShot listShot(QSize)
{
    auto *widget = new CoastingList;
    GalleryShot shot;
    shot.widget = widget;
    shot.afterShow = [widget] { widget->flick(); };
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("background", "background picture with logo and busy wheel", backgroundShot);
ORVANE_GALLERY_ENTRY("background-scanning", "scanning background with the progress wheel at 60", scanningShot);
ORVANE_GALLERY_ENTRY("widget-bar", "widget bar: buttons 2, 22, 6, 7, 13, separators, spacer, 6 focused", barShot);
ORVANE_GALLERY_ENTRY("buttons", "every view-bar button id on a themed view", buttonsShot);
ORVANE_GALLERY_ENTRY("wheels", "progress wheels at 0, 25, 50, 75, 100 and a busy wheel", wheelsShot);
ORVANE_GALLERY_ENTRY("text-widgets", "title, text areas and a text input on a themed view", textShot);
ORVANE_GALLERY_ENTRY("kinetic-list", "factory-styled list with a title, caught mid-coast", listShot);
