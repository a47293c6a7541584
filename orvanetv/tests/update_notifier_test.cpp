/*
 * Drives two notifiers, one for the program's package and one for channel logos, against fakes of
 * the services behind them. A test asks for a check or a download, the fake records the request,
 * and the test then has the fake report a result from a worker thread that is joined at once. That
 * result stays queued until processEvents runs it on the test's own thread, and only then may
 * state, settings and files change. What a notifier remembers between runs lives in an ini file in
 * the scratch folder, so a second notifier loading the same settings plays the next start of the
 * program.
 */
#include "orvanetv/action.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/catalogue_update_notifiers.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include "qt_waits.h"

namespace {

using orvane_test::ScratchFolder;

// The catalogue's updater as the notifier sees it; answers come from a
// worker thread, as the real one's do.
class FakeUpdateService : public UpdateService
{
public:
    // A later registration replaces the earlier one, so when two notifiers share this service the
    // answers go to whichever registered last.
    void registerUpdateListener(UpdateListener *l) override { listener = l; }
    void checkUpdate(const std::string &id) override
    {
        ++checks;
        uuid = id;
    }
    void downloadUpdate() override { ++downloads; }
    void cancelDownload() override { ++cancels; }
    int getCurrentVersion() override { return current; }

    void answerFromWorker(std::function<void(UpdateListener *)> call)
    {
        // The join means the callback has returned before the test goes on, so what it queued is
        // certainly waiting. A callback that blocked until the GUI thread answered would deadlock
        // here. A listener must have been registered by now, as the pointer is passed on
        // unchecked.
        std::thread worker([this, call] { call(listener); });
        worker.join();
    }

    UpdateListener *listener = nullptr;
    // Stored packages are measured against this version: 200 counts as newer and 100 as already
    // running.
    int current = 100;
    int checks = 0;
    int downloads = 0;
    int cancels = 0;
    std::string uuid;
};

class UpdateNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // QSignalSpy can record an Action pointer only if its type is known to the meta-object
        // system.
        qRegisterMetaType<Action *>();
        settings = std::make_unique<QSettings>(folder.file("settings.ini"), QSettings::IniFormat);
        notifier = std::make_unique<NtfUpdateImpl>(&service, folder.path());
    }
    QString package(const QString &name)
    {
        EXPECT_TRUE(folder.write(name, "installer"));
        return folder.file(name);
    }
    void storePackage(const QString &path, int version)
    {
        settings->setValue("update/package", path);
        settings->setValue("update/version", version);
    }
    // True if either key is left, so a false result proves that both are gone.
    bool hasPackageKeys() const { return settings->contains("update/package") || settings->contains("update/version"); }

    ScratchFolder folder;
    FakeUpdateService service;
    std::unique_ptr<QSettings> settings;
    // Declared last and therefore destroyed first, while the service and settings it was given
    // still exist.
    std::unique_ptr<NtfUpdateImpl> notifier;
};

} // namespace

// The limit is strict: a check 7 days ago is not yet due and one 8 days ago is. A missing date and
// an unreadable one both count as due.
TEST_F(UpdateNotifierTest, AutomaticCheckRunsWhenTheLastIsOverAWeekOld)
{
    const QDate today = QDate::currentDate();
    const struct {
        QVariant lastCheck;
        int checks;
    } cases[] = {
        {today.addDays(-7).toString(Qt::TextDate), 0},
        {today.addDays(-8).toString(Qt::TextDate), 1},
        {QVariant(), 1},
        {QStringLiteral("not a date"), 1},
    };
    for (const auto &c : cases) {
        // Each row gets its own service and notifier, so the count starts at 0 and no state is
        // left over from the row before.
        FakeUpdateService fresh;
        NtfUpdateImpl due(&fresh, folder.path());
        settings->clear();
        // The invalid variant stands for a store without the key. Because of the clear above, no
        // date from an earlier row can remain.
        if (c.lastCheck.isValid())
            settings->setValue("update/lastcheck", c.lastCheck);
        due.loadSettings(settings.get());
        due.checkUpdateIfDue();
        EXPECT_EQ(fresh.checks, c.checks) << c.lastCheck.toString().toStdString();
    }
}

