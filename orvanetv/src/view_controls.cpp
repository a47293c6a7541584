/*
 * Puts a plain screen with a title, a detail line, a themed background and a bar into a
 * QGraphicsView. init() creates the scene and its items once and lays them out for the current
 * screen; start() then hands that scene to a view, and resize() lays it out again. Before init(),
 * calls to start(), resize() and setDetailText() do nothing, so init() has to come first.
 */
#include "orvanetv/view_controls.h"

#include "orvanetv/plugin_cfg_object.h"

#include "orvanetv/action.h"
#include "orvanetv/basic_bar.h"
#include "orvanetv/base_view.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainter>

namespace {

// The theme's background picture, stretched over the whole screen.
class PlaceholderBackground : public BaseView
{
public:
    PlaceholderBackground()
        : BaseView(QStringLiteral("PlaceholderBackground"))
    {
        const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
        // Loaded once here; if the file cannot be read the pixmap stays null and paint() leaves
        // the area black.
        m_picture.load(ThemeHandler::instance()->themeDirectory() +
                       QString::fromStdString(general->getString("background", "images/zemta_background.png")));
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF area(QPointF(0, 0), size());
        painter->fillRect(area, Qt::black);
        if (!m_picture.isNull())
            painter->drawPixmap(area, m_picture, QRectF(m_picture.rect()));
    }

private:
    QPixmap m_picture;
};

QFont textFont(int pixels, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QSize currentScreen()
{
    const QSize size = ScreenGeometryUtils::screenSize();
    // isEmpty() holds as soon as one side is zero or less, so the layout gets a usable size even
    // then.
    return size.isEmpty() ? QSize(1280, 720) : size;
}

} // namespace

PlaceholderViewControl::PlaceholderViewControl(const QString &objectName, const QString &title)
    : m_title(title)
{
    setObjectName(objectName);
}

PlaceholderViewControl::~PlaceholderViewControl()
{
    delete m_scene; // and every item on it
}

void PlaceholderViewControl::init()
{
    if (m_scene)
        return;
    m_scene = new QGraphicsScene;
    m_scene->setBackgroundBrush(Qt::black);

    m_background = new PlaceholderBackground;
    m_scene->addItem(m_background);

    m_titleItem = m_scene->addSimpleText(m_title, textFont(48, true));
    m_titleItem->setBrush(Qt::white);
    m_detailItem = m_scene->addSimpleText(QString(), textFont(22, false));
    m_detailItem->setBrush(QColor(0xD0, 0xD8, 0xE0));

    m_bar = new BasicBar;
    m_scene->addItem(m_bar);
    // A child of the bar: its position counts from the bar's corner, it moves with the bar and is
    // deleted with it.
    auto *hint = new QGraphicsSimpleTextItem(QStringLiteral("OrvaneTV"), m_bar);
    hint->setFont(textFont(24, false));
    hint->setBrush(QColor(0xE0, 0xE8, 0xF0));
    hint->setPos(40, 24);

    const QSize screen = currentScreen();
    // layOut() uses the scene and its four items unchecked, so it comes after the last of them is
    // created.
    layOut(screen.width(), screen.height());
    m_bar->show();
}

void PlaceholderViewControl::layOut(int width, int height)
{
    m_scene->setSceneRect(0, 0, width, height);
    m_background->setGeometry(0, 0, width, height);
    m_titleItem->setPos(60, 50);
    m_detailItem->setPos(60, 120);
    m_bar->setBarGeometry(width, height);
}

void PlaceholderViewControl::setDetailText(const QString &text)
{
    if (m_detailItem)
        m_detailItem->setText(text);
}

void PlaceholderViewControl::start(QGraphicsView *view, bool playing)
{
    if (!view || !m_scene)
        return;
    m_view = view;
    view->setScene(m_scene);
    view->setSceneRect(m_scene->sceneRect());
    m_bar->show();
    // The playing flag matters only to a FullScreenView; for another kind of view the cast gives
    // null and the flag is dropped.
    if (auto *fullScreen = qobject_cast<FullScreenView *>(view))
        fullScreen->slot_handleMask(playing);
}

void PlaceholderViewControl::resize(int width, int height)
{
    // Zero or negative sizes keep the last layout.
    if (m_scene && width > 0 && height > 0)
        layOut(width, height);
}
