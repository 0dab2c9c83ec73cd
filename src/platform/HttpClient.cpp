/*
 * Fetches an address as text by sending the collected User-Agent, waiting for the response and
 * turning its bytes into a QString, with a separate parser for addresses.
 */
#include "platform/HttpClient.h"

#include "platform/Error.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace Tolvane::Platform {

bool HttpClient::TryParseAddUserAgent(const QString &productToken)
{
    // product = token ["/" version], token characters of RFC 9110.
    static const QRegularExpression product(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+(/[!#$%&'*+.^_`|~0-9A-Za-z-]+)?$"));
    if (!product.match(productToken).hasMatch())
        return false;
    // Tokens add up in call order: "A/1" and then "B/2" give "A/1 B/2".
    m_userAgent = m_userAgent.isEmpty() ? productToken : m_userAgent + QLatin1Char(' ') + productToken;
    return true;
}

QString HttpClient::decodeBody(const QByteArray &body, const QByteArray &charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // An unknown charset name also ends up here. A UTF-8 mark is left to the UTF-8 decoder below.
    if (auto bom = QStringConverter::encodingForData(body); bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return decoder.decode(body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(body);
}

QCoro::Task<QString> HttpClient::GetStringAsync(QUrl uri)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!m_userAgent.isEmpty())
        headers.append({QByteArrayLiteral("User-Agent"), m_userAgent.toUtf8()});
    // A failed request throws out of this co_await, so an HTTP error page is never decoded.
    const HttpResponse response = co_await m_network.get(uri, headers);
    co_return decodeBody(response.body, response.charset);
}

QUrl parseAbsoluteUri(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Tolerant, as browsers are: a blank or a stray character in a typed or
    // published address is escaped rather than refused.
    QUrl url(text, QUrl::TolerantMode);
    // "page.html" has no scheme, so it gives an invalid QUrl.
    if (!url.isValid() || url.isRelative() || url.scheme().isEmpty())
        return {};
    return url;
}

} // namespace Tolvane::Platform
