/*
 * Runs two update flows as state machines that report through signal_stateChanged: the program
 * package, fetched by an UpdateService, and channel logos, fetched by a LogoFetcher. In both, a
 * check can lead to AVAILABLE, a download to READY, and installUpdate acts on what was fetched.
 * Results of checks and downloads go through onOwnThread before they change any state. The package
 * flow keeps path, version and last check date in QSettings, so a finished download survives a
 * restart once loadSettings has run. The logo flow compares the pictures with the installed ones
 * and moves over those that differ.
 */
#include "orvanetv/catalogue_update_notifiers.h"

#include "orvanetv/action.h"
#include "orvanetv/log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <cstdio>

namespace {

const QString kLastCheck = QStringLiteral("update/lastcheck");
// Package path and version belong together: isPackageReady needs both to accept a download after a
// restart.
const QString kPackage = QStringLiteral("update/package");
const QString kVersion = QStringLiteral("update/version");
const QString kInstallationId = QStringLiteral("application/general/uuid");
const QString kLogosInstalled = QStringLiteral("logos/installed");
// The updater's folder below a download: <network id>/<name>.png under it.
const QString kLogoProtocolFolder = QStringLiteral("dvb-t");
// As the updater caps a logo's download.
const qint64 kMaxLogoBytes = 1 << 20;

// Adapts an Updater to the UpdateService interface. With a null updater the calls do nothing and
// the version is 0. The updater is borrowed and must outlive this object.
class UpdaterService : public UpdateService
{
public:
    explicit UpdaterService(Updater *updater) : m_updater(updater) {}
    void registerUpdateListener(UpdateListener *listener) override
    {
        if (m_updater)
            m_updater->registerUpdateListener(listener);
    }
    void checkUpdate(const std::string &uuid) override
    {
        if (m_updater)
            m_updater->checkUpdate(uuid);
    }
    void downloadUpdate() override
    {
        if (m_updater)
            m_updater->downloadUpdate();
    }
    void cancelDownload() override
    {
        if (m_updater)
            m_updater->cancelDownload();
    }
    int getCurrentVersion() override { return m_updater ? m_updater->getCurrentVersion() : 0; }

private:
    Updater *m_updater;
};

} // namespace

// Delegates with a null service, so nothing is registered until the adapter exists. The cast picks
// the UpdateService overload, as a bare nullptr would fit both constructors.
NtfUpdateImpl::NtfUpdateImpl(Updater *updater, const QString &packageFolder)
    : NtfUpdateImpl(static_cast<UpdateService *>(nullptr), packageFolder)
{
    m_ownService = std::make_unique<UpdaterService>(updater);
    m_service = m_ownService.get();
    m_service->registerUpdateListener(this);
}

NtfUpdateImpl::NtfUpdateImpl(UpdateService *service, const QString &packageFolder)
    : m_service(service), m_packageFolder(packageFolder)
{
    if (m_service)
        m_service->registerUpdateListener(this);
}

NtfUpdateImpl::~NtfUpdateImpl()
{
    // The adapter in m_ownService is still alive here, because members are destroyed only after
    // the destructor body.
    if (m_service)
        m_service->registerUpdateListener(nullptr);
}

void NtfUpdateImpl::setState(int state)
{
    if (state == m_state)
        return;
    // The new state is stored before the signal, so slots that ask for state() see it. Setting the
    // same state again emits nothing.
    m_state = state;
    emit signal_stateChanged();
}

void NtfUpdateImpl::checkUpdateIfDue()
{
    if (m_state != IDLE)
        return;
    // With a last check on 1 March, addDays(7) gives 8 March, so checks are skipped up to and
    // including that day and resume on the 9th. An invalid date, as when no check was ever stored,
    // counts as due.
    if (m_lastCheck.isValid() && m_lastCheck.addDays(7) >= QDate::currentDate())
        return;
    checkUpdate();
}

void NtfUpdateImpl::checkUpdate()
{
    // Set before the service is called, so a quick answer is not overwritten by CHECKING.
    setState(CHECKING);
    if (m_service)
        m_service->checkUpdate(m_installationId.toStdString());
}