TEST_F(UpdateNotifierTest, AResultOnScreenSuppressesTheAutomaticCheck)
{
    notifier->loadSettings(settings.get());
    // No last check is stored, so one would be due. Only the result on show holds it back, and an
    // explicit checkUpdate below goes ahead regardless.
    notifier->setState(NtfUpdate::NOT_AVAILABLE);
    notifier->checkUpdateIfDue();
    EXPECT_EQ(service.checks, 0);
    notifier->checkUpdate();
    EXPECT_EQ(service.checks, 1);
    EXPECT_EQ(notifier->state(), NtfUpdate::CHECKING);

    QSignalSpy changed(notifier.get(), &NtfUpdate::signal_stateChanged);
    // Setting the state it already has must not emit.
    notifier->setState(NtfUpdate::CHECKING);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(UpdateNotifierTest, InstallationIdLosesItsBraces)
{
    settings->setValue("application/general/uuid", "{0a1b2c3d-0000-4000-8000-000000000001}");
    notifier->loadSettings(settings.get());
    notifier->checkUpdate();
    EXPECT_EQ(service.uuid, "0a1b2c3d-0000-4000-8000-000000000001");
}

TEST_F(UpdateNotifierTest, StoredPackagesAtStart)
{
    // Newer than the program: ready to install.
    const QString newer = package("update-200.deb");
    storePackage(newer, 200);
    notifier->loadSettings(settings.get());
    EXPECT_EQ(notifier->state(), NtfUpdate::READY);
    EXPECT_TRUE(QFile::exists(newer));

    // The running version: our own file is deleted and forgotten.
    NtfUpdateImpl equal(&service, folder.path());
    const QString current = package("update-100.deb");
    storePackage(current, 100);
    equal.loadSettings(settings.get());
    EXPECT_EQ(equal.state(), NtfUpdate::IDLE);
    EXPECT_FALSE(QFile::exists(current));
    EXPECT_FALSE(hasPackageKeys());

    // Any other file named in the store is forgotten, never deleted.
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("elsewhere/update-100.deb")}) {
        // Version 100 would get a file of our own deleted, as above. Here the first file has the
        // wrong name and the second lies in a subfolder, so only the keys go.
        NtfUpdateImpl outside(&service, folder.path());
        const QString path = package(name);
        storePackage(path, 100);
        outside.loadSettings(settings.get());
        EXPECT_FALSE(hasPackageKeys()) << name.toStdString();
        EXPECT_TRUE(QFile::exists(path)) << name.toStdString();
        EXPECT_TRUE(outside.packagePath().isEmpty());
    }
}

// Ownership is judged from the path alone, as none of these files is written. The file must sit
// directly in the download folder, and its name must have the expected form with an accepted
// extension.
TEST_F(UpdateNotifierTest, OwnsOnlyItsDownloadsInItsFolder)
{
    const struct {
        QString path;
        bool owned;
    } cases[] = {
        {folder.file("update-1362645000.deb"), true},
        {folder.file("update-7"), false},
        {folder.file("update-7.exe"), false},
        {folder.file("update-7.verylongext"), false},
        {folder.file("setup.exe"), false},
        {folder.file("sub/update-7.deb"), false},
        {folder.file("sub/../update-7.deb"), true},
        {QStringLiteral("/tmp/update-7.deb"), false},
        {QString(), false},
    };
    // Makes sub a real folder, so that sub/../update-7.deb can also be resolved on disk. It leads
    // back to the download folder and so counts as owned, unlike sub/update-7.deb.
    QDir(folder.path()).mkpath("sub");
    for (const auto &c : cases)
        EXPECT_EQ(notifier->ownsPackage(c.path), c.owned) << c.path.toStdString();
}

