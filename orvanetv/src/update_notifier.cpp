#include "orvanetv/update_notifier.h"

#include "orvanetv/action.h"
#include "orvanetv/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

const QString kLastCheck = QStringLiteral("update/lastcheck");
const QString kPackage = QStringLiteral("update/package");
const QString kVersion = QStringLiteral("update/version");
const QString kInstallationId = QStringLiteral("application/general/uuid");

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
    if (m_service)
        m_service->registerUpdateListener(nullptr);
}

void NtfUpdateImpl::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit signal_stateChanged();
}

void NtfUpdateImpl::checkUpdateIfDue()
{
    if (m_state != IDLE)
        return;
    if (m_lastCheck.isValid() && m_lastCheck.addDays(7) >= QDate::currentDate())
        return;
    checkUpdate();
}

void NtfUpdateImpl::checkUpdate()
{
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
    if (path.isEmpty() || m_packageFolder.isEmpty())
        return false;
    const QFileInfo file(path);
    if (!packageName.match(file.fileName()).hasMatch())
        return false;
    const QString folder = QDir(m_packageFolder).canonicalPath();
    return !folder.isEmpty() && file.absoluteDir().canonicalPath() == folder;
}

bool NtfUpdateImpl::isPackageReady()
{
    if (!m_packagePath.isEmpty() && QFile::exists(m_packagePath)) {
        const int current = m_service ? m_service->getCurrentVersion() : 0;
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
    m_installationId.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    m_lastCheck = QDate::fromString(m_settings->value(kLastCheck, QString()).toString(), Qt::TextDate);
    if (isPackageReady())
        setState(READY);
}

void NtfUpdateImpl::installUpdate()
{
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
    emit signal_downloadProgress(received, expected);
}

void NtfUpdateImpl::finishCheck(bool success, bool available)
{
    if (!success) {
        setState(CHECK_FAILED);
        return;
    }
    m_lastCheck = QDate::currentDate();
    if (m_settings)
        m_settings->setValue(kLastCheck, m_lastCheck.toString(Qt::TextDate));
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
    m_packagePath = path;
    m_packageVersion = version;
    setState(READY);
    if (m_settings) {
        m_settings->setValue(kVersion, version);
        m_settings->setValue(kPackage, path);
    }
}