void NtfUpdateImpl::downloadUpdate()
{
    setState(DOWNLOADING);
    if (m_service)
        m_service->downloadUpdate();
}

void NtfUpdateImpl::cancelDownload()
{
    setState(IDLE);
    if (m_service)
        m_service->cancelDownload();
}

bool NtfUpdateImpl::ownsPackage(const QString &path) const
{
    // Only the package type the updater downloads goes to the desktop.
    static const QRegularExpression packageName(QStringLiteral("^update-[0-9]+\\.deb$"));
    // An unset path or folder owns nothing, which keeps isPackageReady from deleting a file in
    // that case.
    if (path.isEmpty() || m_packageFolder.isEmpty())
        return false;
    const QFileInfo file(path);
    // For example update-12.deb passes, while update-.deb and update-12.deb.bak do not.
    if (!packageName.match(file.fileName()).hasMatch())
        return false;
    const QString folder = QDir(m_packageFolder).canonicalPath();
    // Canonical paths resolve symbolic links, so two spellings of one folder compare equal. A
    // missing folder yields an empty path, and without the first test two missing folders would
    // match.
    return !folder.isEmpty() && file.absoluteDir().canonicalPath() == folder;
}

// More than a query: when the answer is no, it forgets the package in memory and in the settings,
// and may delete the file.
bool NtfUpdateImpl::isPackageReady()
{
    if (!m_packagePath.isEmpty() && QFile::exists(m_packagePath)) {
        const int current = m_service ? m_service->getCurrentVersion() : 0;
        // The package must be newer than the running program. With version 120 running, package
        // 121 is ready, while package 120 is already installed and gets cleared away.
        if (m_packageVersion > current)
            return true;
        // Only a package of our own is removed; any other path is just forgotten.
        if (ownsPackage(m_packagePath))
            QFile::remove(m_packagePath);
    }
    if (m_settings) {
        m_settings->remove(kPackage);
        m_settings->remove(kVersion);
    }
    m_packagePath.clear();
    m_packageVersion = 0;
    return false;
}

void NtfUpdateImpl::loadSettings(QSettings *settings)
{
    m_settings = settings;
    if (!m_settings)
        return;
    m_packagePath = m_settings->value(kPackage, QString()).toString();
    m_packageVersion = m_settings->value(kVersion, 0).toInt();
    m_installationId = m_settings->value(kInstallationId, QString()).toString();
    // The id is sent without the braces of the usual UUID text form, so {ab-12} becomes ab-12.
    m_installationId.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    // The date format must match the one finishCheck writes, or the stored date reads as invalid
    // and a check is due at every start.
    m_lastCheck = QDate::fromString(m_settings->value(kLastCheck, QString()).toString(), Qt::TextDate);
    if (isPackageReady())
        setState(READY);
}

void NtfUpdateImpl::installUpdate()
{
    // Tested again because the file may have vanished since the state became READY.
    if (!isPackageReady()) {
        setState(IDLE);
        return;
    }
    // The version stays until the close goes ahead: a declined close keeps
    // the package for the next start.
    const QUrl url = QUrl::fromLocalFile(m_packagePath);
    emit signal_handleAction(new Action(this, Action::CLOSE_ORVANE, QVariant(url)));
}

void NtfUpdateImpl::packageHandedOver()
{
    // The path stays stored on purpose. At the next start the version reads as 0, so
    // isPackageReady finds nothing newer and can delete the leftover file if it is ours.
    if (m_settings)
        m_settings->remove(kVersion);
}

void NtfUpdateImpl::updateCheckFinished(bool valid, bool available, int)
{
    onOwnThread([this, valid, available] { finishCheck(valid, available); });
}

void NtfUpdateImpl::downloadFinished(bool success, std::string filePath, int versionCode)
{
    const QString path = QString::fromStdString(filePath); // UTF-8
    onOwnThread([this, success, path, versionCode] { finishDownload(success, path, versionCode); });
}

void NtfUpdateImpl::downloadProgress(double received, double expected)
{
    // Emitted on the thread that reports the progress; it touches no member, and Qt's automatic
    // connections queue it for receivers living on another thread.
    emit signal_downloadProgress(received, expected);
}

