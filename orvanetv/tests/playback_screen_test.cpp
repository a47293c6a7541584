// The video playback screen under X over the real engine and the streaming
// test plug-in: the no-clip notice, then a clip whose player window shows a
// test pattern through the masked full-screen view, with the player control
// bar over it. Whole-screen shots go to the test artifacts.
#include "gui_test_support.h"
#include "media_test_plugin_api.h"

#include "orvanetv/action.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/media_object.h"
#include "orvanetv/playback_view_control.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/player_control_bar.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/streaming_player_control.h"
#include "orvanetv/streaming_plugin_handler.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <utility>

using namespace orvane_test;

namespace {

// Clears the theme handlers once after the last test. An environment's TearDown runs after every
// fixture has finished, so no test is left that could still use a theme.
class ThemeCleanup : public ::testing::Environment
{
public:
    void TearDown() override { ThemeHandler::destroyAll(); }
};
// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of it, so it must not be deleted here.
const auto *const themeCleanup = ::testing::AddGlobalTestEnvironment(new ThemeCleanup);

// The file name of the plug-in without its suffix, used for both the source and the copy.
const QString kYouTube = QStringLiteral("streaming_youtube");
const QSize kScreen(1280, 720);
// The bars of the test pattern, left to right.
const QColor kBars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};

// Runs the event loop until the condition holds or the time is up. Events must be processed
// between checks, because timers and queued notices that could make the condition true are
// delivered on this thread.
bool waitFor(const std::function<bool()> &condition, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The window a streaming player renders into, showing colour bars.
class TestPatternWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int n = int(sizeof kBars / sizeof kBars[0]);
        // Integer division leaves gaps, so each bar is one pixel wider and the next one paints
        // over the excess. At width 320 a bar is 45 wide: the second starts at 45 and the third at
        // 91, so pixel 90 would stay bare.
        for (int i = 0; i < n; ++i)
            painter.fillRect(QRect(width() * i / n, 0, width() / n + 1, height()), kBars[i]);
    }
};

bool isBarColour(QRgb pixel)
{
    // A channel may differ by up to 11, which leaves room for small colour changes on the way to
    // the screen. Black matches no bar, since every bar has a channel at 255.
    for (const QColor &colour : kBars)
        if (qAbs(qRed(pixel) - colour.red()) < 12 && qAbs(qGreen(pixel) - colour.green()) < 12 &&
            qAbs(qBlue(pixel) - colour.blue()) < 12)
            return true;
    return false;
}

class PlaybackScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp early, but GoogleTest still calls TearDown, which must therefore
        // cope with members that were not set.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs X (run through playback_screen_test.sh)";
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(folder.file("lib"));
        QDir().mkpath(folder.file("data"));
        VariableHandler *variables = VariableHandler::instance();
        variables->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        variables->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", folder.file("data"), false);
        variables->setVariable("PEMU_SYS_VARIABLE_LIB_PATH", folder.file("lib"), false);
        ScreenGeometryUtils::setScreenSize(kScreen);

        // The plug-in is copied into the scratch folder that the library path names, so the
        // handler finds this one there.
        const QString target = folder.file("lib/" + kYouTube + ".so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MEDIA_TEST_PLUGIN_DIR "/") + kYouTube + ".so", target));
        // Loading a file that is already loaded yields the same copy, so calls through this handle
        // reach the state of the plug-in in use. It is reset and configured before the handler
        // starts.
        library = dlopen(target.toLocal8Bit().constData(), RTLD_NOW);
        ASSERT_NE(nullptr, library) << dlerror();
        call<orvane_mtp_void_fn>("orvane_mtp_reset");
        call<orvane_mtp_configure_fn>("orvane_mtp_configure", 1);
        ce = std::make_unique<CeHandler>();
        ASSERT_TRUE(ce->initialize({}));
        ASSERT_TRUE(ce->loadPlugins());
        settle();
    }
    void TearDown() override
    {
        // The order matters: the screen goes before the clip and the handler, and the library is
        // closed last, because unloading it would remove code these objects may still call.
        control.reset();
        clip.reset();
        ce.reset();
        if (library)
            dlclose(library);
    }
    // dlsym returns an untyped pointer, so F must match the real signature of the symbol; the
    // compiler cannot check it.
    template <typename F, typename... A>
    auto call(const char *symbol, A... args) -> decltype(std::declval<F>()(args...))
    {
        auto function = reinterpret_cast<F>(dlsym(library, symbol));
        EXPECT_NE(nullptr, reinterpret_cast<void *>(function)) << symbol;
        return function(args...);
    }
    // First lets the plug-in finish its work, then delivers what that work has queued for this
    // thread. The other way round would leave late events undelivered.
    void settle()
    {
        call<orvane_mtp_void_fn>("orvane_mtp_wait_idle");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QImage shot(const QString &name)
    {
        const QString artifacts = QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR);
        QDir().mkpath(artifacts);
        // Window 0 stands for the whole screen, so the shot shows how the overlapping windows
        // combine, not one widget's own drawing.
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(image.save(artifacts + "/" + name)) << name.toStdString();
        return image;
    }

    ScratchFolder folder;
    void *library = nullptr;
    std::unique_ptr<CeHandler> ce;
    std::unique_ptr<MediaObject> clip;
    std::unique_ptr<PlaybackViewControl> control;
};

