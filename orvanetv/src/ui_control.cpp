#include "orvanetv/ui_control.h"

#include "orvanetv/action.h"
#include "orvanetv/background_widget.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/log.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_controls.h"

#include <vimbal/version.h>

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QScreen>
#include <QUuid>

namespace {

const QString kInstallationId = QStringLiteral("application/general/uuid");
const QString kEulaAccepted = QStringLiteral("application/general/eula-accepted");

} // namespace

UIControl::UIControl(QSettings::Scope scope, QObject *parent)
    : QObject(parent), m_scope(scope)
{
    // A child: released, and so written out, with the controller.
    m_settings = new QSettings(scope, QCoreApplication::organizationName(), QCoreApplication::applicationName(), this);
    m_fullScreenToggleGuard.setSingleShot(true);
    m_fullScreenToggleGuard.setInterval(1000);
}

UIControl::~UIControl()
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    if (m_mainWindow) {
        disconnect(m_mainWindow, nullptr, this, nullptr);
        m_mainWindow->removeEventFilter(this);
    }
    delete m_mainWindow; // and the view with it
    m_mainWindow = nullptr;
    m_view = nullptr;
    // The controls outlive every window that shows their scenes.
    qDeleteAll(m_controls);
    delete m_dictionary;
    releaseUiOptionGroups();
}

bool UIControl::init(DictionaryHandler *dictionary)
{
    m_dictionary = dictionary;
    if (m_dictionary) {
        if (m_dictionary->availableLocales().isEmpty()) {
            ORVANE_ERROR("Could not load any translation files!");
            return false;
        }
        m_dictionary->setLanguage(m_dictionary->defaultLocale());
    }

    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    m_playbackStartDelay = general->getInt("playback_start_delay", 500);
    if (m_playbackStartDelay < 1)
        m_playbackStartDelay = 10;
    m_receiverWait = general->getInt("receiver_wait", 1000);

    m_mainWindow = new OrvaneMainWindow;
    m_mainWindow->setWindowTitle(tr("Orvane"));
    m_mainWindow->setDefaultWindowedSize(640, 480);
    connect(m_mainWindow, &OrvaneMainWindow::signal_handleAction, this, &UIControl::slot_actionReceived);
    connect(m_mainWindow, &OrvaneMainWindow::signal_saveSettings, this, &UIControl::slot_saveSettings);

    applyScreenGeometry();
    const QSize screen = ScreenGeometryUtils::screenSize();

    // The view and the key routing exist before any window maps, so that
    // no key typed during the start is lost.
    m_view = new FullScreenView(m_mainWindow);
    m_view->setWindowTitle(tr("Orvane"));
    m_mainWindow->installEventFilter(this);
    connect(m_view, &FullScreenView::signal_keyAction, this, &UIControl::slot_actionReceived, Qt::DirectConnection);

    m_backgroundWidget = new BackgroundWidget;
    m_mainWindow->setCentralWidget(m_backgroundWidget);
    m_mainWindow->setGeometry(QRect(QPoint(0, 0), screen));
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    m_mainWindow->showFullScreen();
    QCoreApplication::processEvents();

    m_view->raise();
    QCoreApplication::processEvents();
    m_view->resize(screen);
    m_view->showFullScreen();
    m_view->raise();
    m_view->move(m_mainWindow->pos());
    m_view->show();
    QCoreApplication::processEvents();
    m_mainWindow->setFocusProxy(m_view);
    QCoreApplication::processEvents();

    createControls();

    connect(this, &UIControl::signal_receiverWaitTimeout, m_maintenanceControl,
            &MaintenanceViewControl::slot_receiverWait);
    connect(m_maintenanceControl, &MaintenanceViewControl::signal_introductionFinished, this,
            &UIControl::slot_introFinished);
    for (AbstractViewControl *control : qAsConst(m_controls))
        connect(control, &AbstractViewControl::signal_handleAction, this, &UIControl::slot_actionReceived);
    if (QScreen *primary = QGuiApplication::primaryScreen())
        connect(primary, &QScreen::geometryChanged, this, [this] { slot_screenResolutionChanged(0); });

    for (AbstractViewControl *control : qAsConst(m_controls)) {
        control->init();
        QCoreApplication::processEvents();
    }
    m_controlsBuilt = true;
    return !m_closing;
}

void UIControl::createControls()
{
    m_tvControl = new TvViewControl;
    m_playbackControl = new PlaybackViewControl;
    m_guideControl = new ESGViewControl;
    m_settingsControl = new SettingsViewControl;
    m_maintenanceControl = new MaintenanceViewControl;
    m_extrasControl = new ExtrasViewControl;
    m_searchControl = new SearchViewControl;
    m_recControl = new RecViewControl;
    m_teletextControl = new TeletextViewControl;
    m_history.clear();
    m_controls = {m_tvControl,          m_playbackControl, m_guideControl,
                  m_settingsControl,    m_maintenanceControl, m_extrasControl,
                  m_searchControl,      m_recControl,      m_teletextControl};
    ThemeHandler::instance()->applyThemeConfs(m_controls);
    for (AbstractViewControl *control : qAsConst(m_controls))
        connect(control, &AbstractViewControl::signal_saveSettings, this, &UIControl::slot_saveSettings);
}

