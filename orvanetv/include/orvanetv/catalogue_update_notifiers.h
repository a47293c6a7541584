#pragma once

// The update notifiers over the catalogue's updaters, made by the catalogue
// bridge; screens see them as NtfUpdate.

#include "orvanetv/update_notifier.h"

#include <vimbal/logo_updater.h>
#include <vimbal/updater.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <string>

class QSettings;

// What the notifier needs of the catalogue's updater; the real one wraps
// Updater, tests bring their own.
class UpdateService
{
public:
    virtual ~UpdateService() = default;
    virtual void registerUpdateListener(UpdateListener *listener) = 0;
    virtual void checkUpdate(const std::string &uuid) = 0;
    virtual void downloadUpdate() = 0;
    virtual void cancelDownload() = 0;
    virtual int getCurrentVersion() = 0;
};

class NtfUpdateImpl : public NtfUpdate, public UpdateListener
{
    Q_OBJECT

public:
    // packageFolder is where the updater saves its downloads.
    NtfUpdateImpl(Updater *updater, const QString &packageFolder);
    NtfUpdateImpl(UpdateService *service, const QString &packageFolder);
    ~NtfUpdateImpl() override;

    void checkUpdateIfDue() override;
    void checkUpdate() override;
    void downloadUpdate() override;
    void cancelDownload() override;
    void installUpdate() override;
    void packageHandedOver() override;
    int state() override { return m_state; }
    void setState(int state) override;
    void loadSettings(QSettings *settings) override;
    bool ownsPackage(const QString &path) const override;

    bool isPackageReady();
    QString packagePath() const { return m_packagePath; }
    int packageVersion() const { return m_packageVersion; }
    QString installationId() const { return m_installationId; }
    QDate lastCheck() const { return m_lastCheck; }

    // Called on the updater's worker thread: each hops to the GUI thread
    // before it reads or writes any state.
    void updateCheckFinished(bool valid, bool available, int versionCode) override;
    void downloadFinished(bool success, std::string filePath, int versionCode) override;
    void downloadProgress(double received, double expected) override;

private:
    void finishCheck(bool success, bool available);
    void finishDownload(bool success, const QString &path, int version);

    std::unique_ptr<UpdateService> m_ownService;
    UpdateService *m_service = nullptr;
    QString m_packageFolder;
    int m_state = IDLE;
    QString m_packagePath;
    int m_packageVersion = 0;
    QSettings *m_settings = nullptr;
    QString m_installationId;
    QDate m_lastCheck;
};

// What the logo notifier needs of the catalogue's logo updater; the real one
// wraps LogoUpdater over the channel list, tests bring their own.
class LogoFetcher
{
public:
    virtual ~LogoFetcher() = default;
    virtual void setListener(LogoUpdateListener *listener) = 0;
    // Channels whose logos can be asked for.
    virtual int channelCount() = 0;
    // Every channel's logo into <folder>/dvb-t/<network id>/<name>.png;
    // the listener hears when the last one ended.
    virtual void fetch(const std::string &folder, const std::string &date) = 0;
    virtual void cancel() = 0;
};

// Channel logos from the logo server: a check finds channels to ask for, a
// download fetches their logos into a folder of its own, and install moves
// the new or changed ones (each a picture within the size cap) into the
// folder the screens look in first.
class NtfLogoUpdateImpl : public NtfUpdate, public LogoUpdateListener
{
    Q_OBJECT

public:
    enum { LOGO_TYPE_ID = 21 };
    // A logo larger than this either way is not taken.
    static const int kMaxLogoSide = 1024;

    // logoFolder: <network id>/<name>.png, read by the screens;
    // downloadFolder: where a download lands until it is installed.
    NtfLogoUpdateImpl(LogoFetcher *fetcher, const QString &logoFolder, const QString &downloadFolder);
    ~NtfLogoUpdateImpl() override;

    QString name() const override { return QStringLiteral("NtfLogoUpdate"); }
    int typeId() const override { return LOGO_TYPE_ID; }

    void checkUpdateIfDue() override {}
    void checkUpdate() override;
    void downloadUpdate() override;
    void cancelDownload() override;
    void installUpdate() override;
    int state() override { return m_state; }
    void setState(int state) override;
    void loadSettings(QSettings *settings) override;

    // New or changed logos waiting for install, as paths below the logo folder.
    QStringList waitingLogos() const { return m_waiting; }
    QString logoFolder() const { return m_logoFolder; }

    // On the updater's worker thread: hops to the GUI thread.
    void logosUpdated(unsigned stored, unsigned failed) override;

signals:
    // Installed logos are in the logo folder: pictures drawn from it before are stale.
    void signal_logosApplied();

private:
    void finishDownload(unsigned stored, unsigned failed);
    QStringList changedLogos() const;
    void dropDownload();

    std::unique_ptr<LogoFetcher> m_fetcher;
    QString m_logoFolder;
    QString m_downloadFolder;
    QStringList m_waiting;
    int m_state = IDLE;
    QSettings *m_settings = nullptr;
    QString m_lastInstall;
    // Counts downloads started or cancelled; an answer carries the count of
    // its own so a late one is dropped. Read on the updater's thread.
    std::atomic<unsigned> m_batch{0};
};