void NtfUpdateImpl::finishCheck(bool success, bool available)
{
    if (!success) {
        setState(CHECK_FAILED);
        return;
    }
    // Recorded for successful checks only, so a failed one does not postpone the next by a week.
    m_lastCheck = QDate::currentDate();
    if (m_settings)
        m_settings->setValue(kLastCheck, m_lastCheck.toString(Qt::TextDate));
    // A package already downloaded and newer than the program takes precedence over the check's
    // own answer, which spares a second download.
    const int current = m_service ? m_service->getCurrentVersion() : 0;
    if (m_packageVersion > current)
        setState(READY);
    else
        setState(available ? AVAILABLE : NOT_AVAILABLE);
}

void NtfUpdateImpl::finishDownload(bool success, const QString &path, int version)
{
    if (!success) {
        setState(m_state == CANCELLING ? DOWNLOAD_CANCELLED : DOWNLOAD_FAILED);
        return;
    }
    // Path and version are set before READY is announced, since a slot may call installUpdate
    // straight away.
    m_packagePath = path;
    m_packageVersion = version;
    setState(READY);
    if (m_settings) {
        m_settings->setValue(kVersion, version);
        m_settings->setValue(kPackage, path);
    }
}

NtfLogoUpdateImpl::NtfLogoUpdateImpl(LogoFetcher *fetcher, const QString &logoFolder, const QString &downloadFolder)
    : m_fetcher(fetcher), m_logoFolder(logoFolder), m_downloadFolder(downloadFolder)
{
    if (m_fetcher)
        m_fetcher->setListener(this);
}

NtfLogoUpdateImpl::~NtfLogoUpdateImpl()
{
    // Once the listener is gone no answer reaches this object.
    if (m_fetcher) {
        m_fetcher->setListener(nullptr);
        m_fetcher->cancel();
    }
    // Logos waiting for installation go too; unlike the package, they are not kept for the next
    // start.
    dropDownload();
}

void NtfLogoUpdateImpl::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit signal_stateChanged();
}

void NtfLogoUpdateImpl::loadSettings(QSettings *settings)
{
    m_settings = settings;
    if (m_settings)
        m_lastInstall = m_settings->value(kLogosInstalled, QString()).toString();
}

void NtfLogoUpdateImpl::checkUpdate()
{
    setState(CHECKING);
    // The count is available at once, so CHECKING and the result are both signalled within this
    // call. Without a fetcher, -1 stands for a failed check.
    const int channels = m_fetcher ? m_fetcher->channelCount() : -1;
    if (channels < 0)
        setState(CHECK_FAILED);
    else
        setState(channels > 0 ? AVAILABLE : NOT_AVAILABLE);
}

void NtfLogoUpdateImpl::downloadUpdate()
{
    if (!m_fetcher || m_fetcher->channelCount() <= 0) {
        setState(m_fetcher ? NOT_AVAILABLE : DOWNLOAD_FAILED);
        return;
    }
    // The running fetch is cancelled before its folder is removed, and mkpath then creates the
    // folder anew, so files of an earlier download do not mix with the new ones.
    m_fetcher->cancel();
    dropDownload();
    if (!QDir().mkpath(m_downloadFolder)) {
        setState(DOWNLOAD_FAILED);
        return;
    }
    ++m_batch;
    setState(DOWNLOADING);
    m_fetcher->fetch(m_downloadFolder.toStdString(), m_lastInstall.toStdString());
}

void NtfLogoUpdateImpl::cancelDownload()
{
    // Makes a result already waiting in logosUpdated stale: if it was taken under batch 3, it no
    // longer matches batch 4 and is dropped.
    ++m_batch;
    if (m_fetcher)
        m_fetcher->cancel();
    dropDownload();
    setState(IDLE);
}

void NtfLogoUpdateImpl::logosUpdated(unsigned stored, unsigned failed)
{
    const unsigned batch = m_batch;
    onOwnThread([this, batch, stored, failed] {
        // An answer to a download cancelled or started again since.
        if (batch == m_batch)
            finishDownload(stored, failed);
    });
}

