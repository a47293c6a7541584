#include "orvanetv/action.h"
#include "orvanetv/update_notifier.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using orvane_test::ScratchFolder;

// The catalogue's updater as the notifier sees it; answers come from a
// worker thread, as the real one's do.
class FakeUpdateService : public UpdateService
{
public:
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
        std::thread worker([this, call] { call(listener); });
        worker.join();
    }

    UpdateListener *listener = nullptr;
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
    bool hasPackageKeys() const { return settings->contains("update/package") || settings->contains("update/version"); }

    ScratchFolder folder;
    FakeUpdateService service;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<NtfUpdateImpl> notifier;
};

} // namespace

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
        FakeUpdateService fresh;
        NtfUpdateImpl due(&fresh, folder.path());
        settings->clear();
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
    notifier->setState(NtfUpdate::NOT_AVAILABLE);
    notifier->checkUpdateIfDue();
    EXPECT_EQ(service.checks, 0);
    notifier->checkUpdate();
    EXPECT_EQ(service.checks, 1);
    EXPECT_EQ(notifier->state(), NtfUpdate::CHECKING);

    QSignalSpy changed(notifier.get(), &NtfUpdate::signal_stateChanged);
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
        NtfUpdateImpl outside(&service, folder.path());
        const QString path = package(name);
        storePackage(path, 100);
        outside.loadSettings(settings.get());
        EXPECT_FALSE(hasPackageKeys()) << name.toStdString();
        EXPECT_TRUE(QFile::exists(path)) << name.toStdString();
        EXPECT_TRUE(outside.packagePath().isEmpty());
    }
}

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
    QObject::connect(notifier.get(), &NtfUpdate::signal_stateChanged, notifier.get(),
                     [&] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);
    notifier->checkUpdate();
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
    QTRY_COMPARE(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(1).toDouble(), 40.0);
}
