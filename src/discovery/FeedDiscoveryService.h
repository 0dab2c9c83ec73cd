#pragma once

#include "models/FeedSearchResult.h"
#include "models/FeedSource.h"
#include "platform/HttpClient.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

namespace Tolvane::Services {

// What a search gives: the hits, and whether the service could not be asked or
// its answer not read. A failure keeps the hits gathered up to it.
struct FeedSearchOutcome {
    QList<Models::FeedSearchResultPtr> hits;
    bool failed = false;
};

// Finds feeds: the feed-search service, and resolving a typed address.
class FeedDiscoveryService {
public:
    // The search service's base address (no trailing slash); tests point it at a
    // loopback server.
    explicit FeedDiscoveryService(QString searchBaseAddress = DefaultSearchBaseAddress);

    static inline const QString DefaultSearchBaseAddress = QStringLiteral(TOLVANE_FEED_SEARCH_BASE);
    static inline const QString UserAgentProduct = QStringLiteral("Tolvane/2.0");

    // Never throws: a failed request gives the hits gathered so far, marked as
    // failed, so that the page can tell it from an answer without hits.
    QCoro::Task<FeedSearchOutcome> SearchFeedsAsync(QString query);
    static QString GetJsonString(const QJsonObject &object, const QString &name);
    static qint64 GetJsonNumber(const QJsonObject &object, const QString &name);
    static QString StripFeedIdPrefix(const QString &feedId);

    // Null when the download fails or nothing usable is found.
    QCoro::Task<Models::FeedSourcePtr> ResolveFeedAsync(QString text);
    static bool LooksLikeFeed(const QString &text);
    // The address ResolveFeedAsync fetches for typed text: trimmed, with "https://"
    // in front unless it starts with "http://" or "https://" (any case). Null when
    // the text is blank.
    static QString typedFeedAddress(const QString &text);
    static QString ExtractHtmlTitle(const QString &text);
    static Models::FeedSourcePtr FindFeedLink(const QString &text, const QUrl &pageUri);

    static const QRegularExpression &LinkTagRegex();
    static const QRegularExpression &HrefRegex();
    static const QRegularExpression &TitleRegex();

private:
    Platform::HttpClient http;
    QString searchBaseAddress_;
};

} // namespace Tolvane::Services
