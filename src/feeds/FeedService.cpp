#include "feeds/FeedService.h"

#include "platform/Async.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/html/HtmlEntities.h"

#include <QChar>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Tolvane::Services {

using Models::Article;
using Models::ArticlePtr;
using Models::FeedSourcePtr;
using Platform::SyndicationItem;
using Platform::SyndicationLink;
using Platform::SyndicationText;

namespace {

const QString kAlternate = QStringLiteral("alternate");
const QString kEnclosure = QStringLiteral("enclosure");
const QString kImage = QStringLiteral("image");
constexpr qsizetype kSummaryLength = 300;
// Work on parsed feeds goes ahead of documents still waiting to be parsed: a parsed
// feed's entries are then turned into articles, and freed, at once, instead of
// every feed's entries being held until the last document is parsed.
constexpr int kAheadOfParsing = 1;

// Both shared patterns are built together on first use; a function-local static
// is initialised once even when several threads ask at the same time. Unicode
// properties give \s its Unicode meaning (a no-break space is white space), as
// in the summary; PCRE2 alone knows only ASCII white space.
struct SharedPatterns {
    QRegularExpression imageSrc{QStringLiteral("<img[^>]+src\\s*=\\s*[\"']([^\"']+)[\"']"),
                                QRegularExpression::CaseInsensitiveOption
                                    | QRegularExpression::UseUnicodePropertiesOption};
    QRegularExpression tag{QStringLiteral("<[^>]+>")};
    SharedPatterns()
    {
        // Compiled here, once: afterwards matching only reads the objects, so they
        // can be shared between threads.
        imageSrc.optimize();
        tag.optimize();
    }
};

const SharedPatterns &sharedPatterns()
{
    static const SharedPatterns patterns;
    return patterns;
}

// Tab, line feed, vertical tab, form feed, carriage return, U+0085 and the Unicode
// space, line and paragraph separators (all of them in the BMP). Only units
// from U+1680 (Ogham space mark) to U+3000 (ideographic space) need Unicode's
// table: below them the separators are the blank and the no-break space, above
// them there are none, and that is where Latin and CJK text lies.
bool isSummarySpace(char16_t c)
{
    if (c < 0x100)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
    if (c < 0x1680 || c > 0x3000)
        return false;
    switch (QChar::category(char32_t(c))) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Whether every high surrogate of the text is followed by a low one and every
// low one follows a high one. Four units at a time while there is none, which
// is nearly always: a 16-bit lane of v is zero exactly where a surrogate is.
bool isValidUtf16(QStringView text)
{
    const char16_t *units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        for (; i + 4 <= n; i += 4) {
            quint64 word;
            std::memcpy(&word, units + i, sizeof word);
            const quint64 v = (word & 0xF800F800F800F800ULL) ^ 0xD800D800D800D800ULL;
            if (((v - 0x0001000100010001ULL) & ~v & 0x8000800080008000ULL) != 0)
                break;
        }
        for (const qsizetype stop = std::min(n, i + 4); i < stop; ++i) {
            if (QChar::isHighSurrogate(units[i])) {
                if (i + 1 == n || !QChar::isLowSurrogate(units[i + 1]))
                    return false;
                ++i;
            } else if (QChar::isLowSurrogate(units[i])) {
                return false;
            }
        }
    }
    return true;
}

bool isReferenceCharacter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'#';
}

// The summary's plain text, folded as it is written: every run of white space
// one blank, none at the start, and a pending blank only written when a
// character follows it, so none at the end either. It stops taking characters
// once it holds one more than a summary keeps: by then the cut is certain.
class FoldedText {
public:
    bool full() const { return m_size > kSummaryLength; }

    void add(char16_t c)
    {
        if (isSummarySpace(c)) {
            m_pendingSpace = m_size > 0;
            return;
        }
        if (m_pendingSpace) {
            m_units[m_size++] = u' ';
            m_pendingSpace = false;
        }
        m_units[m_size++] = c;
    }

    void add(QStringView text)
    {
        for (const QChar c : text) {
            if (full())
                return;
            add(c.unicode());
        }
    }

    QString text() const { return QString(reinterpret_cast<const QChar *>(m_units), m_size); }

private:
    // One unit past the summary, and a blank written before it.
    char16_t m_units[kSummaryLength + 2];
    qsizetype m_size = 0;
    bool m_pendingSpace = false;
};

