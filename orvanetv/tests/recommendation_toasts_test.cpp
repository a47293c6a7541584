// Recommendation toasts and the recommender list: queue and timing of the
// toasts with a one-second theme, escaping of outside texts, the corner
// geometry, and pictures fetched from the catalogue's loopback server.
#include "gui_test_support.h"
#include "loopback_http_server.h"

#include "orvanetv/mouse_widgets.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/scm_recommender_list_widget.h"
#include "orvanetv/scm_recommender_list_widget_item.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/toast.h"
#include "orvanetv/toast_ctrl.h"
#include "orvanetv/variable_handler.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUrl>

#include <functional>

using namespace orvane_test;

namespace {

// Runs the event loop in slices of at most about 20 ms until the condition holds, so timers,
// queued signals and sockets of this thread move on while a test waits. The condition is tried
// before the clock, so one that already holds succeeds without handling events. A false result
// means that more than ms milliseconds went by; callers wrap it in ASSERT_TRUE to stop there.
bool waitFor(const std::function<bool()> &condition, int ms = 10000)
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

// Fills the fields that the toast texts are made from. A program with its channel and a clip are
// alternatives: tests pass empty strings for the kind they don't want, and empty strings for both
// give a recommendation without a body text.
SocialMediaRecommendation recommendation(const QString &name, const QString &channel, const QString &program,
                                         const QString &clip, const QString &icon = QString())
{
    SocialMediaRecommendation r;
    r.name = name;
    r.pluginName = QStringLiteral("Chirp");
    r.channelName = channel;
    r.programTitle = program;
    r.clipTitle = clip;
    r.iconPath = icon;
    return r;
}

QByteArray pngBytes(const QSize &size)
{
    return orvane_test::solidPng(size, Qt::darkGreen, QImage::Format_ARGB32);
}

// Takes the URLs the code under test opens instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of opening, with repeats, so a test can compare the whole list and notice
    // an extra URL.
    QList<QUrl> opened;

public slots:
    // Has to be a slot: QDesktopServices finds it by the name "open" given to setUrlHandler(),
    // through the meta-object.
    void open(const QUrl &url) { opened.append(url); }
};

// A theme folder of the test's own: "toast.properties" as given.
class ToastTest : public ::testing::Test
{
protected:
    // Fixes the screen at 1920x1080, which the geometry tests calculate with, and starts from a
    // theme with a one-second toast, so that waiting for a whole queue takes seconds.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ScreenGeometryUtils::setConfiguredScreenSize(1920, 1080);
        useTheme("int:toast_timeout:1\n");
    }
    void TearDown() override
    {
        // The variable goes back to the common theme here because the scratch folder is a member
        // and disappears with the fixture right afterwards.
        ThemeHandler::destroyAll();
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
    }
    // Drops the loaded themes before the path changes, so that the next lookup reads the new file
    // and not values kept from the previous one. Tests call it before they create a Toast or
    // ToastCtrl.
    void useTheme(const QByteArray &toastProperties)
    {
        ThemeHandler::destroyAll();
        ASSERT_TRUE(folder.write("theme/toast.properties", toastProperties));
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.file("theme/"), true);
    }
    // Sends the list through the notifier, as a plugin would, and handles pending events once, so
    // the queue can be checked as soon as this returns.
    static void deliver(NtfSocialMediaStatusImpl &status, const QList<SocialMediaRecommendation> &list)
    {
        status.notifySocialMediaRecommendations(nullptr, list);
        QCoreApplication::processEvents();
    }
    ScratchFolder folder;
};

// The way from a notifier to the controller: the status notifier hangs on a configuration, and the
// configuration stands in the list that connectNotifiers() walks. The list holds plain pointers to
// members, so the struct has to stay in place while it is in use.
struct StatusRoad {
    StatusRoad()
    {
        configuration.setType(3);
        configuration.addNotifier(&status);
        configurations << &configuration;
    }
    NtfSocialMediaStatusImpl status{nullptr};
    BasePluginCfgObject configuration;
    QList<BasePluginCfgObject *> configurations;
};

