#include "discovery/FeedDiscoveryService.h"

#include "platform/Text.h"
#include "platform/html/HtmlEntities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace Tolvane::Services {

using Models::FeedSearchResult;
using Models::FeedSearchResultPtr;
using Models::FeedSource;
using Models::FeedSourcePtr;

namespace {

// The feed-search request: key "count" first, "query" last.
const QString kSearchPath = QStringLiteral("/v3/search/feeds?count=25&query=");

// How much of a document is sniffed for a feed's root element.
constexpr qsizetype kSniffLength = 1000;

// Matched case-insensitively. Unicode properties give \b and \s their Unicode
// meaning (a letter such as "é" is a word character, a no-break space is white
// space), the meaning these patterns were written for; PCRE2 alone is ASCII-only.
constexpr QRegularExpression::PatternOptions kTagOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

QRegularExpression prepared(const QString &pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression regex(pattern, options);
    Q_ASSERT(regex.isValid());
    regex.optimize();
    return regex;
}

const QRegularExpression &titleElementRegex()
{
    static const QRegularExpression regex =
        prepared(QStringLiteral(R"(<title[^>]*>(.*?)</title>)"),
                 kTagOptions | QRegularExpression::DotMatchesEverythingOption);
    return regex;
}

using Platform::isBlank;

// Decodes character references and trims, as attribute values and titles need.
QString decodedAndTrimmed(QStringView captured)
{
    return Platform::Html::HtmlDecode(captured.toString()).trimmed();
}

// A feed's title element is often a CDATA section; its markers are no part of
// the title. Each complete section gives its content; the rest stays as it is.
QString withoutCdataMarkers(QStringView text)
{
    constexpr QStringView open = u"<![CDATA[";
    constexpr QStringView close = u"]]>";
    QString out;
    qsizetype done = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, done);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0)
            break;
        out += text.sliced(done, start - done);
        out += text.sliced(start + open.size(), end - start - open.size());
        done = end + close.size();
    }
    if (done == 0)
        return text.toString();
    out += text.sliced(done);
    return out;
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The absolute address an href denotes relative to the page, or an invalid URL
// when none results.
QUrl resolveHref(const QUrl &pageUri, const QString &href)
{
    const QUrl reference(href, QUrl::TolerantMode);
    if (!reference.isValid())
        return {};
    const QUrl resolved = pageUri.resolved(reference);
    if (!resolved.isValid() || resolved.isRelative())
        return {};
    return resolved;
}

} // namespace

FeedDiscoveryService::FeedDiscoveryService(QString searchBaseAddress)
    : searchBaseAddress_(std::move(searchBaseAddress))
{
    // The non-failing add; a malformed token would only leave Qt's default agent.
    (void)http.TryParseAddUserAgent(UserAgentProduct);
    // Build the shared patterns ahead of their first use.
    (void)LinkTagRegex();
    (void)HrefRegex();
    (void)TitleRegex();
    (void)titleElementRegex();
}

const QRegularExpression &FeedDiscoveryService::LinkTagRegex()
{
    static const QRegularExpression regex = prepared(QStringLiteral(R"(<link\b[^>]*>)"), kTagOptions);
    return regex;
}

const QRegularExpression &FeedDiscoveryService::HrefRegex()
{
    static const QRegularExpression regex =
        prepared(QStringLiteral(R"(href\s*=\s*["']([^"']+)["'])"), kTagOptions);
    return regex;
}

const QRegularExpression &FeedDiscoveryService::TitleRegex()
{
    static const QRegularExpression regex =
        prepared(QStringLiteral(R"(title\s*=\s*["']([^"']*)["'])"), kTagOptions);
    return regex;
}

QCoro::Task<FeedSearchOutcome> FeedDiscoveryService::SearchFeedsAsync(QString query)
{
    FeedSearchOutcome outcome;
    QList<FeedSearchResultPtr> &results = outcome.hits;
    if (isBlank(query))
        co_return outcome;

    try {
        // toPercentEncoding keeps exactly the unreserved characters and writes the
        // UTF-8 bytes of all others with upper-case digits. fromEncoded takes the
        // bytes as they are, so Qt neither decodes nor re-encodes the query.
        const QByteArray address = searchBaseAddress_.toUtf8() + kSearchPath.toUtf8()
                                   + QUrl::toPercentEncoding(query.trimmed());
        const QUrl uri = QUrl::fromEncoded(address, QUrl::StrictMode);

        const QString body = co_await http.GetStringAsync(uri);

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
        // An answer that is no search answer at all is a failure, not an empty one.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            outcome.failed = true;
            co_return outcome;
        }
        const QJsonObject top = document.object();
        if (!top.contains(QLatin1String("results")))
            co_return outcome;
        const QJsonValue resultsValue = top.value(QLatin1String("results"));
        if (!resultsValue.isArray()) {
            outcome.failed = true;
            co_return outcome;
        }

        const QJsonArray hits = resultsValue.toArray();
        for (const QJsonValue &element : hits) {
            // An element that is not an object ends the walk; the hits so far stay.
            if (!element.isObject()) {
                outcome.failed = true;
                break;
            }
            const QJsonObject item = element.toObject();
            QString identity = GetJsonString(item, QStringLiteral("feedId"));
            if (identity.isEmpty())
                identity = GetJsonString(item, QStringLiteral("id"));
            const QString url = StripFeedIdPrefix(identity);
            if (url.isEmpty())
                continue;

            auto hit = std::make_shared<FeedSearchResult>();
            hit->SetTitle(GetJsonString(item, QStringLiteral("title")));
            hit->SetUrl(url);
            hit->SetWebsite(GetJsonString(item, QStringLiteral("website")));
            hit->SetDescription(GetJsonString(item, QStringLiteral("description")));
            hit->SetIconUrl(GetJsonString(item, QStringLiteral("iconUrl")));
            hit->SetSubscribers(GetJsonNumber(item, QStringLiteral("subscribers")));
            results.append(std::move(hit));
        }
    } catch (...) {
        // No connection, a status other than success, a body that can't be read.
        outcome.failed = true;
    }
    co_return outcome;
}