TEST_F(UpdateNotifierTest, InstallHandsTheFileUrlToACloseAction)
{
    const QString path = package("update-200.deb");
    storePackage(path, 200);
    notifier->loadSettings(settings.get());
    QSignalSpy actions(notifier.get(), &NtfUpdate::signal_handleAction);
    // Installing only emits an action that carries the package's URL. The stored version and the
    // READY state survive it, and packageHandedOver later drops the version but keeps the path.
    notifier->installUpdate();
    ASSERT_EQ(actions.count(), 1);
    // A child of the notifier until the controller takes it.
    Action *action = actions.at(0).at(0).value<Action *>();
    EXPECT_EQ(action->type(), Action::CLOSE_ORVANE);
    EXPECT_EQ(action->data().toUrl(), QUrl::fromLocalFile(path));
    // Kept while the close may still be declined.
    EXPECT_TRUE(settings->contains("update/version"));
    EXPECT_EQ(notifier->state(), NtfUpdate::READY);
    // Once the close goes ahead: found unusable at the next start, so deleted then.
    notifier->packageHandedOver();
    EXPECT_FALSE(settings->contains("update/version"));
    EXPECT_TRUE(settings->contains("update/package"));
}

TEST_F(UpdateNotifierTest, InstallAfterThePackageWasDeletedByHand)
{
    const QString path = package("update-200.deb");
    storePackage(path, 200);
    notifier->loadSettings(settings.get());
    // The file goes after loadSettings has already found it, so the notifier is READY with a stale
    // path. installUpdate must look again, emit nothing and forget both keys.
    QFile::remove(path);
    QSignalSpy actions(notifier.get(), &NtfUpdate::signal_handleAction);
    notifier->installUpdate();
    EXPECT_EQ(actions.count(), 0);
    EXPECT_EQ(notifier->state(), NtfUpdate::IDLE);
    EXPECT_FALSE(hasPackageKeys());
}

TEST_F(UpdateNotifierTest, WorkerCallbacksChangeStateOnlyOnTheGuiThread)
{
    notifier->loadSettings(settings.get());
    QThread *changedOn = nullptr;
    // A direct connection runs the lambda on whichever thread emits. With the default connection a
    // signal from the worker would be queued to this thread, and the mistake would go unseen.
    QObject::connect(notifier.get(), &NtfUpdate::signal_stateChanged, notifier.get(),
                     [&] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);
    notifier->checkUpdate();
    // checkUpdate has just changed the state to CHECKING on this thread, so the record is cleared
    // to catch only the change that follows.
    changedOn = nullptr;

    service.answerFromWorker([](UpdateListener *l) { l->updateCheckFinished(true, true, 0); });
    // Nothing touched until the GUI thread runs the queued call.
    EXPECT_EQ(notifier->state(), NtfUpdate::CHECKING);
    EXPECT_FALSE(settings->contains("update/lastcheck"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), NtfUpdate::AVAILABLE);
    EXPECT_EQ(changedOn, QThread::currentThread());
    EXPECT_EQ(settings->value("update/lastcheck").toString(), QDate::currentDate().toString(Qt::TextDate));

    // A download, named in UTF-8, becomes the ready package.
    notifier->downloadUpdate();
    // The letter outside ASCII checks the path's way through a UTF-8 std::string and back, both in
    // packagePath and in the stored settings.
    const QString path = folder.file(QStringLiteral("update-300-ä.deb"));
    const std::string utf8 = path.toStdString();
    service.answerFromWorker([utf8](UpdateListener *l) { l->downloadFinished(true, utf8, 300); });
    EXPECT_EQ(notifier->state(), NtfUpdate::DOWNLOADING);
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), NtfUpdate::READY);
    EXPECT_EQ(notifier->packagePath(), path);
    EXPECT_EQ(settings->value("update/package").toString(), path);
    EXPECT_EQ(settings->value("update/version").toInt(), 300);
}