// An exact copy of the text in fresh memory.
QString packed(const QString &text)
{
    return text.isEmpty() ? text : QString(text.constData(), text.size());
}

// An article outlives the parse it came from: its texts are copied out of the
// parser's buffers, which sit among the parser's freed scratch memory and carry
// spare capacity, into exact ones. The list then holds about a fifth less memory.
// The content needs no copy: the article keeps it in a form of its own.
void packForKeeping(Article &article)
{
    article.SetTitle(packed(article.Title()));
    article.SetSummary(packed(article.Summary()));
    article.SetLink(packed(article.Link()));
    article.SetImageUrl(packed(article.ImageUrl()));
}

QString linkText(const SyndicationLink &link)
{
    return link.Uri.toString(QUrl::FullyEncoded);
}

// An Atom content element as HTML for the reader: markup as the parser gives it;
// plain text escaped, its line breaks kept as breaks.
QString contentAsHtml(const SyndicationText &content)
{
    const QString type = content.Type.toLower();
    if (type == QLatin1String("html") || type == QLatin1String("xhtml") || type == QLatin1String("text/html")
        || type == QLatin1String("application/xhtml+xml"))
        return content.Text;
    QString text = content.Text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Platform::Html::HtmlEncode(text).replace(QLatin1Char('\n'), QLatin1String("<br>\n"));
}

} // namespace

FeedService::FeedService()
{
    client.BypassCacheOnRetrieve = true;
    client.SetRequestHeader(QStringLiteral("User-Agent"), UserAgent);
}

const QRegularExpression &FeedService::ImageSrcRegex()
{
    return sharedPatterns().imageSrc;
}

const QRegularExpression &FeedService::TagRegex()
{
    return sharedPatterns().tag;
}

QCoro::Task<QList<ArticlePtr>> FeedService::FetchFeedAsync(QString url, QString feedName)
{
    // Thrown inside the coroutine, so the failure reaches the caller through the task.
    if (url.isNull())
        throw Platform::ArgumentError(QStringLiteral("No feed address was given"));
    const QUrl uri = Platform::parseAbsoluteUri(url);
    if (!uri.isValid())
        throw Platform::UriFormatError(QStringLiteral("\"%1\" is not a valid web address").arg(url));

    Platform::SyndicationFeed feed = co_await client.RetrieveFeedAsync(uri);

    QString name;
    if (!feedName.isEmpty())
        name = feedName;
    else if (feed.Title)
        name = feed.Title->Text;
    else
        name = url;

    // Extracting a large feed, and freeing its parsed entries, takes tens of
    // milliseconds: both happen on the thread pool, so the caller's thread stays
    // responsive; the articles are handed to the caller's thread, where they are
    // used. The entries sit in a holder that the worker empties: the work object
    // may be copied on its way (GCC 12 copies awaiters), and a copy still holding
    // them would free them on this thread.
    QThread *const home = QThread::currentThread();
    const auto entries = std::make_shared<QList<SyndicationItem>>(std::move(feed.Items));
    const auto extract = [entries, name, home] {
        QList<SyndicationItem> items = std::exchange(*entries, {});
        QList<ArticlePtr> articles;
        articles.reserve(items.size());
        for (SyndicationItem &item : items) {
            ArticlePtr article = CreateArticle(item, name);
            packForKeeping(*article);
            article->moveToThread(home);
            articles.append(std::move(article));
            item = {}; // what the article did not take goes now
        }
        return articles;
    };
    co_return co_await Platform::runOffThread(extract, kAheadOfParsing);
}

