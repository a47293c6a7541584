/*
 * Checks how a VariableHandler turns a command line into variables and display settings, which
 * variables it publishes by default, and when it signals a change. Directory options are read back
 * from the handler as strings. Display options land in ScreenGeometryUtils, whose state belongs to
 * the process and outlives the handler that set it, so the fixture resets it after each test.
 * Cases run from tables, with a new handler constructed for each row. The last test looks at the
 * process's shared handler instead of a local one.
 */
#include "orvanetv/variable_handler.h"

#include "orvanetv/screen_geometry_utils.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QSignalSpy>

namespace SG = ScreenGeometryUtils;

namespace {

// Puts a program name in front because the handler skips argument 0. Without it the first word
// under test would be taken for the program and ignored, as the row "argument 0 is the program"
// shows.
QStringList args(std::initializer_list<const char *> words)
{
    QStringList list{QStringLiteral("OrvaneTV")};
    for (const char *w : words)
        list << QString::fromUtf8(w);
    return list;
}

QString appDir()
{
    // Qt knows this path only while an application object exists, so it is asked for inside the
    // tests and not in a static initialiser.
    return QCoreApplication::applicationDirPath();
}

struct Published {
    QString data;
    QString lib;
    QString theme;
};

// The last argument of getVariable picks the namespace: data and lib are private (false), theme is
// public (true). The strings are copied out before the local handler is destroyed.
Published published(const QStringList &arguments)
{
    VariableHandler handler(arguments);
    return {handler.getVariable("PEMU_SYS_VARIABLE_DATA_PATH", false).toString(),
            handler.getVariable("PEMU_SYS_VARIABLE_LIB_PATH", false).toString(),
            handler.getVariable("PEMU_SYS_VARIABLE_THEME_PATH", true).toString()};
}

class Variables : public ::testing::Test
{
protected:
    // Runs even when an ASSERT ends a test early, so a mode such as OpenGL set by one test is not
    // seen by the next.
    void TearDown() override { SG::resetToDefaults(); }
};

} // namespace

TEST_F(Variables, DirectoriesFromOptions)
{
    // A leading "./" or ".\" is replaced by the program's folder, and backslashes in such a path
    // become slashes: ".\plugins" gives appDir() + "/plugins". A lone "." and "../lib" stay as
    // given. A theme path gets a "/" unless it already ends in one, so "mytheme" becomes
    // "mytheme/", but an empty one stays empty, since "" + "/" would name the root of the file
    // system. Option letters work in either case.
    const struct { const char *name; QStringList arguments; Published expected; } cases[] = {
        {"defaults", args({}), {appDir(), appDir(), appDir() + "/themes/default/"}},
        {"-L empty is the working folder", args({"-L", ""}), {appDir(), ".", appDir() + "/themes/default/"}},
        {"-d empty", args({"-d", ""}), {".", appDir(), appDir() + "/themes/default/"}},
        {"-L ./plugins", args({"-L", "./plugins"}), {appDir(), appDir() + "/plugins", appDir() + "/themes/default/"}},
        {"-l .\\plugins", args({"-l", ".\\plugins"}), {appDir(), appDir() + "/plugins", appDir() + "/themes/default/"}},
        {"absolute paths stay", args({"-D", "/var/data", "-L", "/usr/lib/x"}), {"/var/data", "/usr/lib/x", appDir() + "/themes/default/"}},
        {"dots stay", args({"-D", ".", "-L", "../lib"}), {".", "../lib", appDir() + "/themes/default/"}},
        {"-T without separator gets /", args({"-T", "mytheme"}), {appDir(), appDir(), "mytheme/"}},
        {"-T with slashes", args({"-t", "themes/blue"}), {appDir(), appDir(), "themes/blue/"}},
        {"-T relative to the program", args({"-T", "./themes/blue"}), {appDir(), appDir(), appDir() + "/themes/blue/"}},
        {"-T ending in a backslash still gets /", args({"-T", "blue\\"}), {appDir(), appDir(), "blue\\/"}},
        {"-T empty never becomes the root", args({"-T", ""}), {appDir(), appDir(), ""}},
        {"-T last is ignored", args({"-T"}), {appDir(), appDir(), appDir() + "/themes/default/"}},
        {"value consumed whatever it looks like", args({"-D", "-OPENGL"}), {"-OPENGL", appDir(), appDir() + "/themes/default/"}},
        {"last value wins", args({"-T", "a", "-T", "b"}), {appDir(), appDir(), "b/"}},
        {"argument 0 is the program", QStringList{"-T", "x"}, {appDir(), appDir(), appDir() + "/themes/default/"}},
    };
    // The checks are EXPECTs, so one run reports each failing row by its name.
    for (const auto &c : cases) {
        const Published p = published(c.arguments);
        EXPECT_EQ(p.data, c.expected.data) << c.name;
        EXPECT_EQ(p.lib, c.expected.lib) << c.name;
        EXPECT_EQ(p.theme, c.expected.theme) << c.name;
    }
}

