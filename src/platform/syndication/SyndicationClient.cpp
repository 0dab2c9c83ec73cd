#include "platform/syndication/SyndicationClient.h"

#include "platform/Async.h"

#include <memory>
#include <utility>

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
    HttpResponse response = co_await m_network.get(uri, m_headers, BypassCacheOnRetrieve);

    // Nothing of this object is touched after the download: the client may be gone
    // by the time the parse ends. Relative addresses resolve against the address
    // that answered, after redirects. The body sits in a holder that the worker
    // empties, so a large body is freed there and not on this thread (the work
    // object may be copied on its way).
    const auto body = std::make_shared<QByteArray>(std::move(response.body));
    const auto parse = [body, documentUri = response.finalUrl, charset = response.charset] {
        const QByteArray bytes = std::exchange(*body, {});
        return SyndicationFeed::Load(bytes, documentUri, charset);
    };
    co_return co_await runOffThread(parse);
}

} // namespace Tolvane::Platform
