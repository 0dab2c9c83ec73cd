#include "platform/Network.h"

#include "platform/Async.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace Tolvane::Platform {

namespace {
QMutex g_policyMutex;
RequestPolicy g_policy;
} // namespace

RequestPolicy requestPolicy()
{
    QMutexLocker locker(&g_policyMutex);
    return g_policy;
}

void setRequestPolicy(const RequestPolicy &policy)
{
    QMutexLocker locker(&g_policyMutex);
    g_policy = policy;
}

QByteArray charsetOfContentType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

namespace {

void stopNetworkThread();

// The one thread all HTTP work of the process runs on. Started on first use; stopped
// when the application object goes, while Qt is still whole (the static destructor
// is only the fallback).
class NetworkThread {
public:
    NetworkThread()
    {
        m_thread.setObjectName(QStringLiteral("Tolvane network"));
        m_thread.start();
        qAddPostRoutine(stopNetworkThread);
    }
    ~NetworkThread() { stop(); }
    QThread *thread() { return &m_thread; }
    void stop()
    {
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
};

Q_GLOBAL_STATIC(NetworkThread, g_networkThread)

void stopNetworkThread()
{
    if (g_networkThread.exists() && !g_networkThread.isDestroyed())
        g_networkThread->stop();
}

// One request, handed from the awaiting coroutine to the network thread and back.
struct Exchange {
    // Set on the caller's thread before the request is posted; read-only afterwards.
    QUrl url;
    RequestPolicy policy;
    QNetworkRequest request;
    std::coroutine_handle<> waiter;
    QPointer<QObject> callerContext;
    // Written once in the network thread, before the waiter is resumed.
    std::optional<HttpResponse> response;
    std::exception_ptr error;
};

QString sizeCapMessage(const QString &address, const RequestPolicy &policy)
{
    return QStringLiteral("The answer from %1 is larger than %2 MB").arg(address, QString::number(policy.maxBodyBytes / (1024 * 1024)));
}

// One GET in the network thread. However it ends (finished, over the size cap, past
// the deadline, or cancelled with its session), the waiter gets exactly one outcome.
class Transfer : public QObject {
    Q_OBJECT
public:
    Transfer(QNetworkAccessManager &manager, std::shared_ptr<Exchange> exchange, QObject *parent)
        : QObject(parent), m_exchange(std::move(exchange)), m_reply(manager.get(m_exchange->request))
    {
        // Qt keeps at most six connections per HTTP/1.1 host and queues the rest of the
        // requests; a clock that ran in that queue would fail feeds the server never saw.
        // So both clocks start once the request has a connection of its own.
        m_idle.setSingleShot(true);
        m_deadline.setSingleShot(true);
        m_deadlineLeftMs = m_exchange->policy.totalTimeoutMs;
        connect(m_reply, &QNetworkReply::socketStartedConnecting, this, &Transfer::onTheWire);
        connect(m_reply, &QNetworkReply::requestSent, this, &Transfer::onTheWire);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Transfer::onTheWire);
        connect(m_reply, &QNetworkReply::downloadProgress, this, &Transfer::onTheWire);
        connect(m_reply, &QNetworkReply::downloadProgress, this, &Transfer::checkSize);
        connect(m_reply, &QNetworkReply::redirected, this, &Transfer::offTheWire);
        connect(m_reply, &QNetworkReply::finished, this, &Transfer::finish);
        connect(&m_idle, &QTimer::timeout, this, &Transfer::stalled);
        connect(&m_deadline, &QTimer::timeout, this, &Transfer::deadlinePassed);
    }

    // The owner is gone: the waiter hears so now, whatever the aborted reply does later.
    void cancel()
    {
        if (!m_exchange)
            return;
        m_cancelled = true;
        if (m_reply)
            m_reply->abort();
        finish();
    }

private:
    void checkSize(qint64 received, qint64 total)
    {
        const qint64 cap = m_exchange->policy.maxBodyBytes;
        if (received > cap || total > cap) {
            m_tooLarge = true;
            m_reply->abort();
        }
    }

    // Connecting, sending, or any sign of the answer: the request is being served.
    void onTheWire()
    {
        m_idle.start(m_exchange->policy.transferTimeoutMs);
        if (!m_deadline.isActive())
            m_deadline.start(std::max(0, m_deadlineLeftMs));
    }

    // A redirect may wait in the queue of another host: the clocks stop meanwhile and
    // the overall limit keeps what it has left.
    void offTheWire()
    {
        m_idle.stop();
        if (m_deadline.isActive()) {
            m_deadlineLeftMs = m_deadline.remainingTime();
            m_deadline.stop();
        }
    }

    void stalled()
    {
        m_stalled = true;
        m_reply->abort();
    }

    void deadlinePassed()
    {
        m_tookTooLong = true;
        m_reply->abort();
    }

    void finish()
    {
        if (!m_exchange)
            return;
        m_idle.stop();
        m_deadline.stop();
        const std::shared_ptr<Exchange> exchange = std::move(m_exchange);
        try {
            exchange->response = outcome(*exchange);
        } catch (...) {
            exchange->error = std::current_exception();
        }
        // The reply and its buffers are freed here, not on the caller's thread.
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->deleteLater();
        }
        deleteLater();
        const std::coroutine_handle<> waiter = exchange->waiter;
        const auto resume = [waiter] { waiter.resume(); };
        if (QObject *context = exchange->callerContext.data())
            QMetaObject::invokeMethod(context, resume, Qt::QueuedConnection);
    }

