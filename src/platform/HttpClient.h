#pragma once

#include "platform/Network.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace Tolvane::Platform {

// Web requests for pages and the search service.
class HttpClient {
public:
    HttpClient() = default;

    // Adds a product token ("Tolvane/2.0") to the User-Agent of every later
    // request. Gives false (and changes nothing) when the token is malformed.
    bool TryParseAddUserAgent(const QString &productToken);
    QString userAgent() const { return m_userAgent; }

    // GET; the body decoded by the Content-Type charset, else by a byte-order mark,
    // else as UTF-8 (invalid bytes replaced). Fails with NetworkError.
    QCoro::Task<QString> GetStringAsync(QUrl uri);

    // The bytes-to-text rule of GetStringAsync, on its own for tests.
    static QString decodeBody(const QByteArray &body, const QByteArray &charset);

private:
    NetworkAccess m_network;
    QString m_userAgent;
};

// Parses text as an absolute address; an invalid result (not absolute, malformed)
// when it is not one.
QUrl parseAbsoluteUri(const QString &text);

} // namespace Tolvane::Platform