TEST_F(PlaybackScreenTest, AStreamedClipPlaysUnderThePlayerControlBarUnderX)
{
    // The main window with the video surface, and the full-screen view over it.
    StreamingPlayerControl *player = ce->streamingHandler()->getPlayerControl();
    QWidget mainWindow;
    mainWindow.setWindowFlags(Qt::FramelessWindowHint);
    mainWindow.setGeometry(QRect(QPoint(0, 0), kScreen));
    mainWindow.setStyleSheet("background: black");
    // The video surface belongs to the player and is only borrowed as a child of the main window.
    auto *video = static_cast<PlaybackWidget *>(player->getVideoWidget());
    video->setParent(&mainWindow);
    video->setGeometry(mainWindow.rect());
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    FullScreenView fullScreen;
    fullScreen.setWindowFlags(Qt::FramelessWindowHint);
    fullScreen.setGeometry(QRect(QPoint(0, 0), kScreen));

    control = std::make_unique<PlaybackViewControl>();
    control->init();
    control->setMediaListGroup(ce->getRecorderGroups());
    control->configurationUpdated(*ce->getPluginConfigurations());
    control->resize(kScreen.width(), kScreen.height());
    ASSERT_TRUE(control->hasStreaming());

    // Nothing chosen yet: the notice over the background.
    control->start(&fullScreen, false);
    fullScreen.show();
    fullScreen.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fullScreen));
    // The notice is awaited by its card, and the short wait after it gives the screen time to be
    // drawn before the shot.
    ASSERT_TRUE(waitFor([&] { return control->cardControl()->cardView(1)->isVisible(); }));
    QTest::qWait(400);
    shot("playback_noclip.png");

    // The plug-in's player renders into a window of its own.
    TestPatternWindow pattern;
    // Without this attribute the widget might have no window of its own, and its window id is what
    // the plug-in is given as the player's output.
    pattern.setAttribute(Qt::WA_NativeWindow);
    pattern.resize(320, 180);
    pattern.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
    call<orvane_mtp_player_config_fn>("orvane_mtp_player_config", 1, 1000u, (long long)pattern.winId());
    auto make = reinterpret_cast<void *(*)(const char *)>(dlsym(library, "orvane_mtp_make_clip"));
    clip = std::make_unique<MediaObject>();
    clip->init(static_cast<AvContent *>(make("Test pattern")), ce->streamingHandler()->getIndex());

    // The view gets its video surface before the player starts, so the surface is known when the
    // started event arrives.
    control->setPlaybackWidget(video);
    player->play(clip.get());
    control->showPlayback(clip.get(), player->getVolume());
    // The test fires the started event by hand, and settle carries it to this thread.
    call<orvane_mtp_player_fire_fn>("orvane_mtp_player_fire", 0, MTP_STARTED);
    settle();
    ASSERT_TRUE(waitFor([&] { return control->isPlaying(); })) << "started through the player-status notifier";
    // The pattern began at 320x180, so reaching the size of the video surface shows that the
    // player's window was fitted to it.
    ASSERT_TRUE(waitFor([&] { return pattern.size() == video->size(); }));

    // The action must be consumed, hence NO_ACTION, and leave the control bar visible.
    Action showControls(nullptr, 26);
    control->handleAction(&showControls);
    EXPECT_EQ(Action::NO_ACTION, showControls.type());
    ASSERT_TRUE(control->controlBar()->isVisible());
    // The player reports its position every second.
    ASSERT_TRUE(waitFor([&] { return control->controlBar()->sliderValue() > 0; }));
    QTest::qWait(600);
    const QImage playing = shot("playback_playing.png");

    // The picture shows through above the bar; the bar covers the bottom.
    int patternPixels = 0;
    // Samples 32 points across the row at a third of the height, from x = 20 to 1260. At least 26
    // must show a bar colour, so a few may miss.
    for (int x = 20; x < kScreen.width(); x += 40)
        patternPixels += isBarColour(playing.pixel(x, kScreen.height() / 3)) ? 1 : 0;
    EXPECT_GT(patternPixels, 25) << "the test pattern shows through the mask";
    // The full-screen view starts at 0,0 and fills the screen, so the bar's scene position is used
    // directly as a pixel position in the shot.
    const QRectF bar = control->controlBar()->sceneBoundingRect();
    EXPECT_FALSE(isBarColour(playing.pixel(int(bar.center().x()), int(bar.center().y()))))
        << "the control bar is drawn over the picture";

    control->stop();
    player->stop();
    // Gives the video surface back. As a child it would be deleted together with the main window
    // when that goes out of scope, while the player still holds it.
    video->setParent(nullptr);
}

} // namespace
