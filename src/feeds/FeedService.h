#pragma once

#include "models/Article.h"
#include "models/FeedSource.h"
#include "platform/syndication/SyndicationClient.h"

#include <QCoroTask>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace Tolvane::Services {

// Downloads feeds and turns their entries into articles.
class FeedService {
public:
    FeedService();

    // The articles of one feed in document order. Fails (through the task) for a
    // null address (ArgumentError), an address that is not absolute
    // (UriFormatError), and every failure of the download or the parse.
    QCoro::Task<QList<Models::ArticlePtr>> FetchFeedAsync(QString url, QString feedName);
    // All feeds at once, merged newest first; feeds that fail contribute nothing.
    QCoro::Task<QList<Models::ArticlePtr>> FetchAllAsync(QList<Models::FeedSourcePtr> feeds);
    QCoro::Task<QList<Models::ArticlePtr>> FetchFeedOrEmptyAsync(Models::FeedSourcePtr feed);

    static Models::ArticlePtr CreateArticle(const Platform::SyndicationItem &item, const QString &feedName);
    static QString GetEncodedContent(const Platform::SyndicationItem &item);
    static QString GetItemLink(const Platform::SyndicationItem &item);
    static QDateTime GetItemDate(const Platform::SyndicationItem &item);
    static QString FindMediaImage(const Platform::SyndicationItem &item);
    static QString FindEnclosureImage(const Platform::SyndicationItem &item);
    static QString FindFirstImage(const QString &html);
    static QString MakeSummary(const QString &html);

    static const QRegularExpression &ImageSrcRegex();
    static const QRegularExpression &TagRegex();

    static inline const QString ContentModuleNamespace = QStringLiteral("http://purl.org/rss/1.0/modules/content/");
    static inline const QString MediaRssNamespace = QStringLiteral("http://search.yahoo.com/mrss/");
    static inline const QString UserAgent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tolvane/2.0");

private:
    Platform::SyndicationClient client;
};

} // namespace Tolvane::Services
