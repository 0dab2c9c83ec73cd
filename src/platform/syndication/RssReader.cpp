// RSS 2.0 and 0.9x: <rss><channel><item>..., core elements in no namespace (or
// in the namespace of the root, for the few feeds that give it one).

#include "platform/DateTime.h"
#include "platform/syndication/FeedDates.h"
#include "platform/syndication/FeedXml.h"

#include <cstring>

namespace Tolvane::Platform::FeedXml {

namespace {

// A description is escaped HTML; one that carries raw elements instead (a feed
// that forgot to escape it) is written back as markup rather than stripped.
QString htmlText(Context &context, const xmlNode *node)
{
    // Both paths end in HTML. Escaped markup is a single run of text, and reading it undoes the
    // escaping once. With even one raw child element the whole content is written back as markup,
    // and an ampersand in the text beside it is escaped again.
    return firstElement(node) ? innerMarkup(context, node) : textContent(context, node);
}

void setDateOnce(QDateTime &target, const QString &text)
{
    // Does nothing once the target holds a date, so calling it with texts in order of preference
    // keeps the first that gives one.
    if (isMinDateTime(target))
        target = parseFeedDate(text);
}

class RssItemReader final : public EntryReader {
public:
    explicit RssItemReader(const char *ns) : m_ns(ns)
    {
        m_item.PublishedDate = MinDateTime();
        m_item.LastUpdatedTime = MinDateTime();
    }

    void child(Context &context, const xmlNode *c) override
    {
        const char *name = reinterpret_cast<const char *>(c->name);
        const char *childNs = namespaceOf(c);
        // For plain RSS m_ns is the empty string, which is also what namespaceOf returns for an
        // element without a namespace, so one comparison serves both kinds of feed.
        if (std::strcmp(childNs, m_ns) == 0) {
            if (!std::strcmp(name, "title")) {
                if (!m_item.Title)
                    m_item.Title = SyndicationText{textContent(context, c).trimmed(), QStringLiteral("text")};
            } else if (!std::strcmp(name, "description")) {
                if (!m_item.Summary)
                    m_item.Summary = SyndicationText{htmlText(context, c), QStringLiteral("html")};
            } else if (!std::strcmp(name, "link")) {
                if (m_item.Links.size() < Limits::LinksPerEntry) {
                    SyndicationLink link;
                    link.Relationship = QStringLiteral("alternate");
                    link.Uri = resolve(context, c, textContent(context, c));
                    m_item.Links.append(std::move(link));
                }
            } else if (!std::strcmp(name, "enclosure")) {
                // Enclosures share the list and its cap with the link elements, in document order:
                // after 200 links there is room for 56 more of either kind.
                if (m_item.Links.size() < Limits::LinksPerEntry) {
                    SyndicationLink link;
                    link.Relationship = QStringLiteral("enclosure");
                    link.MediaType = attribute(context, c, "type");
                    link.Uri = resolve(context, c, attribute(context, c, "url"));
                    // toLongLong gives 0 when the attribute is missing or is not a whole number,
                    // as with "12 MB", so 0 also means that the length is unknown.
                    link.Length = attribute(context, c, "length").trimmed().toLongLong();
                    m_item.Links.append(std::move(link));
                }
            } else if (!std::strcmp(name, "guid")) {
                if (m_item.Id.isNull())
                    m_item.Id = textContent(context, c).trimmed();
            } else if (!std::strcmp(name, "pubDate")) {
                // textContent never returns null, so even an empty first pubDate counts as present
                // and a second one is ignored.
                if (m_pubDate.isNull())
                    m_pubDate = textContent(context, c);
            }
            return;
        }
        // These elements are read for their dates and still go on to addExtension, since only m_ns
        // is excluded there.
        if (!std::strcmp(childNs, Ns::DublinCore) && !std::strcmp(name, "date") && m_dcDate.isNull())
            m_dcDate = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::Atom10) && !std::strcmp(name, "published") && m_atomPublished.isNull())
            m_atomPublished = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::Atom10) && !std::strcmp(name, "updated") && m_atomUpdated.isNull())
            m_atomUpdated = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::DcTerms) && !std::strcmp(name, "modified") && m_dcModified.isNull())
            m_dcModified = textContent(context, c);
        addExtension(context, m_item.ElementExtensions, c, {m_ns});
    }

    SyndicationItem finish() override
    {
        // Preference follows this list, not document order. If pubDate is present but leaves the
        // date at the minimum, dc:date is tried next, then the Atom date.
        for (const QString *text : {&m_pubDate, &m_dcDate, &m_atomPublished}) {
            if (!text->isNull())
                setDateOnce(m_item.PublishedDate, *text);
        }
        // Works the same way with two sources. An entry with neither keeps MinDateTime as its
        // update date.
        for (const QString *text : {&m_atomUpdated, &m_dcModified}) {
            if (!text->isNull())
                setDateOnce(m_item.LastUpdatedTime, *text);
        }
        return std::move(m_item);
    }

private:
    // Borrowed, not copied: the string given to rssItemReader must stay valid until the reader is
    // gone.
    const char *m_ns;
    SyndicationItem m_item;
    // Dates in order of preference, each taken from its first element.
    QString m_pubDate, m_dcDate, m_atomPublished, m_atomUpdated, m_dcModified;
};

} // namespace

std::unique_ptr<EntryReader> rssItemReader(const char *ns) { return std::make_unique<RssItemReader>(ns); }

// The title must not be null, since textContent reads its children without a check.
SyndicationText plainTitle(Context &context, const xmlNode *title)
{
    return SyndicationText{textContent(context, title).trimmed(), QStringLiteral("text")};
}

} // namespace Tolvane::Platform::FeedXml
