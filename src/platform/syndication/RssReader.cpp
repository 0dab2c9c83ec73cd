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
    return firstElement(node) ? innerMarkup(context, node) : textContent(context, node);
}

// Fills the target only while it still holds the minimum date, so callers must start from
// MinDateTime() and offer candidates in order of preference. A candidate whose parse yields the
// minimum date leaves the place open for the next one.
void setDateOnce(QDateTime &target, const QString &text)
{
    if (isMinDateTime(target))
        target = parseFeedDate(text);
}

// Walks the item's direct children once, keeping the first title, description and guid but every
// link and enclosure. Date strings are only gathered during the walk, because the preferred one
// may come last.
SyndicationItem readItem(Context &context, const xmlNode *item, const char *ns)
{
    SyndicationItem result;
    result.PublishedDate = MinDateTime();
    result.LastUpdatedTime = MinDateTime();
    // Dates in order of preference, each taken from its first element.
    QString pubDate, dcDate, atomPublished, atomUpdated, dcModified;
    for (const xmlNode *c = firstElement(item); c; c = nextElement(c)) {
        const char *name = reinterpret_cast<const char *>(c->name);
        const char *childNs = namespaceOf(c);
        // namespaceOf gives "" for an element without a namespace, and so does ns for a plain rss
        // root, so this comparison covers both the usual feeds and those that put a namespace on
        // the root.
        if (std::strcmp(childNs, ns) == 0) {
            if (!std::strcmp(name, "title")) {
                if (!result.Title)
                    result.Title = SyndicationText{textContent(context, c).trimmed(), QStringLiteral("text")};
            } else if (!std::strcmp(name, "description")) {
                if (!result.Summary)
                    result.Summary = SyndicationText{htmlText(context, c), QStringLiteral("html")};
            } else if (!std::strcmp(name, "link")) {
                SyndicationLink link;
                link.Relationship = QStringLiteral("alternate");
                // Resolving against the link element itself, not the item, lets an xml:base on the
                // link count.
                link.Uri = resolve(context, c, textContent(context, c));
                result.Links.append(std::move(link));
            } else if (!std::strcmp(name, "enclosure")) {
                SyndicationLink link;
                link.Relationship = QStringLiteral("enclosure");
                link.MediaType = attribute(context, c, "type");
                // An enclosure without a url is still appended, with an invalid Uri, so readers of
                // Links have to check validity.
                link.Uri = resolve(context, c, attribute(context, c, "url"));
                // toLongLong gives 0 for a missing or non-numeric length: " 1234 " becomes 1234
                // after trimming, while "12 MB" becomes 0.
                link.Length = attribute(context, c, "length").trimmed().toLongLong();
                result.Links.append(std::move(link));
            } else if (!std::strcmp(name, "guid")) {
                if (result.Id.isNull())
                    result.Id = textContent(context, c).trimmed();
            } else if (!std::strcmp(name, "pubDate")) {
                if (pubDate.isNull())
                    pubDate = textContent(context, c);
            }
            // Core elements end here, so the date checks below see only elements of other
            // namespaces.
            continue;
        }
        if (!std::strcmp(childNs, Ns::DublinCore) && !std::strcmp(name, "date") && dcDate.isNull())
            dcDate = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::Atom10) && !std::strcmp(name, "published") && atomPublished.isNull())
            atomPublished = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::Atom10) && !std::strcmp(name, "updated") && atomUpdated.isNull())
            atomUpdated = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::DcTerms) && !std::strcmp(name, "modified") && dcModified.isNull())
            dcModified = textContent(context, c);
    }
    // With a pubDate that parses to the minimum date and a usable Dublin Core date, the second is
    // taken and the Atom date is not parsed.
    for (const QString *text : {&pubDate, &dcDate, &atomPublished}) {
        if (!text->isNull())
            setDateOnce(result.PublishedDate, *text);
    }
    // Update dates go only to LastUpdatedTime; they never stand in for a missing publication date.
    for (const QString *text : {&atomUpdated, &dcModified}) {
        if (!text->isNull())
            setDateOnce(result.LastUpdatedTime, *text);
    }
    result.ElementExtensions = extensions(context, item, {ns});
    return result;
}

} // namespace

void readRss(Context &context, const xmlNode *root, SyndicationFeed &feed)
{
    feed.Format = FeedFormat::Rss20;
    // The root's namespace is used for the channel, the title and the items alike, so a feed is
    // matched against one namespace throughout.
    const char *ns = namespaceOf(root);
    const xmlNode *channel = child(root, ns, "channel");
    if (channel) {
        if (const xmlNode *title = child(channel, ns, "title"))
            feed.Title = SyndicationText{textContent(context, title).trimmed(), QStringLiteral("text")};
    }
    // Items belong in the channel; some 0.9x feeds put them beside it.
    for (const xmlNode *parent : {channel, root}) {
        // Only direct children are visited, so an item inside the channel is not read a second
        // time when the root's turn comes.
        for (const xmlNode *c = firstElement(parent); c; c = nextElement(c)) {
            if (isElement(c, ns, "item"))
                feed.Items.append(readItem(context, c, ns));
        }
    }
}

} // namespace Tolvane::Platform::FeedXml
