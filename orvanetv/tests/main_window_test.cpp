/*
 * Checks how the main window keeps its windowed position, size and on-top choice through
 * full-screen switches, restarts and closing. The fixture plays the controller: settings the
 * window signals are written to an ini store with their keys listed in order, and actions are
 * listed by type and deleted, not carried out. Because make() loads the store and ends in full
 * screen, a test must put stored values in place before calling it. A restart is played by
 * dropping the window and calling make() again on the same store.
 */
#include "orvanetv/action.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>

#include <memory>

namespace {

const QString kX = "main-window/windowed-mode/x";
const QString kY = "main-window/windowed-mode/y";
const QString kW = "main-window/windowed-mode/w";
const QString kH = "main-window/windowed-mode/h";
const QString kOnTop = "main-window/windowed-mode/always-on-top";

// The window with a store wired as the controller wires it.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Must run before a window exists, since setPath() only affects QSettings objects created
        // later.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file("config"));
        QCoreApplication::setOrganizationName("Org");
        QCoreApplication::setApplicationName("Window");
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
        store = std::make_unique<QSettings>(folder.file("store.ini"), QSettings::IniFormat);
        screen = QGuiApplication::primaryScreen()->geometry();
    }
    void TearDown() override
    {
        // The window goes while everything its lambdas touch is alive. The lists saved and actions
        // are declared after it, so member destruction alone would take them first.
        window.reset();
        ThemeHandler::destroyAll();
    }
    void make()
    {
        window = std::make_unique<OrvaneMainWindow>();
        // Connected before loadSettings(), so a save sent during loading would be recorded too.
        QObject::connect(window.get(), &OrvaneMainWindow::signal_saveSettings, [this](QString key, QVariant value) {
            saved << key;
            store->setValue(key, value);
        });
        QObject::connect(window.get(), &OrvaneMainWindow::signal_handleAction, [this](Action *action) {
            actions << action->type();
            EXPECT_EQ(action->origin(), window.get());
            // The receiver owns the action, so its type and origin are read before this.
            delete action;
        });
        window->loadSettings(store.get());
        goFullScreen();
    }
    void goFullScreen()
    {
        // The mode changes while the window still has its windowed geometry; after setGeometry()
        // only the screen's size would be left to save.
        window->setWindowedMode(false);
        window->setGeometry(screen);
        window->showFullScreen();
    }
    void goWindowed()
    {
        window->setWindowedMode(true);
        window->restoreWindowedGeometry();
    }

    // Members die in reverse order, so the store is gone before the folder that holds its file.
    orvane_test::ScratchFolder folder;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<OrvaneMainWindow> window;
    QRect screen;
    QStringList saved;
    QList<int> actions;
};

} // namespace

TEST_F(MainWindowTest, FreshSettingsGiveTheDefaultWindowAtTheOrigin)
{
    make();
    EXPECT_EQ(window->objectName(), "OrvaneMainWindow");
    EXPECT_EQ(window->minimumSize(), QSize(160, 120));
    EXPECT_TRUE(saved.isEmpty()) << "a window that was never windowed has no geometry to keep";
    goWindowed();
    EXPECT_TRUE(window->isWindowedMode());
    EXPECT_EQ(window->size(), QSize(640, 480));
    EXPECT_EQ(window->pos(), QPoint(0, 0));
}

TEST_F(MainWindowTest, StoredSizesAsLargeAsTheScreenAreRefused)
{
    // One bad dimension discards both: on an 800x600 screen, a stored 800x100 gives 640x480, not
    // 640x100.
    const QList<QSize> stored = {screen.size(), QSize(screen.width(), 100), QSize(100, screen.height()),
                                 QSize(-1, 300)};
    for (const QSize &size : stored) {
        store->setValue(kW, size.width());
        store->setValue(kH, size.height());
        make();
        goWindowed();
        EXPECT_EQ(window->size(), QSize(640, 480)) << size.width() << "x" << size.height();
        // Dropped here because make() builds the new window before its assignment frees an old
        // one.
        window.reset();
    }
}

TEST_F(MainWindowTest, WindowedGeometrySurvivesAFullScreenRoundTrip)
{
    make();
    goWindowed();
    // Scaled to the 800x600 offscreen screen.
    window->move(100, 50);
    window->resize(600, 400);
    goFullScreen();
    // The exact list also shows that make(), goWindowed(), move() and resize() saved nothing; the
    // four keys come once, on leaving windowed mode.
    EXPECT_EQ(saved, (QStringList{kX, kY, kW, kH}));
    EXPECT_EQ(store->value(kX).toInt(), 100);
    EXPECT_EQ(store->value(kW).toInt(), 600);
    goWindowed();
    EXPECT_EQ(window->pos(), QPoint(100, 50));
    EXPECT_EQ(window->size(), QSize(600, 400));

    // A restart reads the position from the store.
    window.reset();
    saved.clear();
    make();
    // Checked while still in full screen, so the value comes from loading and not from a move.
    EXPECT_EQ(window->rememberedPosition(), QPoint(100, 50));
    goWindowed();
    EXPECT_EQ(window->pos(), QPoint(100, 50));
    EXPECT_EQ(window->size(), QSize(600, 400));
}

