#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

class QLocalSocket;

namespace Tolvane::Platform {

// One running Tolvane per user: a later start hands its launch arguments to the
// running process over a local socket and exits. The socket lives in the user's
// runtime folder ($XDG_RUNTIME_DIR, mode 0700), or in a private folder of the
// user's when that path is too long for a socket, and accepts only the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for the user's runtime folder ($XDG_RUNTIME_DIR, or Qt's fallback
    // runtime folder without it).
    static QString defaultServerName();
    // RUNTIME/tolvane-instance when that fits a socket address; otherwise a name
    // derived from RUNTIME's path in SHORTBASE/tolvane-UID, a folder made mode
    // 0700 and used only while it is the user's own and closed to others. Null
    // when there is no such folder.
    static QString serverNameFor(const QString &runtimeDir, const QString &shortBase = QStringLiteral("/tmp"));
    // The longest path a Unix socket address holds, in bytes.
    static constexpr qsizetype MaxSocketPath = 107;

    enum class Role {
        Primary,    // this process is the running instance and receives later launches
        HandedOver, // a running instance took the launch; this process should exit
        Alone,      // neither worked (no usable socket folder, say): run without hand-over
        Unresponsive, // an instance is there but did not take the launch
    };
    Role claim(const QString &arguments);
    // Stops taking launches, so a later start runs on its own instead of handing
    // its launch to a process that is on its way out.
    void release();

    // Longest launch message accepted, in bytes.
    static constexpr qint64 MaxMessageSize = 64 * 1024;

Q_SIGNALS:
    // A later start handed over its launch.
    void launchReceived(const QString &arguments);

private:
    enum class HandOver { NoInstance, Taken, NotTaken };
    HandOver handOver(const QString &arguments);
    bool listen();
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_serverName;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace Tolvane::Platform