void UIControl::applyScreenGeometry()
{
    const QScreen *screen = m_mainWindow && m_mainWindow->screen() ? m_mainWindow->screen()
                                                                    : QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1280, 720);
    ScreenGeometryUtils::setScreenSize(size);
    const Properties *geometry = ThemeHandler::instance()->getProperties(QStringLiteral("screen.properties"));
    ScreenGeometryUtils::setConfiguredScreenSize(geometry->getInt("width", size.width()),
                                                 geometry->getInt("height", size.height()));
    ScreenGeometryUtils::calculateDefaultUnitWidth(geometry->getInt("margin-width", 24),
                                                   geometry->getInt("minimum-default-unit-width", 240),
                                                   geometry->getInt("spacer", 4));
}

void UIControl::loadSettings()
{
    if (m_mainWindow)
        m_mainWindow->loadSettings(m_settings);
    for (AbstractViewControl *control : qAsConst(m_controls))
        control->loadSettings(m_settings);
}

void UIControl::slot_start()
{
    if (!m_controlsBuilt || m_closing)
        return;
    m_maintenanceControl->start(m_view, false);
    m_currentControl = m_maintenanceControl;
    m_history.append(m_maintenanceControl);
    m_view->update();
    switchToFullScreenMode();
    QCoreApplication::processEvents();

    m_maintenanceControl->setVersionString(QString::fromStdString(Version::getVersionString()));
    const bool firstRun = ensureInstallationId(m_settings);
    m_eulaAccepted = m_settings->value(kEulaAccepted, false).toBool();
    m_maintenanceMode = true;
    if (!m_eulaAccepted)
        m_maintenanceControl->startIntroView(firstRun);
    m_busy = false;
    m_startFinished = true;
    if (m_closePending)
        slot_actionReceived(new Action(this, Action::CLOSE_ORVANE));
}

bool UIControl::ensureInstallationId(QSettings *settings)
{
    const QUuid stored(settings->value(kInstallationId, QString()).toString());
    if (!stored.isNull()) {
        m_installationId = stored.toString();
        return false;
    }
    m_installationId = QUuid::createUuid().toString(); // braced
    slot_saveSettings(kInstallationId, m_installationId);
    settings->sync();
    ORVANE_DEBUG("installation id %s", qPrintable(m_installationId));
    return true;
}

void UIControl::slot_saveSettings(const QString &key, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        qWarning() << orvaneLogMs() << "ms - WARNING -" << __FILE__ << ":" << __LINE__ << "-"
                             << "slot_saveSettings() - invalid value for key:" << key;
        return;
    }
    m_settings->setValue(key, value);
}

void UIControl::switchToControl(AbstractViewControl *next)
{
    if (!next)
        return;
    m_history.append(next);
    if (m_currentControl)
        m_currentControl->stop();
    m_currentControl = next;
    next->setPlaybackWidget(m_videoWidget);
    next->start(m_view, m_playing);
    m_view->activateWindow();
    if (m_view->scene())
        m_view->scene()->setFocus(Qt::ShortcutFocusReason);
    QApplication::restoreOverrideCursor();
}

void UIControl::goBack()
{
    if (m_currentControl)
        m_currentControl->stop();
    if (m_history.size() > 1)
        m_history.removeLast();
    if (m_history.isEmpty() || !m_history.last()) {
        switchToControl(m_maintenanceControl);
        return;
    }
    // Playback-dependent redirects come with playback.
    AbstractViewControl *previous = m_history.last();
    switchToControl(previous);
    if (!m_history.isEmpty())
        m_history.removeLast();
}

void UIControl::switchToWindowedMode()
{
    m_windowed = true;
    m_view->hide();
    m_mainWindow->setWindowedMode(true);
    m_mainWindow->restoreWindowedGeometry();
    m_mainWindow->show();
    m_mainWindow->raise();
}

void UIControl::switchToFullScreenMode()
{
    m_windowed = false;
    applyScreenGeometry();
    const QSize size = ScreenGeometryUtils::screenSize();
    const QScreen *screen = m_mainWindow->screen() ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint(0, 0);

    m_mainWindow->setWindowedMode(false);
    // Placed explicitly as well: without a window manager nobody else does.
    m_mainWindow->setGeometry(QRect(origin, size));
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    m_mainWindow->showFullScreen();
    QCoreApplication::processEvents();

    m_view->resize(size);
    m_view->showFullScreen();
    m_view->raise();
    m_view->move(m_mainWindow->x(), m_mainWindow->y());
    m_view->show();
    QCoreApplication::processEvents();

    for (AbstractViewControl *control : qAsConst(m_controls)) {
        control->resize(size.width(), size.height());
        QCoreApplication::processEvents();
    }
    if (m_currentControl)
        m_currentControl->start(m_view, m_playing);
}

