#include "platform/ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "tolvane.platform.instance")

namespace Tolvane::Platform {

namespace {
// A client that has not sent its whole launch by then is dropped.
constexpr int ReadTimeoutMs = 5000;
constexpr int ConnectTimeoutMs = 1000;
constexpr int ReplyTimeoutMs = 5000;
const QByteArray Accepted = "accepted\n";
} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    return serverNameFor(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString SingleInstance::serverNameFor(const QString &runtimeDir, const QString &shortBase)
{
    const QString plain = runtimeDir + QStringLiteral("/tolvane-instance");
    if (QFile::encodeName(plain).size() <= MaxSocketPath)
        return plain;

    // Every start with this runtime folder must arrive at the same name, and
    // different runtime folders (test homes, say) at different ones.
    const QString folder = shortBase + QStringLiteral("/tolvane-%1").arg(::geteuid());
    const QByteArray encodedFolder = QFile::encodeName(folder);
    if (::mkdir(encodedFolder.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcInstance).noquote() << "cannot make" << folder << "-" << qt_error_string(errno);
        return {};
    }
    // A folder that someone else made, or that others may write to, could hold
    // their socket in place of ours.
    struct stat info {};
    if (::lstat(encodedFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0) {
        qCWarning(lcInstance).noquote() << folder << "is not a private folder of this user's - not using it";
        return {};
    }
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(runtimeDir), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QLatin1Char('/') + QString::fromLatin1(hash);
}

SingleInstance::Role SingleInstance::claim(const QString &arguments)
{
    if (m_serverName.isEmpty())
        return Role::Alone;
    // Two starts at the same moment must not both become the running instance:
    // the check and the listen happen under a lock file.
    QLockFile lock(m_serverName + QStringLiteral(".lock"));
    if (!lock.tryLock(ConnectTimeoutMs * 3))
        qCWarning(lcInstance) << "could not lock" << lock.fileName() << "- starting anyway";

    switch (handOver(arguments)) {
    case HandOver::Taken:
        return Role::HandedOver;
    case HandOver::NotTaken:
        // Taking its socket away would leave two instances writing the same files.
        return Role::Unresponsive;
    case HandOver::NoInstance:
        break;
    }
    if (listen())
        return Role::Primary;
    return Role::Alone;
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    m_server->close();
    m_server.reset();
}

SingleInstance::HandOver SingleInstance::handOver(const QString &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return HandOver::NoInstance;
    QJsonObject message;
    message.insert(QStringLiteral("arguments"), arguments);
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    // Only an answer proves that the running instance took the launch.
    QByteArray reply;
    socket.waitForBytesWritten(ReplyTimeoutMs); // false too when it was all written at once
    while (!reply.contains('\n') && socket.waitForReadyRead(ReplyTimeoutMs))
        reply += socket.readAll();
    if (reply != Accepted) {
        qCWarning(lcInstance) << "the running instance did not take the launch";
        return HandOver::NotTaken;
    }
    qCDebug(lcInstance) << "launch handed over to the running instance";
    return HandOver::Taken;
}

bool SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered, so a socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcInstance).noquote() << "cannot listen on" << m_serverName << "-" << m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QTimer::singleShot(ReadTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessageSize) {
            qCWarning(lcInstance) << "dropped an oversized launch message";
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(MaxMessageSize + 1).trimmed();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonValue arguments = document.object().value(QStringLiteral("arguments"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !arguments.isString()) {
        qCWarning(lcInstance) << "dropped a malformed launch message";
        socket->abort();
        return;
    }
    socket->write(Accepted);
    socket->disconnectFromServer();
    qCDebug(lcInstance).noquote() << "launch received:" << arguments.toString();
    Q_EMIT launchReceived(arguments.toString());
}

} // namespace Tolvane::Platform