// Follows a whole batch from arrival to the end of the timer. The second connectNotifiers() call
// must add nothing: with doubled connections the three recommendations would be queued as six.
TEST_F(ToastTest, ThreeRecommendationsShowOneAfterAnotherThenTheTimerStops)
{
    ToastCtrl ctrl;
    StatusRoad road;
    ctrl.connectNotifiers(&road.configurations);
    ctrl.connectNotifiers(&road.configurations);  // connected once only
    EXPECT_EQ(1000, ctrl.toastTime());
    ctrl.start();
    QStringList seen;
    // Notes the heading at the moment a toast appears; the isVisible() check skips the signals for
    // hiding. The heading is HTML, so it is reduced to plain text before it is compared.
    QObject::connect(&ctrl, &ToastCtrl::signal_visibilityChanged, &ctrl, [&] {
        if (ctrl.toast()->isVisible())
            seen << QTextDocumentFragment::fromHtml(ctrl.toast()->headingText()).toPlainText().trimmed();
    });
    deliver(road.status, {recommendation("Ann", "One", "News", ""), recommendation("Bob", "", "", "Cats"),
                          recommendation("Cid", "Two", "Film", "")});
    EXPECT_EQ(3, ctrl.queueSize());
    EXPECT_TRUE(ctrl.isTimerActive());
    ASSERT_TRUE(waitFor([&] { return !ctrl.isTimerActive(); }, 20000));
    // The second number is the size of the batch as it arrived, not what is left: the last toast
    // still reads 3/3 and not 1/1.
    EXPECT_EQ((QStringList{"Recommendation 1/3", "Recommendation 2/3", "Recommendation 3/3"}), seen);
    EXPECT_EQ(0, ctrl.queueSize());
}

TEST_F(ToastTest, AClickDropsTheRestAndStopAndStartResume)
{
    ToastCtrl ctrl;
    StatusRoad road;
    ctrl.connectNotifiers(&road.configurations);
    ctrl.start();
    deliver(road.status, {recommendation("Ann", "One", "News", ""), recommendation("Bob", "One", "News", ""),
                          recommendation("Cid", "One", "News", "")});
    ASSERT_TRUE(waitFor([&] { return ctrl.toast()->isVisible(); }));
    // Stopped, the queue waits; nothing more is shown.
    ctrl.stop();
    EXPECT_FALSE(ctrl.isTimerActive());
    // The toast on show still counts as queued, so stopping during the first one leaves three
    // entries, and the numbering goes on with 2/3 after the restart.
    EXPECT_EQ(3, ctrl.queueSize());
    deliver(road.status, {recommendation("Dropped", "One", "News", "")});
    EXPECT_EQ(3, ctrl.queueSize()) << "arrivals while stopped are dropped";
    ctrl.start();
    EXPECT_TRUE(ctrl.isTimerActive());
    ASSERT_TRUE(waitFor([&] { return ctrl.toast()->headingText().contains("2/3"); }, 20000));
    // A click: the toast goes and the rest of the queue with it.
    QMetaObject::invokeMethod(ctrl.toast()->bodyBrowser(), "signal_clicked");
    // No events are handled between the click and these checks, so hiding the toast, emptying the
    // queue and stopping the timer must all be done by the time the signal returns.
    EXPECT_FALSE(ctrl.toast()->isVisible());
    EXPECT_EQ(0, ctrl.queueSize());
    EXPECT_FALSE(ctrl.isTimerActive());
}

TEST_F(ToastTest, DisabledToastsQueueNothing)
{
    useTheme("int:toast_timeout:1\nboolean:toast-enabled:false\n");
    ToastCtrl ctrl;
    StatusRoad road;
    ctrl.connectNotifiers(&road.configurations);
    ctrl.start();
    deliver(road.status, {recommendation("Ann", "One", "News", "")});
    EXPECT_EQ(0, ctrl.queueSize());
    EXPECT_FALSE(ctrl.isTimerActive());
}

// An empty properties file leaves the built-in measures in force. The right edge lies 24 pixels
// inside the screen, at 1896, and the bottom edge at 1068 or higher.
TEST_F(ToastTest, DefaultGeometryGrowsUpwardsFromTheCorner)
{
    useTheme("");
    Toast toast;
    toast.setTexts("Heading", "short");
    QCoreApplication::processEvents();  // layout requests included
    const QRectF small = toast.geometry();
    EXPECT_EQ(219, small.width());
    EXPECT_EQ(1920 - 24, small.right());
    EXPECT_GE(1080 - 12, small.bottom());
    toast.setTexts("Heading", QString("A much longer text that needs several lines in the toast ").repeated(4));
    // The new size is reached through posted layout requests; without handling them the geometry
    // would still be that of the short text.
    QCoreApplication::processEvents();
    const QRectF large = toast.geometry();
    EXPECT_GT(large.height(), small.height());
    EXPECT_EQ(small.bottom(), large.bottom());
    EXPECT_LT(large.top(), small.top());
}