TEST_F(Variables, DisplayOptions)
{
    VariableHandler all(args({"-cachemode", "devicecoordinatecache", "-viewportupdate", "minimalviewportupdate",
                              "-swipechannelmode", "rightnext", "-opengl"}));
    // The numbers agree with Qt's own enums: 2 is QGraphicsItem::DeviceCoordinateCache and 1 is
    // QGraphicsView::MinimalViewportUpdate. The swipe mode is kept in upper case however it was
    // typed.
    EXPECT_EQ(SG::cacheMode(), 2);
    EXPECT_EQ(SG::viewportUpdateMode(), 1);
    EXPECT_EQ(SG::swipeChannelMode(), "RIGHTNEXT");
    EXPECT_TRUE(SG::isOpenGL());
    EXPECT_FALSE(SG::isNoVideo());

    // Values that are not accepted fall back to the defaults 2, 1 and "LEFTNEXT". The handler
    // above had turned OpenGL on and set cache mode 2, so this also shows that a new handler
    // starts from the defaults and not from the previous settings. "-OPENGL=1" does not count as
    // the option.
    VariableHandler unknownWords(args({"-VIEWPORTUPDATE", "FULLVIEWPORTUPDATE", "-CACHEMODE", "none",
                                       "-SWIPECHANNELMODE", "up", "-NoVideo", "-SMOOTH", "-OPENGL=1"}));
    EXPECT_EQ(SG::viewportUpdateMode(), 2);
    EXPECT_EQ(SG::cacheMode(), 1);
    EXPECT_EQ(SG::swipeChannelMode(), "LEFTNEXT");
    EXPECT_FALSE(SG::isOpenGL());
    EXPECT_TRUE(SG::isNoVideo());
    EXPECT_TRUE(SG::isSmoothRendering());

    const struct { const char *word; int mode; } modes[] = {
        {"smartviewportupdate", 2}, {"MinimalViewportUpdate", 1}, {"BOUNDINGRECTVIEWPORTUPDATE", 4}, {"noviewportupdate", 3},
    };
    // Each handler overwrites the mode of the one before, so the value is checked before the next
    // row runs.
    for (const auto &m : modes) {
        VariableHandler h(args({"-viewportupdate", m.word}));
        EXPECT_EQ(SG::viewportUpdateMode(), m.mode) << m.word;
    }
    VariableHandler itemCache(args({"-CACHEMODE", "itemcoordinatecache"}));
    EXPECT_EQ(SG::cacheMode(), 1);
}