QCoro::Task<QList<ArticlePtr>> FeedService::FetchAllAsync(QList<FeedSourcePtr> feeds)
{
    // Every download is under way before the first one is waited for.
    std::vector<QCoro::Task<QList<ArticlePtr>>> running;
    running.reserve(std::size_t(feeds.size()));
    for (const FeedSourcePtr &feed : feeds)
        running.push_back(FetchFeedOrEmptyAsync(feed));

    auto lists = std::make_shared<std::vector<QList<ArticlePtr>>>();
    lists->reserve(running.size());
    qsizetype total = 0;
    for (auto &task : running) {
        lists->push_back(co_await std::move(task));
        total += lists->back().size();
    }
    if (total == 0)
        co_return QList<ArticlePtr>();

    // Joining and sorting tens of thousands of articles is done where the parsing is,
    // so the caller's thread stays responsive. The worker empties the holder.
    const auto merge = [lists, total] {
        const std::vector<QList<ArticlePtr>> feedLists = std::exchange(*lists, {});
        // Newest first by instant; the date is read once per article and equal instants
        // keep feed order, then document order.
        struct Keyed {
            qint64 instant;
            ArticlePtr article;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(std::size_t(total));
        for (const QList<ArticlePtr> &list : feedLists)
            for (const ArticlePtr &article : list)
                keyed.push_back({article->PublishedDate().toMSecsSinceEpoch(), article});
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const Keyed &a, const Keyed &b) { return a.instant > b.instant; });

        QList<ArticlePtr> merged;
        merged.reserve(total);
        for (Keyed &entry : keyed)
            merged.append(std::move(entry.article));
        return merged;
    };
    co_return co_await Platform::runOffThread(merge, kAheadOfParsing);
}

QCoro::Task<QList<ArticlePtr>> FeedService::FetchFeedOrEmptyAsync(FeedSourcePtr feed)
{
    if (!feed)
        co_return QList<ArticlePtr>();
    try {
        co_return co_await FetchFeedAsync(feed->Url(), feed->Title());
    } catch (...) {
        // A feed that fails is left out of the merge, like a feed without entries.
    }
    co_return QList<ArticlePtr>();
}

ArticlePtr FeedService::CreateArticle(const SyndicationItem &item, const QString &feedName)
{
    auto article = std::make_shared<Article>();
    article->SetTitle(item.Title ? item.Title->Text : QStringLiteral("(untitled)"));
    article->SetFeedTitle(feedName);
    article->SetPublishedDate(GetItemDate(item));

    QString contentHtml;
    if (QString encoded = GetEncodedContent(item); !encoded.isEmpty())
        contentHtml = std::move(encoded);
    else if (item.Summary)
        contentHtml = item.Summary->Text;
    else if (item.Content && !item.Content->Text.isEmpty())
        // Atom entries often carry their text only in <content>; without it the
        // reader would show nothing.
        contentHtml = contentAsHtml(*item.Content);
    article->SetContentHtml(contentHtml);

    article->SetSummary(item.Summary ? MakeSummary(item.Summary->Text) : MakeSummary(contentHtml));
    article->SetLink(GetItemLink(item));

    QString image = FindMediaImage(item);
    if (image.isEmpty())
        image = FindEnclosureImage(item);
    if (image.isEmpty())
        image = FindFirstImage(contentHtml);
    if (image.isEmpty() && item.Summary)
        image = FindFirstImage(item.Summary->Text);
    article->SetImageUrl(image.isEmpty() ? QString() : image);
    return article;
}

QString FeedService::GetEncodedContent(const SyndicationItem &item)
{
    for (const Platform::SyndicationNode &node : item.ElementExtensions) {
        if (node.NodeName == QLatin1String("encoded") && node.NodeNamespace == ContentModuleNamespace)
            return node.NodeValue;
    }
    return QString();
}

QString FeedService::GetItemLink(const SyndicationItem &item)
{
    for (const SyndicationLink &link : item.Links) {
        if (link.Relationship == kAlternate && link.Uri.isValid())
            return linkText(link);
    }
    for (const SyndicationLink &link : item.Links) {
        if (link.Uri.isValid() && link.Relationship != kEnclosure)
            return linkText(link);
    }
    if (!item.Id.isNull() && item.Id.startsWith(QLatin1String("http"), Qt::CaseSensitive))
        return item.Id;
    return QString();
}

QDateTime FeedService::GetItemDate(const SyndicationItem &item)
{
    if (!Platform::isMinDateTime(item.PublishedDate))
        return item.PublishedDate;
    if (!Platform::isMinDateTime(item.LastUpdatedTime))
        return item.LastUpdatedTime;
    return Platform::NowWithOffset();
}

