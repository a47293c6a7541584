/*
 * Checks how ThemeHandler turns the property files of a theme directory into configurations for
 * the views, shared Properties objects and logo databases. Tests write small files into a scratch
 * folder, pass a list of recording controls to applyThemeConfs() and look at the configuration
 * each control received. The handler is a process-wide singleton that keeps what it has loaded, so
 * the theme path has to be set before a test first uses it, and the fixture destroys it
 * afterwards. Objects obtained from the handler are borrowed and must not be used after
 * destroyAll().
 */
#include "orvanetv/theme_handler.h"

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_conf.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <vimbal/logo_database.h>

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// A view control that does nothing except remember the configuration it was given. The empty
// overrides are there so that the abstract class can be instantiated.
class FakeControl : public AbstractViewControl
{
public:
    // The object name is what ties a control to its entry in the main theme file, so it has to
    // match exactly.
    explicit FakeControl(const char *name) { setObjectName(QLatin1String(name)); }
    void init() override {}
    void setMediaListGroup(QList<MediaListGroup *> *) override {}
    void configurationUpdated(const QList<BasePluginCfgObject *> &) override {}
    void handleAction(Action *) override {}
    void start(QGraphicsView *, bool) override {}
    void stop() override {}
    void open() override {}
    void reset(bool) override {}
    void setPlaybackWidget(QWidget *) override {}
    void showPlayback(MediaObject *, int) override {}
    void resize(int, int) override {}
    void loadSettings(QSettings *) override {}
    void setThemeConf(ThemeConf *conf) override { received = conf; }

    // Borrowed and not deleted here. Null means that no configuration was handed over, which the
    // tests check before they read from it.
    ThemeConf *received = nullptr;
};

// The object names of the views a theme can configure. A key such as search-view-conf in the main
// file belongs to orvane-search-view-control.
const char *const kNineControls[] = {
    "orvane-broadcast-playback-view-control", "orvane-video-playback-view-control",
    "orvane-program-guide-view-control",      "orvane-settings-view-control",
    "orvane-maintenance-view-control",        "orvane-extras-view-control",
    "orvane-search-view-control",             "orvane-rec-view-control",
    "orvane-teletext-view-control",
};

// Points the theme directory at a scratch folder for one test.
class ThemeHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE(folder.isValid());
        // The slash is added because the path is joined with names such as "channelicons"
        // directly. This has to come before the first ThemeHandler::instance() of the test.
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
    }
    // The next test gets a new handler that reads its own folder. The scratch folder still exists
    // here, since members are destroyed after TearDown, and logo databases write a report into it
    // as they go.
    void TearDown() override { ThemeHandler::destroyAll(); }

    void makeControls()
    {
        for (const char *name : kNineControls)
            controls.emplace_back(new FakeControl(name));
    }
    // The pointers stay owned by the fixture, so the list is good for as long as controls is left
    // alone.
    QList<AbstractViewControl *> controlList() const
    {
        QList<AbstractViewControl *> list;
        for (const auto &c : controls)
            list << c.get();
        return list;
    }
    // Returns null for an unknown name. The names in the table are distinct, so the first match is
    // the only one.
    FakeControl *control(const char *name) const
    {
        for (const auto &c : controls) {
            if (c->objectName() == QLatin1String(name))
                return c.get();
        }
        return nullptr;
    }

    orvane_test::ScratchFolder folder;
    std::vector<std::unique_ptr<FakeControl>> controls;
};

} // namespace

TEST_F(ThemeHandlerTest, OneObjectPerExactFileName)
{
    // Entries are written as type:key:value.
    folder.write("general.properties", "int:receiver_wait:1200\n");
    ThemeHandler *theme = ThemeHandler::instance();
    Properties *first = theme->getProperties("general.properties");
    EXPECT_EQ(first->getInt("receiver_wait", 0), 1200);
    EXPECT_EQ(theme->getProperties("general.properties"), first);
    Properties *capital = theme->getProperties("General.properties");
    EXPECT_NE(capital, first);
    // On a file system that tells upper from lower case this name has no file, so the caller's
    // default of 0 comes back instead of 1200.
    EXPECT_EQ(capital->getInt("receiver_wait", 0), 0);
    // The theme directory itself reads as an empty file.
    EXPECT_EQ(theme->getProperties("")->getInt("receiver_wait", -1), -1);
}