QString FeedDiscoveryService::GetJsonString(const QJsonObject &object, const QString &name)
{
    const auto it = object.constFind(name);
    if (it == object.constEnd() || !it->isString())
        return {};
    const QString value = it->toString();
    // A JSON "" is an empty string, not a missing one.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

qint64 FeedDiscoveryService::GetJsonNumber(const QJsonObject &object, const QString &name)
{
    const auto it = object.constFind(name);
    if (it == object.constEnd() || !it->isDouble())
        return 0;
    const double value = std::trunc(it->toDouble());
    // Out-of-range numbers saturate at the ends of the 64-bit range; the cast
    // itself would be undefined there. 2^63 is the first double above the maximum.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(value))
        return 0;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value < -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

QString FeedDiscoveryService::StripFeedIdPrefix(const QString &feedId)
{
    if (feedId.isEmpty())
        return {};
    if (!feedId.startsWith(QLatin1String("feed/"), Qt::CaseInsensitive))
        return feedId;
    // "feed/" alone leaves an empty (not a null) identity.
    const QString rest = feedId.sliced(5);
    return rest.isNull() ? QString(QLatin1String("")) : rest;
}

QCoro::Task<FeedSourcePtr> FeedDiscoveryService::ResolveFeedAsync(QString text)
{
    const QString address = typedFeedAddress(text);
    if (address.isNull())
        co_return FeedSourcePtr();

    const QUrl uri = Platform::parseAbsoluteUri(address);
    if (!uri.isValid())
        co_return FeedSourcePtr();

    QString document;
    try {
        document = co_await http.GetStringAsync(uri);
    } catch (...) {
        co_return FeedSourcePtr();
    }

    if (LooksLikeFeed(document)) {
        auto feed = std::make_shared<FeedSource>();
        const QString title = ExtractHtmlTitle(document);
        feed->SetTitle(title.isNull() ? uri.host() : title);
        // The address as typed and completed, not the URL layer's normal form.
        feed->SetUrl(address);
        co_return feed;
    }
    co_return FindFeedLink(document, uri);
}

QString FeedDiscoveryService::typedFeedAddress(const QString &text)
{
    if (isBlank(text))
        return {};
    QString address = text.trimmed();
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("https://"));
    return address;
}

bool FeedDiscoveryService::LooksLikeFeed(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QStringView head = QStringView(text).first(std::min(text.size(), kSniffLength));
    return head.contains(QLatin1String("<rss"), Qt::CaseInsensitive)
           || head.contains(QLatin1String("<feed"), Qt::CaseInsensitive)
           || head.contains(QLatin1String("<rdf:RDF"), Qt::CaseInsensitive);
}

QString FeedDiscoveryService::ExtractHtmlTitle(const QString &text)
{
    const QRegularExpressionMatch match = titleElementRegex().match(text);
    if (!match.hasMatch())
        return {};
    const QString title = decodedAndTrimmed(withoutCdataMarkers(match.capturedView(1)));
    if (title.isEmpty())
        return {};
    return title;
}

FeedSourcePtr FeedDiscoveryService::FindFeedLink(const QString &text, const QUrl &pageUri)
{
    if (text.isEmpty())
        return nullptr;

    QRegularExpressionMatchIterator tags = LinkTagRegex().globalMatch(text);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tagMatch = tags.next();
        const QStringView tag = tagMatch.capturedView(0);
        if (!tag.contains(QLatin1String("alternate"), Qt::CaseInsensitive))
            continue;
        if (!tag.contains(QLatin1String("application/rss+xml"), Qt::CaseInsensitive)
            && !tag.contains(QLatin1String("application/atom+xml"), Qt::CaseInsensitive))
            continue;

        const QRegularExpressionMatch hrefMatch = HrefRegex().match(tag);
        if (!hrefMatch.hasMatch())
            continue;
        const QString href = decodedAndTrimmed(hrefMatch.capturedView(1));

        // A page must not send the app to a local file or another non-web
        // address: such a link counts as one that cannot be resolved.
        const QUrl resolved = resolveHref(pageUri, href);
        if (!resolved.isValid() || !isWebScheme(resolved))
            continue;

        const QRegularExpressionMatch titleMatch = TitleRegex().match(tag);
        const QString title = titleMatch.hasMatch() ? decodedAndTrimmed(titleMatch.capturedView(1)) : QString();

        auto feed = std::make_shared<FeedSource>();
        feed->SetTitle(title.isEmpty() ? pageUri.host() : title);
        feed->SetUrl(resolved.toString(QUrl::FullyEncoded));
        return feed;
    }
    return nullptr;
}

} // namespace Tolvane::Services
