#include "platform/syndication/SyndicationClient.h"

#include "platform/Async.h"

namespace Tolvane::Platform {

void SyndicationClient::SetRequestHeader(const QString &name, const QString &value)
{
    // Setting a header again replaces it; HTTP header names ignore case.
    const QByteArray rawName = name.toUtf8();
    const QByteArray rawValue = value.toUtf8();
    for (auto &header : m_headers) {
        if (header.first.compare(rawName, Qt::CaseInsensitive) == 0) {
            header.second = rawValue;
            return;
        }
    }
    m_headers.append({rawName, rawValue});
}

QCoro::Task<SyndicationFeed> SyndicationClient::RetrieveFeedAsync(QUrl uri)
{
    // The headers and the cache setting are taken now, so a later change affects
    // only later retrievals. get() refuses anything but http and https before any I/O.
    const HttpResponse response = co_await m_network.get(uri, m_headers, BypassCacheOnRetrieve);

    // Nothing of this object is touched after the download: the client may be gone
    // by the time the parse ends. Relative addresses resolve against the address
    // that answered, after redirects.
    const auto parse = [body = response.body, documentUri = response.finalUrl, charset = response.charset] {
        return SyndicationFeed::Load(body, documentUri, charset);
    };
    co_return co_await runOffThread(parse);
}

} // namespace Tolvane::Platform
