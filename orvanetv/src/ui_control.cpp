#include "orvanetv/ui_control.h"

#include "orvanetv/action.h"
#include "orvanetv/base_view.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/log.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/theme_handler.h"

#include <vimbal/version.h>

#include <QApplication>
#include <QFont>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QUuid>

UIControl::UIControl(QSettings::Scope scope, QObject *parent)
    : QObject(parent), m_scope(scope)
{
}

UIControl::~UIControl()
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    delete m_mainWindow; // owns the view
    delete m_scene;
    delete m_dictionary;
    releaseUiOptionGroups();
}

bool UIControl::init(DictionaryHandler *dictionary)
{
    m_dictionary = dictionary;
    m_mainWindow = new OrvaneMainWindow;
    connect(m_mainWindow, &OrvaneMainWindow::signal_action, this, [this](int type) {
        slot_actionReceived(new Action(this, type));
    });
    m_view = new FullScreenView(m_mainWindow);
    m_view->setWindowTitle(QStringLiteral("OrvaneTV"));
    connect(m_view, &FullScreenView::signal_keyAction, this, &UIControl::slot_actionReceived, Qt::DirectConnection);
    buildPlaceholderScreen();
    return true;
}

void UIControl::loadSettings()
{
    QSettings settings(m_scope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    const QString key = QStringLiteral("application/general/uuid");
    m_installationId = settings.value(key).toString();
    if (m_installationId.isEmpty()) {
        m_installationId = QUuid::createUuid().toString(); // braced
        settings.setValue(key, m_installationId);
        settings.sync();
    }
    ORVANE_DEBUG("installation id %s", qPrintable(m_installationId));
}

void UIControl::buildPlaceholderScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_scene = new QGraphicsScene(QRectF(0, 0, screen.width(), screen.height()));
    m_scene->setBackgroundBrush(Qt::black);

    auto *page = new BaseView;
    page->setGeometry(QRectF(0, 0, screen.width(), screen.height()));
    m_scene->addItem(page);

    const QPixmap background(ThemeHandler::instance()->themeDirectory() +
                             QStringLiteral("images/zemta_background.png"));
    if (!background.isNull()) {
        auto *picture = new QGraphicsPixmapItem(
            background.scaled(screen.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), page);
        picture->setPos(0, 0);
    }

    auto *title = new QGraphicsSimpleTextItem(QStringLiteral("Maintenance"), page);
    QFont titleFont(QStringLiteral("Liberation Sans"));
    titleFont.setPixelSize(48);
    title->setFont(titleFont);
    title->setBrush(Qt::white);
    title->setPos(60, 50);

    const qreal barHeight = 80;
    auto *bar = new QGraphicsRectItem(0, screen.height() - barHeight, screen.width(), barHeight, page);
    bar->setBrush(QColor(20, 30, 50, 220));
    bar->setPen(Qt::NoPen);

    auto *version = new QGraphicsSimpleTextItem(
        QStringLiteral("OrvaneTV — catalogue %1").arg(QString::fromStdString(Version::getVersionString())), bar);
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(20);
    version->setFont(small);
    version->setBrush(QColor(220, 220, 220));
    version->setPos(60, screen.height() - barHeight + 28);

    m_view->setScene(m_scene);
    m_view->setSceneRect(m_scene->sceneRect());
}

void UIControl::showFullScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_mainWindow->setGeometry(screen);
    m_mainWindow->showFullScreen();
    m_view->setGeometry(screen);
    m_view->showFullScreen();
    m_view->raise();
    m_view->activateWindow();
    m_mainWindow->setFocusProxy(m_view);
}

void UIControl::slot_start()
{
    showFullScreen();
    m_view->slot_handleMask(true);
}

void UIControl::slot_quit()
{
    QCoreApplication::quit();
}

void UIControl::slot_activateUrl(const QString &url)
{
    ORVANE_DEBUG("activate: %s", qPrintable(url));
    if (m_closing || !m_mainWindow)
        return;
    // Re-apply the mode: a running instance comes to the front.
    showFullScreen();
}

void UIControl::slot_actionReceived(Action *action)
{
    if (!action)
        return;
    const int type = action->type();
    delete action;
    if (m_closing)
        return;
    if (type == Action::CLOSE_ORVANE)
        closeSequence();
}

void UIControl::closeSequence()
{
    m_closing = true;
    // The view's close and destruction raise close actions; none may reach
    // a controller that is going away.
    disconnect(m_view, nullptr, this, nullptr);
    disconnect(m_mainWindow, nullptr, this, nullptr);
    m_view->close();
    m_mainWindow->hide();
    QPixmapCache::clear();
    QCoreApplication::quit();
}
