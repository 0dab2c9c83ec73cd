#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace Tolvane::Platform {

namespace detail {
class NetworkSession;
} // namespace detail

// Every request of the application is configured here, in one place.
struct RequestPolicy {
    int maxRedirects = 10;
    // No progress for this long fails the request. Both time-outs count from when
    // the request has a connection, never while it waits in the queue for one.
    int transferTimeoutMs = 30'000;
    // The whole transfer may take at most this long, so a server that drips
    // bytes forever cannot hold a refresh open.
    int totalTimeoutMs = 120'000;
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
};

// The policy new requests use. Tests lower the time-outs and the size cap.
RequestPolicy requestPolicy();
void setRequestPolicy(const RequestPolicy &policy);

struct HttpResponse {
    QUrl finalUrl;
    int status = 0;
    QByteArray contentType;
    QByteArray charset; // from the Content-Type parameter; empty when none
    QByteArray body;
};

// Owns one QNetworkAccessManager, which lives in the process's network thread: the
// replies' buffering and signals, and the copy out of a large body, happen there, and
// the awaiting coroutine receives only the finished response, on its own thread.
// Requests still running when this object goes fail with "was cancelled", so no
// coroutine that awaits one is left suspended for ever.
class NetworkAccess {
public:
    NetworkAccess();
    ~NetworkAccess();
    NetworkAccess(const NetworkAccess &) = delete;
    NetworkAccess &operator=(const NetworkAccess &) = delete;

    // GET with our redirect cap, time-outs and size cap. Only http and https
    // addresses are fetched; any other fails before any I/O. A status other than
    // 2xx fails with "HTTP <code> <reason>". All failures are NetworkError.
    QCoro::Task<HttpResponse> get(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                  bool bypassCache = false);

private:
    // Lives in the network thread; it cancels its requests and deletes itself there
    // once told that this object is gone.
    detail::NetworkSession *m_session;
};

// The charset parameter of a Content-Type header value, lower-cased; empty when none.
QByteArray charsetOfContentType(const QByteArray &contentType);

} // namespace Tolvane::Platform