TEST_F(UpdateNotifierTest, CheckAndDownloadResults)
{
    notifier->loadSettings(settings.get());
    const struct {
        bool success;
        bool available;
        // The first row reports failure together with an available update: success is what counts
        // first, so the result is CHECK_FAILED.
        int state;
    } checks[] = {{false, true, NtfUpdate::CHECK_FAILED}, {true, false, NtfUpdate::NOT_AVAILABLE}};
    for (const auto &c : checks) {
        notifier->checkUpdate();
        service.answerFromWorker([c](UpdateListener *l) { l->updateCheckFinished(c.success, c.available, 0); });
        QCoreApplication::processEvents();
        EXPECT_EQ(notifier->state(), c.state);
    }
    EXPECT_TRUE(settings->contains("update/lastcheck")) << "the successful check is remembered";

    notifier->downloadUpdate();
    service.answerFromWorker([](UpdateListener *l) { l->downloadFinished(false, "", 0); });
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), NtfUpdate::DOWNLOAD_FAILED);
    EXPECT_FALSE(hasPackageKeys());

    // A ready package outranks what the check finds.
    const QString path = package("update-200.deb");
    storePackage(path, 200);
    // Version 200 is above the running 100, so this second notifier starts as READY. An update
    // found by its check must not push it back to AVAILABLE.
    NtfUpdateImpl ready(&service, folder.path());
    ready.loadSettings(settings.get());
    ready.checkUpdate();
    service.answerFromWorker([](UpdateListener *l) { l->updateCheckFinished(true, true, 0); });
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.state(), NtfUpdate::READY);
}

TEST_F(UpdateNotifierTest, ProgressPassesThrough)
{
    QSignalSpy progress(notifier.get(), &NtfUpdate::signal_downloadProgress);
    service.answerFromWorker([](UpdateListener *l) { l->downloadProgress(10.0, 40.0); });
    // Waits for the signal instead of running the event loop once, so the test does not depend on
    // when it is delivered.
    ASSERT_SOON_EQ(progress.count(), 1, 5000);
    // The second number arrives as the 40.0 that was sent.
    EXPECT_EQ(progress.at(0).at(1).toDouble(), 40.0);
}

namespace {

QByteArray pngOf(QColor colour, int width = 8, int height = 8)
{
    // Returns encoded PNG bytes, so tests can compare whole files as well as pixels.
    return orvane_test::solidPng(QSize(width, height), colour, QImage::Format_RGB32);
}

// The logo updater as the notifier sees it: a fetch writes what the test
// laid out into the download folder; answers come from a worker thread.
class FakeLogoFetcher : public LogoFetcher
{
public:
    void setListener(LogoUpdateListener *l) override { listener = l; }
    int channelCount() override { return channels; }
    // The files are written before this returns, but the end is reported only by endFromWorker.
    // The test therefore decides what happens in between, such as a cancel or another download.
    void fetch(const std::string &into, const std::string &since) override
    {
        ++fetches;
        folder = QString::fromStdString(into);
        date = since;
        for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
            // The key 9018/news.png, for example, is written to dvb-t/9018/news.png below the
            // folder asked for. Its parent folders are made first because QFile does not create
            // them.
            const QString path = folder + QStringLiteral("/dvb-t/") + it.key();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(it.value());
        }
    }
    void cancel() override { ++cancels; }

    // The two counts are whatever the test passes and need not match the files written by fetch.
    void endFromWorker(unsigned stored, unsigned failed)
    {
        std::thread worker([this, stored, failed] { listener->logosUpdated(stored, failed); });
        worker.join();
    }

    LogoUpdateListener *listener = nullptr;
    int channels = 3;
    int fetches = 0;
    int cancels = 0;
    QString folder;
    std::string date;
    // Path below the download's dvb-t folder -> bytes.
    QMap<QString, QByteArray> answers;
};

class LogoUpdateNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.file("settings.ini"), QSettings::IniFormat);
        fetcher = new FakeLogoFetcher;
        notifier = std::make_unique<NtfLogoUpdateImpl>(fetcher, logos(), download());
        notifier->loadSettings(settings.get());
    }
    void TearDown() override
    {
        // SvgTool is shared by the process, so the folder is reset before the scratch folder goes
        // and later tests do not look there.
        SvgTool::instance()->setUpdatedLogoFolder(QString());
        // The logo lookups opened the theme's files.
        ThemeHandler::destroyAll();
    }
    QString logos() const { return folder.file("logos"); }
    QString download() const { return folder.file("logo-download"); }
    // Check, download and the end of the download as the updater reports it.
    void downloadEnding(unsigned stored, unsigned failed)
    {
        notifier->checkUpdate();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(notifier->state(), NtfUpdate::AVAILABLE);
        notifier->downloadUpdate();
        ASSERT_EQ(notifier->state(), NtfUpdate::DOWNLOADING);
        fetcher->endFromWorker(stored, failed);
        EXPECT_EQ(notifier->state(), NtfUpdate::DOWNLOADING) << "changed off the GUI thread";
        QCoreApplication::processEvents();
    }
    QByteArray installed(const QString &relative) const
    {
        // A missing file reads as empty bytes, so isEmpty serves as a check that nothing was
        // installed.
        QFile file(logos() + QLatin1Char('/') + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ScratchFolder folder;
    std::unique_ptr<QSettings> settings;
    FakeLogoFetcher *fetcher = nullptr; // owned by the notifier
    std::unique_ptr<NtfLogoUpdateImpl> notifier;
};

} // namespace

TEST_F(LogoUpdateNotifierTest, InstallPutsOnlyNewPicturesWithinTheCapsWhereTheScreensLookFirst)
{
    const QByteArray same = pngOf(Qt::red);
    const QByteArray fresh = pngOf(Qt::green);
    ASSERT_TRUE(folder.write("logos/9018/news.png", same));
    // Only the first of the six may be installed. The others are identical to the installed logo,
    // not a picture, one pixel over the width cap, named with capitals and a space, or in a folder
    // that is not a number.
    fetcher->answers = {
        {"9018/film_one.png", fresh},
        {"9018/news.png", same},
        {"9018/kids_ii_.png", "<html>not found</html>"},
        {"9018/wide.png", pngOf(Qt::blue, NtfLogoUpdateImpl::kMaxLogoSide + 1, 4)},
        {"9018/Upper Case.png", fresh},
        {"x9/other.png", fresh},
    };
    SvgTool::instance()->setUpdatedLogoFolder(logos());
    // The lookup must fail before the install, or finding the logo afterwards would prove nothing.
    // "Film One" on 9018 corresponds to 9018/film_one.png.
    EXPECT_TRUE(SvgTool::instance()->getLogoByName("Film One", 9018, 0, 0).isNull());

    downloadEnding(6, 0);
    EXPECT_EQ(notifier->state(), NtfUpdate::READY);
    EXPECT_EQ(notifier->waitingLogos(), QStringList{"9018/film_one.png"});
    EXPECT_TRUE(installed("9018/film_one.png").isEmpty()) << "nothing changes before install";
    EXPECT_EQ(fetcher->date, "") << "no install yet: every logo is asked for";

    QSignalSpy applied(notifier.get(), &NtfLogoUpdateImpl::signal_logosApplied);
    notifier->installUpdate();
    EXPECT_EQ(notifier->state(), NtfUpdate::IDLE);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(installed("9018/film_one.png"), fresh);
    EXPECT_EQ(installed("9018/news.png"), same);
    EXPECT_FALSE(QFile::exists(logos() + "/9018/wide.png"));
    EXPECT_FALSE(QDir(download()).exists()) << "the download goes once installed";
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(settings->value("logos/installed").toString(), today);

    // The same name was looked up in vain before the install, so remembered logos are dropped
    // before asking again.
    SvgTool::instance()->forgetLogos();
    const QPixmap logo = SvgTool::instance()->getLogoByName("Film One", 9018, 0, 0);
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.toImage().pixelColor(2, 2), QColor(Qt::green));

    // The next download asks only for what changed since.
    downloadEnding(0, 0);
    // The date of the install, in ISO form, is handed to the fetcher as the starting point, where
    // the first download passed an empty string.
    EXPECT_EQ(fetcher->date, today.toStdString());
}