bool UIControl::eventFilter(QObject *, QEvent *event)
{
    if (!m_view)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // Keys typed into the main window act as on the full screen.
        m_view->keyPressEvent(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::KeyRelease:
        m_view->update();
        m_view->activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
        m_view->keyReleaseEvent(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusIn:
        if (!m_windowed)
            m_view->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
    return false;
}

void UIControl::slot_quit()
{
    if (m_controlsBuilt)
        slot_actionReceived(new Action(this, Action::CLOSE_ORVANE));
    else
        QCoreApplication::quit();
}

void UIControl::slot_activateUrl(const QString &url)
{
    ORVANE_DEBUG("activating for: %s", qPrintable(url));
    if (m_closing || !m_controlsBuilt)
        return;
    // A second start brings the program to the front in its mode.
    if (m_windowed)
        switchToWindowedMode();
    else
        switchToFullScreenMode();
}

void UIControl::slot_screenResolutionChanged(int)
{
    if (m_closing || !m_controlsBuilt)
        return;
    if (!m_windowed)
        switchToFullScreenMode();
    m_mainWindow->resetWindowedGeometry();
}

bool UIControl::isActionAllowed(int type) const
{
    if (!m_windowed)
        return true;
    const bool refused = (type >= 0 && type <= 9) || type == 11 || (type >= 20 && type <= 28) ||
                         (type >= 30 && type <= 33) || type == 35;
    return !refused;
}

void UIControl::slot_actionReceived(Action *action)
{
    if (!action)
        return;
    if (m_closing) {
        delete action;
        return;
    }
    const bool allowed = m_currentControl && m_currentControl->hasAllowActionChecker()
                             ? m_currentControl->allowAction(action, m_windowed)
                             : isActionAllowed(action->type());
    if (!allowed || m_busy) {
        // A close asked for while the start is still running is kept for
        // its end rather than lost.
        if (allowed && m_busy && !m_startFinished && action->type() == Action::CLOSE_ORVANE)
            m_closePending = true;
        delete action;
        return;
    }
    if (m_currentControl)
        m_currentControl->handleAction(action);
    dispatch(action);
    delete action;
}

void UIControl::dispatch(Action *action)
{
    switch (action->type()) {
    case Action::CLOSE_VIEW:
        goBack();
        break;
    case Action::CLOSE_ORVANE:
        closeRequest();
        break;
    case Action::WINDOWED_MODE:
        m_busy = true;
        switchToWindowedMode();
        m_busy = false;
        break;
    case Action::FULLSCREEN_MODE:
        m_busy = true;
        switchToFullScreenMode();
        m_busy = false;
        break;
    case Action::TOGGLE_FULLSCREEN:
        toggleFullScreen();
        break;
    default:
        break;
    }
}

void UIControl::toggleFullScreen()
{
    if (m_fullScreenToggleGuard.isActive())
        return;
    const bool playbackScreen = m_currentControl == static_cast<AbstractViewControl *>(m_tvControl) ||
                                m_currentControl == static_cast<AbstractViewControl *>(m_playbackControl) ||
                                m_currentControl == static_cast<AbstractViewControl *>(m_teletextControl);
    if (playbackScreen) {
        m_busy = true;
        if (m_windowed)
            switchToFullScreenMode();
        else
            switchToWindowedMode();
        m_busy = false;
    }
    m_fullScreenToggleGuard.start();
}

void UIControl::closeRequest()
{
    if (m_closing)
        return;
    m_closing = true;
    if (!m_controlsBuilt)
        return;
    m_settings->sync();
    ORVANE_DEBUG("CLOSE_ORVANE");
    closeApplication();
}

void UIControl::closeApplication()
{
    QCoreApplication::sendPostedEvents();
    for (AbstractViewControl *control :
         {static_cast<AbstractViewControl *>(m_teletextControl), static_cast<AbstractViewControl *>(m_tvControl),
          static_cast<AbstractViewControl *>(m_playbackControl), static_cast<AbstractViewControl *>(m_guideControl),
          static_cast<AbstractViewControl *>(m_searchControl), static_cast<AbstractViewControl *>(m_recControl)}) {
        control->stop();
        control->reset(false);
    }
    // Closing the view and the window raises close actions; none may reach
    // a controller that is going away.
    disconnect(m_view, nullptr, this, nullptr);
    disconnect(m_mainWindow, &OrvaneMainWindow::signal_handleAction, this, &UIControl::slot_actionReceived);
    m_view->close();
    m_mainWindow->close();
    // Geometry written by the window's close reaches the file now.
    m_settings->sync();
    SvgTool::instance()->clearCaches();
    QPixmapCache::clear();
    QFontDatabase::removeAllApplicationFonts();
    QCoreApplication::quit();
}