TEST_F(ThemeHandlerTest, WithoutDefaultConfViewsGetTheUninitialisedConfiguration)
{
    // The main file exists but has no default-conf entry, which is a different case from a missing
    // file.
    folder.write("theme-conf-main.properties", "# nothing configured\n");
    makeControls();
    orvane_test::MessageCapture capture;
    ThemeHandler::instance()->applyThemeConfs(controlList());

    ThemeConf *conf = control("orvane-settings-view-control")->received;
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->name, "uninitilized_default_theme");
    EXPECT_EQ(conf->topBarHeight, 0);
    EXPECT_EQ(conf->spacerLarge, 0);
    EXPECT_EQ(conf->fontBody, QFont());
    // Red marks a colour that was not configured, so it stands out on screen.
    EXPECT_EQ(conf->fontColorDefault, QColor(Qt::red));
    EXPECT_EQ(conf->fontColorActive, QColor(Qt::red));
    // One warning for the whole run, although all nine views lacked a configuration.
    EXPECT_EQ(capture.warnings.filter("default theme configurations not found").size(), 1);
}

TEST_F(ThemeHandlerTest, EmptyLayoutNameGivesKeyDefaults)
{
    // The files form a chain: the main file names search.conf, which names fonts.properties but no
    // layout. The default configuration does name a layout, with a top bar of 60, to show that the
    // search view does not take it over.
    folder.write("theme-conf-main.properties",
                 "string:default-conf:default.properties\nstring:search-view-conf:search.conf\n");
    folder.write("default.properties", "string:theme-conf-layout:layout.properties\n");
    folder.write("layout.properties", "int:top-bar-height:60\n");
    folder.write("search.conf", "string:configuration-name:search\nstring:theme-conf-fonts:fonts.properties\n");
    // The font value holds the family, then the pixel size 18, and the last field 1 turns italic
    // on. Colours are three pairs of hexadecimal digits: 102030 is 0x10, 0x20, 0x30, while -10000
    // splits into "-1", "00", "00".
    folder.write("fonts.properties",
                 "string:configuration-name:searchfonts\nstring:font-body:Liberation Sans,18,0,1;\n"
                 "string:font-color-default:102030\nstring:font-color-active:-10000\n");
    makeControls();
    orvane_test::MessageCapture capture;
    ThemeHandler::instance()->applyThemeConfs(controlList());

    ThemeConf *search = control("orvane-search-view-control")->received;
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->name, "search");
    const int sizes[] = {search->topBarHeight, search->bottomBarHeight, search->marginSmall, search->marginMedium,
                         search->marginLarge, search->spacerSmall, search->spacerMedium, search->spacerLarge};
    // Compared as one vector so that a failure prints all eight sizes together. The top bar is 80,
    // the key's own default, and not the 60 from the default configuration's layout.
    EXPECT_EQ(std::vector<int>(std::begin(sizes), std::end(sizes)), (std::vector<int>{80, 80, 2, 4, 24, 2, 4, 10}));
    // There are two names: name comes from the view's own file, configurationName from the fonts
    // file it refers to.
    EXPECT_EQ(search->configurationName, "searchfonts");
    EXPECT_EQ(search->fontBody.family(), "Liberation Sans");
    EXPECT_EQ(search->fontBody.pixelSize(), 18);
    EXPECT_TRUE(search->fontBody.italic());
    // The fonts file has no entry for this heading, so family and size fall back to the built-in
    // Arial at 24 pixels, even though font-body was set.
    EXPECT_EQ(search->fontHeading1.family(), "Arial");
    EXPECT_EQ(search->fontHeading1.pixelSize(), 24);
    EXPECT_EQ(search->fontColorDefault, QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(search->fontColor2ndPriority1, QColor(0xCC, 0xCC, 0xCC));
    // "-1" as a pair is out of range: red and a warning.
    EXPECT_EQ(search->fontColorActive, QColor(Qt::red));
    EXPECT_EQ(capture.warnings.filter("invalid active font color").size(), 1);

    ThemeConf *guide = control("orvane-program-guide-view-control")->received;
    ASSERT_NE(guide, nullptr);
    // A view without an entry of its own shares the default object itself, not a copy of it.
    EXPECT_EQ(guide, ThemeHandler::instance()->defaultConf());
    EXPECT_EQ(guide->topBarHeight, 60);
    // The layout file sets just the top bar; a key missing from an existing file gets the same
    // default of 80.
    EXPECT_EQ(guide->bottomBarHeight, 80);
}