void NtfLogoUpdateImpl::finishDownload(unsigned stored, unsigned failed)
{
    if (m_state != DOWNLOADING)
        return;
    // The files on disk decide, not the counters. With nothing changed, 0 stored and 5 failed
    // gives DOWNLOAD_FAILED, while 3 stored and 2 failed gives NOT_AVAILABLE.
    m_waiting = changedLogos();
    if (!m_waiting.isEmpty()) {
        setState(READY);
        return;
    }
    dropDownload();
    setState(stored == 0 && failed > 0 ? DOWNLOAD_FAILED : NOT_AVAILABLE);
}

// Downloaded logos that are pictures within the caps and differ from the
// installed ones, as <network id>/<name>.png.
QStringList NtfLogoUpdateImpl::changedLogos() const
{
    // Both name patterns exclude path separators, so the relative paths that installUpdate joins
    // to the logo folder stay one folder and one file deep.
    static const QRegularExpression networkName(QStringLiteral("^[0-9]{1,9}$"));
    static const QRegularExpression logoName(QStringLiteral("^[a-z0-9_]{1,200}\\.png$"));
    QStringList changed;
    const QDir root(m_downloadFolder + QLatin1Char('/') + kLogoProtocolFolder);
    const QStringList networks = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &network : networks) {
        if (!networkName.match(network).hasMatch())
            continue;
        const QDir folder(root.filePath(network));
        const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &file : files) {
            if (!logoName.match(file.fileName()).hasMatch() || file.size() <= 0 || file.size() > kMaxLogoBytes)
                continue;
            QImageReader reader(file.filePath());
            // The size comes from the picture's header, so an oversized one is turned away before
            // read() below decodes it in full.
            const QSize size = reader.size();
            if (!size.isValid() || size.width() > kMaxLogoSide || size.height() > kMaxLogoSide)
                continue;
            if (reader.read().isNull())
                continue;
            const QString relative = network + QLatin1Char('/') + file.fileName();
            QFile downloaded(file.filePath());
            // A logo that is not installed yet fails to open and so counts as changed. Sizes are
            // compared first, which avoids reading both files when they already differ.
            QFile installed(m_logoFolder + QLatin1Char('/') + relative);
            if (installed.open(QIODevice::ReadOnly) && downloaded.open(QIODevice::ReadOnly) &&
                installed.size() == downloaded.size() && installed.readAll() == downloaded.readAll())
                continue;
            changed << relative;
        }
    }
    return changed;
}

void NtfLogoUpdateImpl::installUpdate()
{
    if (m_state != READY || m_waiting.isEmpty()) {
        dropDownload();
        setState(IDLE);
        return;
    }
    const QString source = m_downloadFolder + QLatin1Char('/') + kLogoProtocolFolder + QLatin1Char('/');
    int installed = 0;
    for (const QString &relative : qAsConst(m_waiting)) {
        const QString target = m_logoFolder + QLatin1Char('/') + relative;
        // rename does not create folders, so the one for a network without logos so far has to
        // exist first. It also works only within one file system, which the download and logo
        // folders must share.
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A rename replaces the old logo at once; a reader never sees half a file.
        if (std::rename(QFile::encodeName(source + relative).constData(), QFile::encodeName(target).constData()) == 0)
            ++installed;
        else
            ORVANE_ERROR("cannot install the logo %s", qPrintable(relative));
    }
    m_waiting.clear();
    // Removes what was not moved as well, including logos whose rename failed.
    dropDownload();
    m_lastInstall = QDate::currentDate().toString(Qt::ISODate);
    if (m_settings)
        m_settings->setValue(kLogosInstalled, m_lastInstall);
    if (installed > 0)
        emit signal_logosApplied();
    setState(IDLE);
}

void NtfLogoUpdateImpl::dropDownload()
{
    // An empty path would make QDir stand for the current directory, and removeRecursively would
    // then delete that.
    if (!m_downloadFolder.isEmpty())
        QDir(m_downloadFolder).removeRecursively();
}
