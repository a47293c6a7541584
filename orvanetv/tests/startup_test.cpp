/*
 * Checks the steps a start goes through before and around the first window: reading the command
 * line, setting the GL variable aside, choosing an icon image, checking the theme folder and
 * giving windows their icon. Most tests walk a table of cases and add the case name to each
 * failure message. Icon files are built in memory by the helpers below and written to a scratch
 * folder, with a colour telling which image was taken. The environment variable and the
 * application's event filter belong to the whole process, so the tests that touch them put them
 * back.
 */
#include "orvanetv/startup.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <vector>

namespace {

// The program name goes in first, as in the list Qt gives for a real command line, so the options
// start at index 1.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out{QStringLiteral("OrvaneTV")};
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

// The colour at index i marks image i of an icon file, which lets a test tell apart images of
// equal size. Colours repeat from the fifth image on.
const QColor kColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

QByteArray png(int width, QImage::Format format, const QColor &colour)
{
    return orvane_test::solidPng(QSize(width, width), colour, format);
}

// The icon format stores numbers with the low byte first: 48 becomes the bytes 30 00 in
// hexadecimal. put32 writes its low half and then its high half, which keeps the same order over
// four bytes.
void put16(QByteArray &b, int v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); }
void put32(QByteArray &b, quint32 v) { put16(b, int(v & 0xffff)); put16(b, int(v >> 16)); }

// An .ico file of PNG-coded images: (width, bits per pixel) each.
QByteArray ico(const QList<QPair<int, int>> &images)
{
    // The directory and the image bytes grow side by side and are joined at the end, because all
    // the directory entries must come before the first image.
    QByteArray head, data;
    put16(head, 0);
    put16(head, 1);
    put16(head, images.size());
    // The file header takes 6 bytes and each directory entry 16, so with three images the first
    // one starts at 6 + 48 = 54.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const auto &image = images.at(i);
        const QByteArray bytes = png(image.first, image.second == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB888,
                                     kColours[i % 4]);
        // Width and height take one byte each, and the images are square. A width of 256 would be
        // stored as 0, which the format reads as 256. The two zero bytes are the palette size and
        // a reserved field.
        head.append(char(image.first & 0xff)).append(char(image.first & 0xff)).append('\0').append('\0');
        put16(head, 1);
        put16(head, image.second);
        put32(head, bytes.size());
        put32(head, offset);
        // The next image starts right behind this one, so the offset moves only after it has been
        // written into the entry.
        offset += bytes.size();
        data += bytes;
    }
    return head + data;
}

} // namespace

TEST(Startup, CommandLine)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // An option takes the argument after it as its value, even an empty one: in -u "" -c X the
    // empty text is used up and -c still yields X. An empty value leaves the default alone. Only a
    // theme that starts with "./" is placed under the program's folder; "themes/default" stays
    // relative and just gains its closing slash.
    const struct {
        const char *name;
        QStringList arguments;
        QString organisation, application, theme, message;
    } cases[] = {
        {"defaults", args({}), "Zemta Technologies", "ZemtaHub", appDir + "/themes/default/", "Wake up!"},
        {"-c last is ignored", args({"-c"}), "Zemta Technologies", "ZemtaHub", appDir + "/themes/default/",
         "Wake up!"},
        {"empty values keep the defaults", args({"-c", "", "-p", ""}), "Zemta Technologies", "ZemtaHub",
         appDir + "/themes/default/", "Wake up!"},
        {"names", args({"-c", "Org", "-p", "App"}), "Org", "App", appDir + "/themes/default/", "Wake up!"},
        {"relative theme", args({"-t", "themes/default"}), "Zemta Technologies", "ZemtaHub", "themes/default/",
         "Wake up!"},
        {"dot theme", args({"-t", "./themes/default"}), "Zemta Technologies", "ZemtaHub",
         appDir + "/themes/default/", "Wake up!"},
        {"separator-less theme", args({"-t", "themes"}), "Zemta Technologies", "ZemtaHub", "themes/", "Wake up!"},
        {"empty -u consumes its value", args({"-u", "", "-c", "X"}), "X", "ZemtaHub", appDir + "/themes/default/",
         "Wake up!"},
        {"-u text", args({"-u", "hello"}), "Zemta Technologies", "ZemtaHub", appDir + "/themes/default/", "hello"},
        {"options are case-sensitive", args({"-C", "Org"}), "Zemta Technologies", "ZemtaHub",
         appDir + "/themes/default/", "Wake up!"},
    };
    for (const auto &c : cases) {
        const StartOptions o = parseStartArguments(c.arguments);
        EXPECT_EQ(o.organisation, c.organisation) << c.name;
        EXPECT_EQ(o.application, c.application) << c.name;
        EXPECT_EQ(o.themeDirectory, c.theme) << c.name;
        EXPECT_EQ(o.wakeUpMessage, c.message) << c.name;
    }
    const StartOptions dirs = parseStartArguments(args({"-d", "./data", "-l", "/lib/x"}));
    EXPECT_EQ(dirs.dataDirectory, QStringLiteral("./data")); // resolved only when published
    EXPECT_EQ(dirs.libraryDirectory, QStringLiteral("/lib/x"));
    EXPECT_EQ(parseStartArguments(args({})).libraryDirectory, appDir);
    // A backslash after the dot counts as a separator too and comes out as a forward slash.
    EXPECT_EQ(resolveRelativePath(".\\t"), appDir + "/t");
    // A lone dot has no separator after it, so it is returned unchanged.
    EXPECT_EQ(resolveRelativePath("."), QStringLiteral("."));
    EXPECT_EQ(settingsScope(), QSettings::UserScope);
}

