#include "platform/Network.h"

#include "platform/Error.h"

#include <QCoroNetworkReply>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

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

NetworkAccess::NetworkAccess()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkAccess::~NetworkAccess()
{
    *m_shuttingDown = true;
    bool running = false;
    const auto replies = m_manager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning()) {
            running = true;
            reply->abort();
        }
    }
    // The aborted replies announce their end through the event loop; the manager
    // (their parent) must still be there when they do.
    if (running)
        m_manager.release()->deleteLater();
}

QCoro::Task<HttpResponse> NetworkAccess::get(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                             bool bypassCache)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative())
        throw NetworkError(QStringLiteral("\"%1\" is not an absolute address").arg(url.toString()));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw NetworkError(QStringLiteral("Only http and https addresses can be fetched, not \"%1\"").arg(url.toString()));

    const RequestPolicy policy = requestPolicy();
    const std::shared_ptr<bool> shuttingDown = m_shuttingDown;
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(policy.maxRedirects);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(policy.transferTimeoutMs);
    if (bypassCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_manager->get(request), [](QNetworkReply *r) { r->deleteLater(); });

    bool tooLarge = false;
    bool tookTooLong = false;
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge, cap = policy.maxBodyBytes](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            tooLarge = true;
            raw->abort();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &tookTooLong] {
        tookTooLong = true;
        raw->abort();
    });
    deadline.start(policy.totalTimeoutMs);

    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
    deadline.stop();

    const QString address = url.toDisplayString();
    if (tooLarge)
        throw NetworkError(QStringLiteral("The answer from %1 is larger than %2 MB")
                               .arg(address, QString::number(policy.maxBodyBytes / (1024 * 1024))));
    if (tookTooLong)
        throw NetworkError(QStringLiteral("%1 did not finish in time").arg(address));

    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (raw->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::OperationCanceledError:
        if (*shuttingDown)
            throw NetworkError(QStringLiteral("The request for %1 was cancelled").arg(address));
        // Qt's transfer time-out is the only other abort.
        throw NetworkError(QStringLiteral("%1 did not answer in time").arg(address));
    case QNetworkReply::TooManyRedirectsError:
        throw NetworkError(QStringLiteral("Too many redirects from %1").arg(address));
    case QNetworkReply::InsecureRedirectError:
        throw NetworkError(QStringLiteral("%1 redirected to an insecure address").arg(address));
    default:
        if (status == 0)
            throw NetworkError(raw->errorString());
        break;
    }
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw NetworkError(reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                            : QStringLiteral("HTTP %1 %2").arg(status).arg(reason));
    }
    if (raw->error() != QNetworkReply::NoError)
        throw NetworkError(raw->errorString());

    HttpResponse response;
    response.finalUrl = raw->url();
    response.status = status;
    response.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (response.contentType.isEmpty())
        response.contentType = raw->rawHeader("Content-Type");
    response.charset = charsetOfContentType(response.contentType);
    response.body = raw->readAll();
    if (response.body.size() > policy.maxBodyBytes)
        throw NetworkError(QStringLiteral("The answer from %1 is larger than %2 MB")
                               .arg(address, QString::number(policy.maxBodyBytes / (1024 * 1024))));
    co_return response;
}

} // namespace Tolvane::Platform
