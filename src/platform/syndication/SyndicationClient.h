#pragma once

#include "platform/Network.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

namespace Tolvane::Platform {

// Downloads a feed document and parses it off the UI thread. Several retrievals
// may run at once on one client; the documents parsed at the same time in the
// whole process add up to at most 128 MB (two at the size cap, any number of
// ordinary ones), the others wait for their turn asynchronously.
class SyndicationClient {
public:
    SyndicationClient() = default;

    bool BypassCacheOnRetrieve = false;
    void SetRequestHeader(const QString &name, const QString &value);

    // Fails (through the task, never at the call) for a non-web address, an HTTP
    // failure, a body over the size cap, a time-out, or a document that is no feed.
    QCoro::Task<SyndicationFeed> RetrieveFeedAsync(QUrl uri);

private:
    NetworkAccess m_network;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace Tolvane::Platform