TEST_F(LogoUpdateNotifierTest, CheckAndDownloadEndByWhatCame)
{
    const struct Case {
        const char *what;
        int channels;
        int checked;
        unsigned stored;
        unsigned failed;
        bool fetchesSomething;
        // A 0 marks rows whose check does not end in AVAILABLE. The loop leaves them before any
        // download, so the value is not compared.
        int downloaded;
    } cases[] = {
        {"no updater", -1, NtfUpdate::CHECK_FAILED, 0, 0, false, 0},
        {"no channels", 0, NtfUpdate::NOT_AVAILABLE, 0, 0, false, 0},
        {"every answer failed", 3, NtfUpdate::AVAILABLE, 0, 3, false, NtfUpdate::DOWNLOAD_FAILED},
        {"nothing new", 3, NtfUpdate::AVAILABLE, 1, 2, true, NtfUpdate::NOT_AVAILABLE},
        {"something new", 3, NtfUpdate::AVAILABLE, 1, 2, false, NtfUpdate::READY},
    };
    ASSERT_TRUE(folder.write("logos/9018/news.png", pngOf(Qt::red)));
    for (const Case &c : cases) {
        // All rows share one fetcher and one notifier, so the channel count and the answers are
        // set afresh each time.
        fetcher->channels = c.channels;
        fetcher->answers.clear();
        if (c.downloaded == NtfUpdate::READY)
            fetcher->answers.insert("9018/news.png", pngOf(Qt::yellow));
        else if (c.fetchesSomething)
            fetcher->answers.insert("9018/news.png", pngOf(Qt::red));
        notifier->checkUpdate();
        EXPECT_EQ(notifier->state(), c.checked) << c.what;
        if (c.checked != NtfUpdate::AVAILABLE)
            continue;
        notifier->downloadUpdate();
        fetcher->endFromWorker(c.stored, c.failed);
        QCoreApplication::processEvents();
        EXPECT_EQ(notifier->state(), c.downloaded) << c.what;
        // A READY download is still waiting to be installed, so only the other outcomes must have
        // cleared the folder.
        if (c.downloaded != NtfUpdate::READY) {
            EXPECT_FALSE(QDir(download()).exists()) << c.what;
        }
    }
}

TEST_F(LogoUpdateNotifierTest, AnAnswerAfterCancelOrARestartedDownloadChangesNothing)
{
    fetcher->answers = {{"9018/film_one.png", pngOf(Qt::green)}};
    notifier->checkUpdate();
    notifier->downloadUpdate();
    fetcher->endFromWorker(1, 0); // queued, not yet run
    // The end of the download is already queued and will still be delivered. The notifier has to
    // recognise it as out of date and stay IDLE instead of becoming READY.
    notifier->cancelDownload();
    EXPECT_EQ(fetcher->cancels, 2) << "one before the download, one for the cancel";
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), NtfUpdate::IDLE);
    EXPECT_FALSE(QDir(download()).exists());

    // An answer of the first of two downloads does not end the second.
    notifier->downloadUpdate();
    fetcher->endFromWorker(1, 0);
    // The end of the first download is queued before the second begins and delivered after. Both
    // ends carry the same counts, so the notifier must tell them apart by the download they belong
    // to, and only the one sent below may finish it.
    notifier->downloadUpdate();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), NtfUpdate::DOWNLOADING);
    fetcher->endFromWorker(1, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), NtfUpdate::READY);
}