TEST_F(MainWindowTest, PositionsOffTheScreenOrOnItsEdgeGoToTheOrigin)
{
    // A position must lie strictly inside the screen, and one bad coordinate resets both: (0, 10)
    // becomes (0, 0).
    for (const QPoint &p : {QPoint(-20, 10), QPoint(5000, 10), QPoint(0, 10), QPoint(10, 0)}) {
        store->setValue(kX, p.x());
        store->setValue(kY, p.y());
        make();
        goWindowed();
        EXPECT_EQ(window->pos(), QPoint(0, 0)) << p.x() << "," << p.y();
        EXPECT_EQ(window->rememberedPosition(), QPoint(0, 0));
        window.reset();
    }
}

TEST_F(MainWindowTest, TinySizesAreNeverStored)
{
    make();
    goWindowed();
    window->resize(20, 10);
    goFullScreen();
    // A missing key would read as 0, so this also fails if nothing was written.
    EXPECT_GE(store->value(kW).toInt(), 160);
    EXPECT_GE(store->value(kH).toInt(), 120);
}

TEST_F(MainWindowTest, DoubleClickAndMaximiseReturnToFullScreenOnlyWhenWindowed)
{
    make();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &click);
    EXPECT_TRUE(actions.isEmpty());

    goWindowed();
    QCoreApplication::sendEvent(window.get(), &click);
    EXPECT_EQ(actions, QList<int>{Action::FULLSCREEN_MODE});

    // The fixture did not act on the first request, so the window is still in windowed mode here.
    actions.clear();
    window->showMaximized();
    EXPECT_EQ(actions, QList<int>{Action::FULLSCREEN_MODE});
}

TEST_F(MainWindowTest, ClosingFullScreenWritesNoGeometry)
{
    make();
    window->close();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(actions, QList<int>{Action::CLOSE_ORVANE});
}

TEST_F(MainWindowTest, ClosingWindowedWritesTheGeometryFirst)
{
    make();
    goWindowed();
    window->move(30, 40);
    window->close();
    EXPECT_EQ(saved, (QStringList{kX, kY, kW, kH}));
    EXPECT_EQ(store->value(kY).toInt(), 40);
    EXPECT_EQ(actions, QList<int>{Action::CLOSE_ORVANE});
}

TEST_F(MainWindowTest, AlwaysOnTopIsStoredAtOnceAndComesBack)
{
    make();
    window->setAlwaysOnTop(true);
    EXPECT_EQ(saved, QStringList{kOnTop});
    EXPECT_TRUE(store->value(kOnTop).toBool());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Full screen drops the window flag but not the choice, which the next window loads from the
    // store and applies once windowed.
    goFullScreen();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);

    window.reset();
    make();
    EXPECT_TRUE(window->isAlwaysOnTop());
    goWindowed();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainWindowTest, ScreenChangeResetsTheWindowedGeometry)
{
    make();
    goWindowed();
    window->move(100, 50);
    window->resize(600, 400);
    // Leaves only the keys written by the reset itself, which must both move the window and save
    // the result.
    saved.clear();
    window->resetWindowedGeometry();
    EXPECT_EQ(saved, (QStringList{kX, kY, kW, kH}));
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_EQ(window->size(), QSize(640, 480));
    EXPECT_EQ(store->value(kW).toInt(), 640);
}

TEST_F(MainWindowTest, NullSettingsAreRefused)
{
    make();
    // Created after make(), so only messages from the refused call are counted.
    orvane_test::MessageCapture capture;
    window->loadSettings(nullptr);
    EXPECT_EQ(window->settingsStore(), store.get());
    ASSERT_EQ(capture.errors.size(), 1);
    EXPECT_TRUE(capture.errors.at(0).endsWith("invalid settings"));
}

TEST_F(MainWindowTest, ItsOwnStoreIsItsChild)
{
    // Built without make(), so no outside store replaces the one the window creates; as its child,
    // that store is deleted with it.
    OrvaneMainWindow fresh;
    ASSERT_NE(fresh.settingsStore(), nullptr);
    EXPECT_EQ(fresh.settingsStore()->parent(), &fresh);
}