// With square corners show() is opaque at once and hide() reports its end before returning. With
// rounded ones show() starts at opacity 0 and hide() merely begins a fade, so the count stays at 1
// until events run and then reaches 2.
TEST_F(ToastTest, RoundedCornersFadeAndSquareOnesDoNot)
{
    Toast toast;
    QSignalSpy hidden(&toast, &Toast::signal_hideFinished);
    toast.setRoundedCorners(false);
    EXPECT_EQ(0, toast.cornerRadius());
    toast.show();
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(1.0, toast.opacity());
    toast.hide();
    EXPECT_EQ(1, hidden.count()) << "at once without fading";
    toast.setRoundedCorners(true);
    EXPECT_EQ(12, toast.cornerRadius());
    toast.show();
    EXPECT_EQ(0.0, toast.opacity());
    toast.hide();
    EXPECT_EQ(1, hidden.count());
    ASSERT_TRUE(waitFor([&] { return hidden.count() == 2; }));
    EXPECT_FALSE(toast.isVisible());
}

// Names and titles come from outside: shown as text, never read as HTML.
TEST_F(ToastTest, OutsideTextsAreShownLiterally)
{
    // An empty "shown" stands for a recommendation with neither program nor clip, for which no
    // body text is made.
    struct Case {
        SocialMediaRecommendation recommendation;
        QString shown;
    };
    const QString hostile = QStringLiteral("<b>X</b><img src=\"file:x.png\">");
    const Case cases[] = {
        {recommendation(hostile, "One", "News", ""), hostile + " recommends News from channel One"},
        {recommendation("Ann", "<i>Two</i>", "A & B", ""), "Ann recommends A & B from channel <i>Two</i>"},
        {recommendation("Bob", "", "", "<script>x</script>"), "Bob recommends Clip <script>x</script>"},
        {recommendation("Cid", "", "", ""), ""},
    };
    Toast toast;
    for (const Case &c : cases) {
        const QString body = ToastCtrl::bodyText(c.recommendation);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(body.isEmpty());
            continue;
        }
        toast.setTexts(ToastCtrl::headingText(c.recommendation, 0, 1), body);
        // Compares what the browser displays, not the HTML handed to it. An escaped tag comes back
        // from toPlainText() as its characters, while a tag that was read as markup would be
        // missing from the text.
        EXPECT_EQ(c.shown, toast.bodyBrowser()->toPlainText().trimmed());
        EXPECT_FALSE(body.contains("<b>X"));
    }
    // The icon path lands inside a quoted src attribute. An unescaped quote would end that
    // attribute and turn the rest into an onload attribute of its own. The index counts from zero,
    // so 1 of 3 reads "2/3".
    const QString heading =
        ToastCtrl::headingText(recommendation("Ann", "One", "News", "", "/icons/a\" onload=\"x.png"), 1, 3);
    EXPECT_TRUE(heading.contains("src=\"/icons/a&quot; onload=&quot;x.png\"")) << heading.toStdString();
    EXPECT_TRUE(heading.contains("Recommendation 2/3"));
}

// Paints a real toast and saves it as a picture in the artifacts folder. The checks cover the
// bottom edge and the saving, not the look.
TEST_F(ToastTest, AToastOnScreen)
{
    QGraphicsScene scene(0, 0, 1920, 1080);
    QGraphicsView view(&scene);
    view.setBackgroundBrush(QColor(20, 40, 70));
    // Without scroll bars and frame the view shows the 1920x1080 scene pixel for pixel, so the
    // corner distances in the picture are the real ones.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(1920, 1080);
    auto *toast = new Toast;
    scene.addItem(toast);
    // Square corners appear without fading; a fade would leave the toast partly transparent when
    // the view is grabbed.
    toast->setRoundedCorners(false);
    const SocialMediaRecommendation r =
        recommendation("Ann <Friend>", "Channel One", "Evening News", "", themeDir() + "images/icons/app.ico");
    toast->setTexts(ToastCtrl::headingText(r, 0, 3), ToastCtrl::bodyText(r));
    toast->show();
    QCoreApplication::processEvents();
    EXPECT_GE(1080 - 12, toast->geometry().bottom());
    const QString artifacts = QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    EXPECT_TRUE(view.grab().save(artifacts + "/toast.png"));
}

// ---- the recommender list

class RecommenderListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        // URL handlers apply to the whole process. The one for "file" makes a wrongly opened local
        // address show up in the catcher instead of starting a program.
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QDesktopServices::setUrlHandler("file", &catcher, "open");
    }
    void TearDown() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    static SocialMediaRecommendation person(const QString &name, const QString &picture, const QString &profile)
    {
        SocialMediaRecommendation r = recommendation(name, "One", "News", "");
        r.pictureUrl = picture;
        r.linkUrl = profile;
        return r;
    }
    // The cast is unchecked and relies on the list holding its own item type, which the first test
    // confirms through type().
    static ScmRecommenderListWidgetItem *item(ScmRecommenderListWidget &list, int row)
    {
        return static_cast<ScmRecommenderListWidgetItem *>(list.list()->item(row));
    }
    static QSize iconSize(ScmRecommenderListWidgetItem *item)
    {
        const QList<QSize> sizes = item->icon().availableSizes();
        return sizes.isEmpty() ? QSize() : sizes.first();
    }

    UrlCatcher catcher;
    LoopbackHttpServer server;
};

TEST_F(RecommenderListTest, PicturesReplaceTheProviderIconOrLeaveIt)
{
    server.setAnswer("/ann.png", 200, pngBytes(QSize(64, 48)).toStdString(), "Content-Type: image/png\r\n");
    server.setAnswer("/text", 200, "not a picture");
    ScmRecommenderListWidget list(nullptr);
    const QString good = QString::fromStdString(server.url("/ann.png"));
    const QString missing = QString::fromStdString(server.url("/status/404"));
    const QString garbage = QString::fromStdString(server.url("/text"));
    MessageCapture capture;
    list.setRecommendations({person("Ann", good, ""), person("Bob", missing, ""), person("Cid", garbage, ""),
                             person("Dan", "file:///etc/hostname", ""), person("Eve", "", "")});
    ASSERT_EQ(5, list.list()->count());
    EXPECT_EQ(QStringLiteral("Chirp\nAnn"), item(list, 0)->text());
    EXPECT_EQ(ScmRecommenderListWidgetItem::ITEM_TYPE, item(list, 0)->type());
    // Taken before the test handles any events, so these are the sizes of the provider icon that
    // each row starts with.
    QList<QSize> before;
    for (int row = 0; row < 5; ++row)
        before << iconSize(item(list, row));
    ASSERT_TRUE(server.waitForRequests(3, 10000));
    // Arrived requests don't mean handled replies, so this waits for their effects: two logged
    // errors, for Bob and Cid, and a changed icon for Ann.
    ASSERT_TRUE(waitFor([&] { return capture.errors.size() >= 2 && iconSize(item(list, 0)) != before[0]; }));
    QCoreApplication::processEvents();
    // 64x48 scaled to a height of 24 keeps its proportions: 64 * 24 / 48 = 32 wide.
    EXPECT_EQ(QSize(32, 24), iconSize(item(list, 0))) << "the picture at icon height";
    for (int row = 1; row < 5; ++row)
        EXPECT_EQ(before[row], iconSize(item(list, row))) << row;
    // The two failures are told apart: status 404 is a network error, while "/text" arrives
    // properly with status 200 and fails when it is read as an image.
    EXPECT_EQ(1, capture.errors.filter("slot_replyFinished() - network error:").size());
    EXPECT_EQ(1, capture.errors.filter("slot_replyFinished() - invalid image, error code:").size());
    EXPECT_EQ(3u, server.requestCount()) << "a file: picture is never fetched";
    EXPECT_EQ(QString("recommend.info.recommenders"), list.label()->text());
}

TEST_F(RecommenderListTest, AClickOpensOnlyWebProfilesAndDoesNotWaitForThePicture)
{
    server.setAnswer("/slow.png", -1, "");
    ScmRecommenderListWidget list(nullptr);
    const QString held = QString::fromStdString(server.url("/slow.png"));
    list.setRecommendations({person("Ann", held, "http://127.0.0.1/ann"), person("Bob", "", "file:///etc/passwd"),
                             person("Cid", "", "javascript:alert(1)")});
    // From here on Ann's picture is requested but unanswered, so the clicks below happen while it
    // is still being loaded.
    ASSERT_TRUE(server.waitHeld(10000));
    for (int row = 0; row < 3; ++row)
        emit list.list()->itemClicked(list.list()->item(row));
    // Bob's file: address would have reached the catcher too, so a list with Ann's URL alone shows
    // that it was refused.
    EXPECT_EQ(QList<QUrl>{QUrl("http://127.0.0.1/ann")}, catcher.opened);
    server.releaseHeld();
}

} // namespace

#include "recommendation_toasts_test.moc"