    HttpResponse outcome(const Exchange &exchange) const
    {
        const QString address = exchange.url.toDisplayString();
        if (m_cancelled || !m_reply)
            throw NetworkError(QStringLiteral("The request for %1 was cancelled").arg(address));
        if (m_tooLarge)
            throw NetworkError(sizeCapMessage(address, exchange.policy));
        if (m_tookTooLong)
            throw NetworkError(QStringLiteral("%1 did not finish in time").arg(address));
        if (m_stalled)
            throw NetworkError(QStringLiteral("%1 did not answer in time").arg(address));

        QNetworkReply *reply = m_reply.data();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        switch (reply->error()) {
        case QNetworkReply::NoError:
            break;
        case QNetworkReply::TooManyRedirectsError:
            throw NetworkError(QStringLiteral("Too many redirects from %1").arg(address));
        case QNetworkReply::InsecureRedirectError:
            throw NetworkError(QStringLiteral("%1 redirected to an insecure address").arg(address));
        default:
            if (status == 0)
                throw NetworkError(reply->errorString());
            break;
        }
        if (status != 0 && (status < 200 || status > 299)) {
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            throw NetworkError(reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                                : QStringLiteral("HTTP %1 %2").arg(QString::number(status), reason));
        }
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError(reply->errorString());

        HttpResponse response;
        response.finalUrl = reply->url();
        response.status = status;
        response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (response.contentType.isEmpty())
            response.contentType = reply->rawHeader("Content-Type");
        response.charset = charsetOfContentType(response.contentType);
        response.body = reply->readAll();
        if (response.body.size() > exchange.policy.maxBodyBytes)
            throw NetworkError(sizeCapMessage(address, exchange.policy));
        return response;
    }

    std::shared_ptr<Exchange> m_exchange; // null once handed back
    QPointer<QNetworkReply> m_reply;
    QTimer m_idle;     // no sign of progress for this long fails the request
    QTimer m_deadline; // the whole exchange on the wire
    int m_deadlineLeftMs = 0;
    bool m_tooLarge = false;
    bool m_stalled = false;
    bool m_tookTooLong = false;
    bool m_cancelled = false;
};

// Posts the request to the network thread and resumes the coroutine on its own thread
// with the response, or the failure unchanged.
class TransferAwaiter {
public:
    TransferAwaiter(detail::NetworkSession *session, std::shared_ptr<Exchange> exchange)
        : m_session(session), m_exchange(std::move(exchange)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    HttpResponse await_resume()
    {
        if (m_exchange->error)
            std::rethrow_exception(m_exchange->error);
        return std::move(*m_exchange->response);
    }

private:
    detail::NetworkSession *m_session;
    std::shared_ptr<Exchange> m_exchange;
};

} // namespace

// The manager and the transfers of one NetworkAccess, in the network thread.
class detail::NetworkSession : public QObject {
public:
    void start(std::shared_ptr<Exchange> exchange)
    {
        if (!m_manager) {
            // Made here so that it, its replies and their buffers belong to this thread.
            m_manager = new QNetworkAccessManager(this);
            m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        new Transfer(*m_manager, std::move(exchange), this);
    }

    void shutDown()
    {
        const auto transfers = findChildren<Transfer *>(Qt::FindDirectChildrenOnly);
        for (Transfer *transfer : transfers)
            transfer->cancel();
        deleteLater();
    }

private:
    QNetworkAccessManager *m_manager = nullptr;
};

void TransferAwaiter::await_suspend(std::coroutine_handle<> waiter)
{
    m_exchange->waiter = waiter;
    m_exchange->callerContext = detail::threadContext();
    const auto start = [session = m_session, exchange = m_exchange] { session->start(exchange); };
    QMetaObject::invokeMethod(m_session, start, Qt::QueuedConnection);
}

NetworkAccess::NetworkAccess()
    : m_session(new detail::NetworkSession)
{
    m_session->moveToThread(g_networkThread->thread());
}

NetworkAccess::~NetworkAccess()
{
    // Never waits. Requests posted earlier are started first (the thread's queue keeps
    // order), then every running one is cancelled and its waiter resumed.
    QMetaObject::invokeMethod(m_session, &detail::NetworkSession::shutDown, Qt::QueuedConnection);
}

QCoro::Task<HttpResponse> NetworkAccess::get(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                             bool bypassCache)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative())
        throw NetworkError(QStringLiteral("\"%1\" is not an absolute address").arg(url.toString()));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw NetworkError(QStringLiteral("Only http and https addresses can be fetched, not \"%1\"").arg(url.toString()));

    auto exchange = std::make_shared<Exchange>();
    exchange->url = url;
    exchange->policy = requestPolicy();
    QNetworkRequest &request = exchange->request;
    request.setUrl(url);
    request.setMaximumRedirectsAllowed(exchange->policy.maxRedirects);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // No transfer time-out of Qt's: it would run while the request waits for a
    // connection. The transfer keeps its own (see Transfer).
    request.setTransferTimeout(0);
    if (bypassCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    // Nothing of this object is touched after this point: it may be gone by the
    // time the response comes back.
    TransferAwaiter transfer(m_session, std::move(exchange));
    co_return co_await transfer;
}

} // namespace Tolvane::Platform

#include "Network.moc"
