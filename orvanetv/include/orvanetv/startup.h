#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

// What the command line of the program gives.
struct StartOptions
{
    QString organisation = QStringLiteral("Zemta Technologies");
    QString application = QStringLiteral("ZemtaHub");
    QString dataDirectory;
    QString libraryDirectory;
    QString themeDirectory;
    bool themeGiven = false;
    QString wakeUpMessage = QStringLiteral("Wake up!");
};

// Exact, case-sensitive options, each taking the next argument (also an
// empty one); an option in the last place is ignored. Directories are
// completed as the program uses them.
StartOptions parseStartArguments(const QStringList &arguments);

// "./x" and ".\x" become the application directory + "/x"; "./" alone the
// application directory; other paths stay.
QString resolveRelativePath(const QString &path);

// The theme directory ending in a separator: "/" when the path holds one.
QString withDirectorySeparator(const QString &path);

// The files a theme folder must hold, relative to it; without one the views
// would paint placeholder colours and the licence page would be empty.
QStringList requiredThemeFiles();
// Those of them missing from the theme directory (ending in a separator).
QStringList missingThemeFiles(const QString &themeDirectory);

// The widest image of an icon file; among equally wide ones the last of the
// deepest. Null when the file holds no image.
QImage bestIconImage(const QString &path);

// Gives each window the program's icon as it first shows on screen, in
// place of one icon for the whole application: the widgets the scenes embed
// are windows of their own (never mapped), and an application icon would be
// written into each one's X window at start, hundreds of times over.
class WindowIconOnShow : public QObject
{
public:
    explicit WindowIconOnShow(const QIcon &icon);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QIcon m_icon;
};

// Qt's GL set-up for X (the GL libraries and a probe context, made with the
// first window) serves no window here: the screens paint with the raster
// engine and the player makes its own context. Before the first window it is
// left out, unless -opengl (any case) is among the arguments or
// QT_XCB_GL_INTEGRATION is already set. True when it was left out.
bool leaveOutXcbGl(int argc, char **argv);
// After the first window, so that programs started from here find the
// variable as the program found it.
void restoreXcbGl(bool leftOut);

// User scope always: the system scope is a folder users cannot write.
inline QSettings::Scope settingsScope() { return QSettings::UserScope; }

// Registers the value types that travel in queued signals.
void registerStartupMetaTypes();
