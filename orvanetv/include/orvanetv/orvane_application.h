#pragma once

#include <QApplication>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// The application object, and one running instance per user and program:
// the first start listens on a local socket in the user's runtime folder,
// named from the executable path; later starts hand it their message.
class OrvaneApplication : public QApplication
{
    Q_OBJECT

public:
    OrvaneApplication(int &argc, char **argv);
    ~OrvaneApplication() override;

    // True when a running instance took the message; false makes this one
    // the first instance (or, when delivery failed, a lone one).
    bool sendMessage(const QString &message, int timeoutMs);
    bool isFirstInstance() const { return m_server != nullptr; }

    // The socket and lock paths of this executable.
    static QString socketPath();

signals:
    void messageReceived(const QString &message);

private:
    bool deliver(const QString &message, int timeoutMs);
    void listen();
    void readClient();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