TEST_F(Variables, SeventySevenDefaultsWithExactNames)
{
    VariableHandler handler(args({}));
    const QStringList keys = handler.keys();
    EXPECT_EQ(keys.size(), 77);

    // keys() puts a four-character namespace prefix before each name, which mid(4) cuts off.
    // getVariable takes the name without the prefix and the namespace as a flag.
    QStringList privateKeys;
    for (const QString &k : keys) {
        if (k.startsWith("PRI_"))
            privateKeys << k.mid(4);
        else
            EXPECT_TRUE(k.startsWith("PUB_")) << qPrintable(k);
    }
    // Sorted so that the comparison does not depend on the order in which keys() lists the names.
    privateKeys.sort();
    EXPECT_EQ(privateKeys, (QStringList{
                               "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_ID", "PEMU_SYS_VARIABLE_CURRENT_SERVICE_ID",
                               "PEMU_SYS_VARIABLE_DATA_PATH", "PEMU_SYS_VARIABLE_LIB_PATH",
                               "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_ID", "PEMU_SYS_VARIABLE_PLAYING_SERVICE_ID",
                               "PEMU_SYS_VARIABLE_REMINDER_PROACTIVATION_TIME"}));

    for (const char *name : {"PEMU_SYS_FONT_PROGRAM_DELIMETER", "PEMU_SYS_COLOR_PROGRAM_DELIMETER",
                             "PEMU_SYS_VARIABLE_TERMSOFUSE", "PEMU_SYS_VARIABLE_PURCHASEABLE_PACKAGE_ICON",
                             "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_INTERACTIVITIES", "PEMU_SYS_VARIABLE_SCAN_CHANNELS_FOUND"})
        EXPECT_TRUE(keys.contains(QStringLiteral("PUB_") + name)) << name;

    const QFont font = handler.getVariable("PEMU_SYS_FONT_LABEL", true).value<QFont>();
    EXPECT_EQ(font.family(), "Verdana");
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(handler.getVariable("PEMU_SYS_COLOR_LABEL", true).value<QColor>(), QColor(150, 150, 150, 255));
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_APP_NAME", true).toString(), "ZemtaHub");
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_APP_VERSION", true).toString(), "0.1");
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_REMINDER_PROACTIVATION_TIME", false).toString(), "0");
    // The stored type is compared as well, because toInt() would also succeed on a string such as
    // "0" and hide a default of the wrong type.
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_SIGNAL", true).type(), QVariant::Int);
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_CURRENT_PROGRAM_ICON_IMAGE", true).type(), QVariant::Image);
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_CURRENT_SERVICE_INTERACTIVITIES", true).type(), QVariant::StringList);
    // The value is the current time, so only its ISO form can be checked.
    EXPECT_TRUE(QDateTime::fromString(handler.getVariable("PEMU_SYS_VARIABLE_CURRENT_DATETIME", true).toString(),
                                      Qt::ISODate).isValid());

    // Namespaces are separate.
    EXPECT_FALSE(handler.getVariable("PEMU_SYS_VARIABLE_THEME_PATH", false).isValid());
    EXPECT_FALSE(handler.getVariable("PEMU_SYS_VARIABLE_DATA_PATH", true).isValid());
}

TEST_F(Variables, SetValueOncePerChange)
{
    VariableHandler handler(args({}));
    QSignalSpy spy(&handler, &VariableHandler::setValue);

    // The default level is 0, so this sets an equal value.
    handler.setVariable("PEMU_SYS_VARIABLE_VOLUME_LEVEL", 0, true); // equal: nothing
    EXPECT_EQ(spy.count(), 0);
    handler.setVariable("PEMU_SYS_VARIABLE_VOLUME_LEVEL", 40, true);
    handler.setVariable("PEMU_SYS_VARIABLE_VOLUME_LEVEL", 40, true);
    // An ASSERT, because the next lines index the first recorded signal and need it to exist.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "PEMU_SYS_VARIABLE_VOLUME_LEVEL");
    EXPECT_EQ(spy[0][1].toInt(), 40);

    // An unknown variable counts as different from an empty string, so the first set signals even
    // though the value is empty.
    handler.setVariable("MY_NEW_VARIABLE", QString(), false);
    EXPECT_EQ(spy.count(), 2);
    // The same name in the other namespace is another variable.
    handler.setVariable("MY_NEW_VARIABLE", QString(), true);
    EXPECT_EQ(spy.count(), 3);

    // Initialising replaces the value, here 40 by 10, without a signal: the count stays at 3.
    handler.initPublicVariable("PEMU_SYS_VARIABLE_VOLUME_LEVEL", 10);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(handler.getVariable("PEMU_SYS_VARIABLE_VOLUME_LEVEL", true).toInt(), 10);
}

TEST_F(Variables, ProcessRegistryIsShared)
{
    EXPECT_EQ(VariableHandler::instance(), VariableHandler::instance());
    // Only the end is compared, as the folder in front of it depends on where the program lies.
    EXPECT_TRUE(VariableHandler::instance()->getVariable("PEMU_SYS_VARIABLE_THEME_PATH", true).toString().endsWith("/themes/default/"));
}
