/*
 * Moves the main window between windowed and full-screen use and keeps its windowed position, size
 * and stay-on-top choice across the switch. Values are read from m_settings but written only by
 * emitting signal_saveSettings, and user requests leave as Action objects through
 * signal_handleAction. m_windowed steers the geometry code: restoreWindowedGeometry() does nothing
 * until setWindowedMode(true) has run, and leaving windowed mode captures the geometry. The
 * context menu turns a chosen channel entry back into a service by its index.
 */
#include "orvanetv/orvane_main_window.h"

#include "orvanetv/action.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/media_object.h"

#include <vimbal/av_content.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>

namespace {

const QString kX = QStringLiteral("main-window/windowed-mode/x");
const QString kY = QStringLiteral("main-window/windowed-mode/y");
const QString kW = QStringLiteral("main-window/windowed-mode/w");
const QString kH = QStringLiteral("main-window/windowed-mode/h");
const QString kOnTop = QStringLiteral("main-window/windowed-mode/always-on-top");

} // namespace

OrvaneMainWindow::OrvaneMainWindow()
    : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("OrvaneMainWindow"));
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
    // A child, so it is released with the window.
    m_settings = new QSettings(QCoreApplication::organizationName(), QCoreApplication::applicationName(), this);
    setFocusPolicy(Qt::NoFocus);
    // Makes a right click emit customContextMenuRequested, which this window handles only while
    // setWindowedMode() keeps its slot connected.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setStyleSheet(QStringLiteral("background: black"));
}

void OrvaneMainWindow::setDefaultWindowedSize(int width, int height)
{
    m_defaultWidth = width;
    m_defaultHeight = height;
}

// Keeps the pointer itself, so the settings must outlive their use here: restoreWindowedGeometry()
// reads the size from them later, while position and stay-on-top are taken now. Null changes
// nothing.
void OrvaneMainWindow::loadSettings(QSettings *settings)
{
    if (!settings) {
        ORVANE_ERROR("invalid settings");
        return;
    }
    m_alwaysOnTop = settings->value(kOnTop, false).toBool();
    m_x = settings->value(kX, 0).toInt();
    m_y = settings->value(kY, 0).toInt();
    m_settings = settings;
}

// Without a screen the result is an empty rectangle, and no stored size or position passes the
// later checks against it.
QRect OrvaneMainWindow::screenRect() const
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void OrvaneMainWindow::emitAction(int type)
{
    emit signal_handleAction(new Action(this, type));
}

void OrvaneMainWindow::saveGeometryValues(int x, int y, int width, int height)
{
    emit signal_saveSettings(kX, x);
    emit signal_saveSettings(kY, y);
    emit signal_saveSettings(kW, width);
    emit signal_saveSettings(kH, height);
}

void OrvaneMainWindow::setStaysOnTop(bool on)
{
    // Changing a window flag hides a visible window in Qt, so it has to be shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    show();
}

void OrvaneMainWindow::setWindowedMode(bool windowed)
{
    if (windowed) {
        // The context menu belongs to windowed mode only.
        if (!m_contextMenuConnection)
            m_contextMenuConnection = connect(this, &QWidget::customContextMenuRequested, this,
                                              &OrvaneMainWindow::slot_showContextMenu);
        setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
        setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
        show();
        if (m_alwaysOnTop)
            setStaysOnTop(true);
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
        // Set last: on the way in from full screen, events handled during show() still see the old
        // mode, so event() does not ask for full screen again.
        m_windowed = true;
        return;
    }
    disconnect(m_contextMenuConnection);
    m_contextMenuConnection = QMetaObject::Connection();
    if (m_alwaysOnTop)
        setStaysOnTop(false);
    if (m_windowed) {
        // Only a window that was windowed has a windowed geometry to keep.
        m_x = x();
        m_y = y();
        saveGeometryValues(m_x, m_y, qMax(width(), MINIMUM_WIDTH), qMax(height(), MINIMUM_HEIGHT));
    }
    m_windowed = false;
}