// The GL set-up is left out for the first window only when nobody asked
// for it, and the variable is as it was for the programs started later.
TEST(Startup, XcbGlLeftOutUnlessAskedFor)
{
    const QByteArray before = qgetenv("QT_XCB_GL_INTEGRATION");
    // qgetenv() gives an empty array both for an unset variable and for one set to nothing, so
    // whether it was set has to be remembered separately.
    const bool wasSet = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    const struct {
        const char *name;
        std::vector<const char *> argv;
        const char *preset;  // null: unset
        bool leftOut;
        const char *during;  // null: unset
    } cases[] = {
        {"nothing asked", {"OrvaneTV", "-t", "theme/"}, nullptr, true, "none"},
        {"-opengl", {"OrvaneTV", "-opengl"}, nullptr, false, nullptr},
        {"-OpenGL", {"OrvaneTV", "-d", "data", "-OpenGL"}, nullptr, false, nullptr},
        {"-opengl anywhere, as the display options read it", {"OrvaneTV", "-c", "-opengl"}, nullptr, false, nullptr},
        {"variable set", {"OrvaneTV"}, "xcb_egl", false, "xcb_egl"},
        {"variable set empty", {"OrvaneTV"}, "", false, ""},
    };
    for (const auto &c : cases) {
        if (c.preset)
            qputenv("QT_XCB_GL_INTEGRATION", c.preset);
        else
            qunsetenv("QT_XCB_GL_INTEGRATION");
        std::vector<char *> argv;
        for (const char *argument : c.argv)
            argv.push_back(const_cast<char *>(argument));
        // The returned flag must reach restoreXcbGl(). It says whether the variable was changed
        // here; with "xcb_egl" preset it is false, and restoring must then leave that value
        // standing.
        const bool leftOut = leaveOutXcbGl(int(argv.size()), argv.data());
        EXPECT_EQ(leftOut, c.leftOut) << c.name;
        // Being set and the value are checked apart, since a variable set to nothing must not be
        // mistaken for an unset one.
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"), c.during != nullptr) << c.name;
        if (c.during)
            EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray(c.during)) << c.name;
        restoreXcbGl(leftOut);
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"), c.preset != nullptr) << c.name;
        if (c.preset)
            EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray(c.preset)) << c.name;
    }
    if (wasSet)
        qputenv("QT_XCB_GL_INTEGRATION", before);
    else
        qunsetenv("QT_XCB_GL_INTEGRATION");
}