QString FeedService::FindMediaImage(const SyndicationItem &item)
{
    for (const Platform::SyndicationNode &node : item.ElementExtensions) {
        if (node.NodeNamespace != MediaRssNamespace)
            continue;
        const bool thumbnail = node.NodeName == QLatin1String("thumbnail");
        if (!thumbnail && node.NodeName != QLatin1String("content"))
            continue;

        QString url, type, medium;
        for (const Platform::SyndicationAttribute &attribute : node.AttributeExtensions) {
            if (attribute.Name == QLatin1String("url"))
                url = attribute.Value;
            else if (attribute.Name == QLatin1String("type"))
                type = attribute.Value;
            else if (attribute.Name == QLatin1String("medium"))
                medium = attribute.Value;
        }
        if (url.isEmpty())
            continue;
        if (thumbnail)
            return url;
        if (!type.isEmpty()) {
            if (type.startsWith(kImage, Qt::CaseInsensitive))
                return url;
            continue;
        }
        if (medium.isEmpty() || medium.compare(kImage, Qt::CaseInsensitive) == 0)
            return url;
    }
    return QString();
}

QString FeedService::FindEnclosureImage(const SyndicationItem &item)
{
    for (const SyndicationLink &link : item.Links) {
        if (link.Relationship == kEnclosure && link.Uri.isValid()
            && link.MediaType.startsWith(kImage, Qt::CaseInsensitive))
            return linkText(link);
    }
    return QString();
}

QString FeedService::FindFirstImage(const QString &html)
{
    if (html.isEmpty())
        return QString();
    // PCRE2 checks the whole text for valid UTF-16 on every match, at several
    // times the cost of the match itself; a faster check lets it skip its own.
    // Invalid text still goes through PCRE2's check and matches nothing.
    const QRegularExpression::MatchOptions options = isValidUtf16(html)
        ? QRegularExpression::DontCheckSubjectStringMatchOption
        : QRegularExpression::NoMatchOption;
    const QRegularExpressionMatch match = ImageSrcRegex().match(html, 0, QRegularExpression::NormalMatch, options);
    if (!match.hasMatch())
        return QString();
    return Platform::Html::HtmlDecode(match.captured(1));
}

// Every tag a blank, then entities decoded, then white space folded and trimmed,
// then the cut: the passes are made together, left to right, and stop as soon as
// the text is certain, so a long article costs no more than its opening. What
// looks ahead (does this '<' open a tag, is this '&' a complete reference) reads
// the whole input, so the text is that of the passes made one after another
// over all of it.
QString FeedService::MakeSummary(const QString &html)
{
    if (html.isEmpty())
        return QStringLiteral("");
    const QStringView in(html);
    const qsizetype n = in.size();
    FoldedText folded;
    // The first '>' after the last '<' looked at; n when there is none, and then
    // no later '<' opens a tag either (so runs of unclosed tags stay linear).
    qsizetype closing = -1;
    qsizetype i = 0;
    while (i < n && !folded.full()) {
        const char16_t c = in[i].unicode();
        if (c == u'<') {
            // A tag: '<', at least one character, then the first '>'.
            if (closing <= i) {
                closing = in.indexOf(u'>', i + 1);
                if (closing < 0)
                    closing = n;
            }
            if (closing < n && closing > i + 1) {
                folded.add(u' ');
                i = closing + 1;
                continue;
            }
        } else if (c == u'&') {
            // A reference is letters, digits and '#' closed by ';'. Whatever ends
            // the run ends it also after tag removal (a tag turned blank, or a
            // '<'), so the decoder can be given the run as it stands; it gives an
            // incomplete reference back unchanged.
            qsizetype end = i + 1;
            while (end < n && isReferenceCharacter(in[end].unicode()))
                ++end;
            if (end < n && in[end] == u';') {
                folded.add(Platform::Html::HtmlDecode(in.sliced(i, end + 1 - i).toString()));
                i = end + 1;
                continue;
            }
        }
        folded.add(c);
        ++i;
    }

    QString text = folded.text();
    if (text.size() > kSummaryLength) {
        qsizetype cut = kSummaryLength;
        // Never keep half of a surrogate pair: a lone surrogate is no character.
        if (QChar::isHighSurrogate(text.at(cut - 1).unicode()) && QChar::isLowSurrogate(text.at(cut).unicode()))
            --cut;
        text.truncate(cut);
        while (!text.isEmpty() && isSummarySpace(text.back().unicode()))
            text.chop(1);
        text.append(QChar(0x2026));
    }
    if (text.isNull())
        return QStringLiteral("");
    return text;
}

} // namespace Tolvane::Services