void OrvaneMainWindow::restoreWindowedGeometry()
{
    if (!m_windowed)
        return;
    // On a 1920 x 1080 screen a stored 1280 x 720 is kept, while 1920 x 800 fails on its width and
    // both values fall back to the defaults.
    int w = m_settings->value(kW, m_defaultWidth).toInt();
    int h = m_settings->value(kH, m_defaultHeight).toInt();
    const QRect screen = screenRect();
    // A stored size must be strictly smaller than the screen both ways.
    if (w < 0 || h < 0 || w >= screen.width() || h >= screen.height()) {
        w = m_defaultWidth;
        h = m_defaultHeight;
    }
    // Clears a maximised or full-screen state first, so that the resize applies to a normal
    // window.
    setWindowState(Qt::WindowActive);
    resize(w, h);
    QPoint position(m_x, m_y);
    if (!screen.contains(position))
        position = QPoint(0, 0);
    moveInsideScreen(position);
    if (m_alwaysOnTop)
        setStaysOnTop(true);
}

void OrvaneMainWindow::moveInsideScreen(const QPoint &point)
{
    // Strict test of the top-left corner alone: a point on the screen's border counts as outside
    // and sends the window to 0, 0, and the remembered position follows.
    if (screenRect().contains(point, true)) {
        move(point);
        return;
    }
    move(0, 0);
    m_x = 0;
    m_y = 0;
}

void OrvaneMainWindow::resetWindowedGeometry()
{
    if (m_windowed) {
        m_x = 0;
        m_y = 0;
        resize(m_defaultWidth, m_defaultHeight);
        move(0, 0);
    }
    saveGeometryValues(0, 0, m_defaultWidth, m_defaultHeight);
}

void OrvaneMainWindow::setAlwaysOnTop(bool on)
{
    m_alwaysOnTop = on;
    setStaysOnTop(on);
    emit signal_saveSettings(kOnTop, on);
}

bool OrvaneMainWindow::event(QEvent *event)
{
    // Maximising a windowed window means full screen here; m_windowed keeps state changes in
    // full-screen mode from asking again.
    if (event->type() == QEvent::WindowStateChange && m_windowed && isMaximized())
        emitAction(Action::FULLSCREEN_MODE);
    return QMainWindow::event(event);
}

void OrvaneMainWindow::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_windowed)
        emitAction(Action::FULLSCREEN_MODE);
}

void OrvaneMainWindow::closeEvent(QCloseEvent *event)
{
    if (m_windowed)
        saveGeometryValues(x(), y(), width(), height());
    emitAction(Action::CLOSE_ORVANE);
    event->accept();
}

void OrvaneMainWindow::slot_showContextMenu(const QPoint &position)
{
    QMenu menu;
    QAction *onTop = menu.addAction(QStringLiteral("Always on top"));
    onTop->setCheckable(true);
    onTop->setChecked(m_alwaysOnTop);
    MediaList *services = serviceList();
    addChannelEntries(&menu, services);
    QAction *chosen = menu.exec(mapToGlobal(position));
    // Entry index equals service index: picking the third channel gives 2 and plays
    // getObjectAt(2). A dismissed menu gives null and so -1. The pointers are cleared because the
    // actions die with the local menu.
    const int channel = chosen ? m_channelEntries.indexOf(chosen) : -1;
    m_channelEntries.clear();
    if (chosen == onTop) {
        setAlwaysOnTop(onTop->isChecked());
    } else if (channel >= 0 && services) {
        if (MediaObject *service = services->getObjectAt(channel)) {
            auto *action = new Action(this, Action::PLAY);
            action->setMediaObject(service);
            emit signal_handleAction(action);
        }
    }
}

MediaList *OrvaneMainWindow::serviceList() const
{
    if (!m_mediaListGroups)
        return nullptr;
    for (MediaListGroup *group : qAsConst(*m_mediaListGroups))
        if (group && group->getObjectType() == MediaObject::TYPE_SERVICES_GROUP)
            return group;
    return nullptr;
}

// One entry per service in list order, named as the catalogue names it (UTF-8).
void OrvaneMainWindow::addChannelEntries(QMenu *menu, MediaList *services)
{
    if (!services)
        return;
    const int count = services->count();
    for (int i = 0; i < count; ++i) {
        MediaObject *service = services->getObjectAt(i);
        AvContent *content = service ? service->getAvContent() : nullptr;
        // A missing service or content still gets an entry, with an empty name, or later entries
        // would no longer match their list index.
        const QString name = content ? QString::fromStdString(content->getName()) : QString();
        m_channelEntries << menu->addAction(name);
    }
}