TEST(Startup, WindowIconPicksTheWidestThenTheLastDeepest)
{
    orvane_test::ScratchFolder folder;
    // In the first case the widest image sits in the middle, so neither taking the first nor
    // taking the last would pass. In the second, width and depth tie and index 1 must win over
    // index 0.
    const struct {
        const char *name;
        QList<QPair<int, int>> images;
        int width;
        int index; // which image was taken
    } cases[] = {
        {"16, 48, 32 -> 48", {{16, 32}, {48, 32}, {32, 32}}, 48, 1},
        {"two of 48 px and depth 32 -> the second", {{48, 32}, {48, 32}}, 48, 1},
        {"one image", {{24, 32}}, 24, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(folder.write("app.ico", ico(c.images)));
        const QImage best = bestIconImage(folder.file("app.ico"));
        EXPECT_EQ(best.width(), c.width) << c.name;
        EXPECT_EQ(best.pixelColor(0, 0).rgb(), kColours[c.index].rgb()) << c.name;
    }
    EXPECT_TRUE(bestIconImage(folder.file("missing.ico")).isNull());
}

// The shipped theme, built and as in the sources, holds every file a theme
// must; a copy missing one of them is named so the start refuses it.
TEST(Startup, ThemeFoldersMissingFilesAreNamed)
{
    EXPECT_EQ(missingThemeFiles(QStringLiteral(ORVANE_TEST_THEME_DIR)), QStringList());
    EXPECT_EQ(missingThemeFiles(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/")), QStringList());

    orvane_test::ScratchFolder theme;
    // The content is a single letter, because the check is about which files exist and not what
    // they hold.
    for (const QString &file : requiredThemeFiles())
        ASSERT_TRUE(theme.write(file, "x"));
    const QString folder = theme.path() + QLatin1Char('/');
    EXPECT_TRUE(missingThemeFiles(folder).isEmpty());
    // The removals add up: the first file is still missing when the second goes, hence the final
    // count of 2, which also shows that no other file is named.
    for (const QString &file : {QStringLiteral("intro/eula.html"), QStringLiteral("ctxbasecard.properties")}) {
        ASSERT_TRUE(QFile::remove(theme.file(file)));
        EXPECT_TRUE(missingThemeFiles(folder).contains(file)) << file.toStdString();
    }
    EXPECT_EQ(missingThemeFiles(folder).size(), 2);
}

// Windows that show get the program's icon as they first show; a widget a
// scene embeds (a window never mapped) and a child widget get none, and a
// window that brought its own icon keeps it.
TEST(Startup, WindowIconGoesToWindowsThatShow)
{
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    WindowIconOnShow iconOnShow{QIcon(red)};
    // Installed on the application, the filter sees the events of its widgets, so the windows
    // below need no set-up of their own.
    qApp->installEventFilter(&iconOnShow);
    const auto colourOf = [](const QIcon &icon) { return icon.pixmap(16).toImage().pixelColor(8, 8); };

    QWidget window;
    auto *child = new QPushButton(QStringLiteral("child"), &window);
    window.show();
    // The attribute tells whether the widget itself was given an icon. windowIcon() would not do
    // for the child, as it falls back to the parent's or the application's icon.
    EXPECT_TRUE(window.testAttribute(Qt::WA_SetWindowIcon));
    EXPECT_EQ(colourOf(window.windowIcon()), QColor(Qt::red));
    EXPECT_FALSE(child->testAttribute(Qt::WA_SetWindowIcon));

    QWidget ownIcon;
    ownIcon.setWindowIcon(QIcon(blue));
    ownIcon.show();
    EXPECT_EQ(colourOf(ownIcon.windowIcon()), QColor(Qt::blue));

    QGraphicsScene scene;
    auto *embedded = new QPushButton(QStringLiteral("embedded"));
    QGraphicsProxyWidget *proxy = scene.addWidget(embedded);
    proxy->show();
    embedded->show();
    // An embedded widget has no parent and still counts as a window, so isWindow() alone cannot
    // tell it from one that appears on the screen.
    ASSERT_TRUE(embedded->isWindow());
    EXPECT_FALSE(embedded->testAttribute(Qt::WA_SetWindowIcon));
    // An embedded widget may have no native window at all, so its icon is looked at only when
    // there is one.
    if (QWindow *handle = embedded->windowHandle()) {
        EXPECT_TRUE(handle->icon().isNull());
    }

    qApp->removeEventFilter(&iconOnShow);
}