// Every one of the nine views gets a configuration: its own or the default.
TEST_F(ThemeHandlerTest, EveryViewIsConfigured)
{
    // The file default.properties is named here but not written, so the default configuration has
    // to come about even when its file is missing.
    folder.write("theme-conf-main.properties",
                 "string:default-conf:default.properties\nstring:teletext-view-conf:teletext.conf\n");
    folder.write("teletext.conf", "string:configuration-name:teletext\n");
    makeControls();
    orvane_test::MessageCapture capture;
    ThemeHandler::instance()->applyThemeConfs(controlList());

    EXPECT_TRUE(capture.errors.filter("theme not found for view:").isEmpty()) << capture.errors.join("\n").toStdString();
    for (const auto &c : controls) {
        ASSERT_NE(c->received, nullptr) << qPrintable(c->objectName());
        const bool own = c->objectName() == "orvane-teletext-view-control";
        // Checks both directions: eight views must hold the default object, and the teletext view
        // must hold a different one.
        EXPECT_EQ(c->received == ThemeHandler::instance()->defaultConf(), !own) << qPrintable(c->objectName());
    }
    EXPECT_EQ(control("orvane-teletext-view-control")->received->name, "teletext");
}

TEST_F(ThemeHandlerTest, NullConfigurationFiles)
{
    orvane_test::MessageCapture capture;
    EXPECT_EQ(ThemeHandler::instance()->createThemeConf(nullptr), nullptr);
    ThemeConf conf("x");
    EXPECT_FALSE(conf.loadLayout(nullptr));
    // One error for each of the two calls with a null file.
    EXPECT_EQ(capture.errors.size(), 2);
}

TEST_F(ThemeHandlerTest, LogoDatabasesPerFolderAndAfreshAfterDestroyAll)
{
    folder.write("channelicons/9018/Film_One.png", "png");
    ThemeHandler *theme = ThemeHandler::instance();
    LogoDatabase *logos = theme->getLogoDatabase("channelicons");
    EXPECT_EQ(theme->getLogoDatabase("channelicons"), logos);
    // Databases are kept per folder name, and asking for a folder that was not written still gives
    // an object of its own.
    EXPECT_NE(theme->getLogoDatabase("otherlogos"), logos);
    EXPECT_EQ(logos->getPath(), (folder.path() + "/channelicons").toStdString());

    Properties *general = theme->getProperties("general.properties");
    // From here on theme, logos and general point to destroyed objects and must not be
    // dereferenced.
    ThemeHandler::destroyAll();
    // The database wrote its (empty) missing report as it went.
    EXPECT_TRUE(QFile::exists(folder.file("channelicons/missing_logos.txt")));

    // The new objects are not compared with the old pointers, because the allocator may hand out
    // the same address again. Path and null checks are used instead.
    ThemeHandler *again = ThemeHandler::instance();
    LogoDatabase *fresh = again->getLogoDatabase("channelicons");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getPath(), (folder.path() + "/channelicons").toStdString());
    EXPECT_NE(again->getProperties("general.properties"), nullptr);
    (void)general;
}

TEST_F(ThemeHandlerTest, ShippedThemeConfiguresEveryView)
{
    // Replaces the scratch path from SetUp. It works because the handler has not been created yet
    // in this test.
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", orvane_test::themeDir(), true);
    makeControls();
    ThemeHandler::instance()->applyThemeConfs(controlList());
    ThemeConf *conf = control("orvane-broadcast-playback-view-control")->received;
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->name, "default");
    EXPECT_EQ(conf->fontHeading1.family(), "Liberation Sans");
    EXPECT_NE(conf->fontColorDefault, QColor(Qt::red));
    // The defaults passed here differ from the expected values, so 500 and false can come only
    // from the shipped files.
    EXPECT_EQ(ThemeHandler::instance()->getProperties("general.properties")->getInt("playback_start_delay", 0), 500);
    EXPECT_FALSE(ThemeHandler::instance()->getProperties("debug_dialog.properties")->getBool("debug_enabled", true));
    // Here the fallback is the expected result: the text "none" comes back as a list with one
    // element.
    EXPECT_EQ(ThemeHandler::instance()->getProperties("keymapper.properties")->getStringList("back", "none"),
              QStringList{"none"});
}

TEST_F(ThemeHandlerTest, DestroyAllInsideTheEventLoopIsReported)
{
    ThemeHandler::instance()->getProperties("general.properties");
    orvane_test::MessageCapture capture;
    QEventLoop loop;
    // The timer can fire only once exec() is running, which puts destroyAll() inside a live event
    // loop. The quit() afterwards lets exec() return.
    QTimer::singleShot(0, &loop, [&loop] {
        ThemeHandler::destroyAll();
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(capture.warnings.filter("inside a running event loop").size(), 1);
    capture.warnings.clear();
    // The same call outside a loop gives no warning. TearDown calls it once more, so repeated
    // calls have to be harmless.
    ThemeHandler::destroyAll();
    EXPECT_TRUE(capture.warnings.isEmpty());
}
