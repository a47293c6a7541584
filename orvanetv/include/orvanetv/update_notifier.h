#pragma once

#include "orvanetv/plugin_cfg_object.h"

#include <QString>

class Action;
class QSettings;

// The software update as the screens see it: a state, a download progress
// and, on install, a close action carrying the installer's file URL.
class NtfUpdate : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 9 };
    enum State {
        IDLE = 0,
        CHECKING = 1,
        AVAILABLE = 2,
        NOT_AVAILABLE = 3,
        CHECK_FAILED = 4,
        DOWNLOAD_CANCELLED = 5,
        DOWNLOADING = 6,
        CANCELLING = 7,
        DOWNLOAD_FAILED = 8,
        READY = 9
    };

    QString name() const override { return QStringLiteral("NtfUpdate"); }
    int typeId() const override { return TYPE_ID; }

    virtual void checkUpdateIfDue() = 0;
    virtual void checkUpdate() = 0;
    virtual void downloadUpdate() = 0;
    virtual void cancelDownload() = 0;
    virtual void installUpdate() = 0;
    virtual int state() = 0;
    virtual void setState(int state) = 0;
    virtual void loadSettings(QSettings *settings) = 0;
    // True for a file this notifier downloaded itself; the controller opens
    // no other local file handed over with a close.
    virtual bool ownsPackage(const QString &) const { return false; }
    // The close that opens the package goes ahead: the package counts as
    // tried, and is removed at the next start.
    virtual void packageHandedOver() {}

signals:
    void signal_updateCheckFinished(bool success, bool available, QString text);
    void signal_downloadFinished(bool success, QString path, QString version);
    void signal_downloadProgress(double received, double total);
    void signal_stateChanged();
    void signal_handleAction(Action *action);
};
