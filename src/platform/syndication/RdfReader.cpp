// RSS 1.0 and 0.90: <rdf:RDF> with a channel and the items beside it, in the
// RSS 1.0 (or Netscape 0.90) namespace.

#include "platform/DateTime.h"
#include "platform/syndication/FeedDates.h"
#include "platform/syndication/FeedXml.h"

#include <cstring>

namespace Tolvane::Platform::FeedXml {

namespace {

// One pass over the item's direct children fills the core fields and collects the raw date
// strings; the dates are parsed only afterwards, so their order in the document does not decide
// which one is used. ns is the one RSS namespace readRdf picked for the whole document.
SyndicationItem readItem(Context &context, const xmlNode *item, const char *ns)
{
    SyndicationItem result;
    // The minimum date marks a date as absent, and the loop after the pass tests for it to see
    // whether PublishedDate is still open.
    result.PublishedDate = MinDateTime();
    result.LastUpdatedTime = MinDateTime();
    result.Id = attribute(context, item, Ns::Rdf, "about");
    QString dcDate, dcIssued, dcModified;
    for (const xmlNode *c = firstElement(item); c; c = nextElement(c)) {
        const char *name = reinterpret_cast<const char *>(c->name);
        const char *childNs = namespaceOf(c);
        if (!std::strcmp(childNs, ns)) {
            if (!std::strcmp(name, "title")) {
                if (!result.Title)
                    result.Title = SyndicationText{textContent(context, c).trimmed(), QStringLiteral("text")};
            } else if (!std::strcmp(name, "description")) {
                if (!result.Summary) {
                    // Child elements here mean markup that was not escaped. Reading "Hi you" with
                    // "you" inside a b element through textContent would lose the b element, so
                    // innerMarkup writes it back.
                    const QString text = firstElement(c) ? innerMarkup(context, c) : textContent(context, c);
                    result.Summary = SyndicationText{text, QStringLiteral("html")};
                }
            } else if (!std::strcmp(name, "link")) {
                SyndicationLink link;
                link.Relationship = QStringLiteral("alternate");
                link.Uri = resolve(context, c, textContent(context, c));
                result.Links.append(std::move(link));
            }
        } else if (!std::strcmp(childNs, Ns::DublinCore) && !std::strcmp(name, "date") && dcDate.isNull()) {
            dcDate = textContent(context, c);
        } else if (!std::strcmp(childNs, Ns::DcTerms) && !std::strcmp(name, "issued") && dcIssued.isNull()) {
            dcIssued = textContent(context, c);
        } else if (!std::strcmp(childNs, Ns::DcTerms) && !std::strcmp(name, "modified") && dcModified.isNull()) {
            dcModified = textContent(context, c);
        }
    }
    // The date element is tried first. The issued element is parsed only if date was missing or
    // its parse left the minimum date.
    for (const QString *text : {&dcDate, &dcIssued}) {
        if (!text->isNull() && isMinDateTime(result.PublishedDate))
            result.PublishedDate = parseFeedDate(*text);
    }
    if (!dcModified.isNull())
        result.LastUpdatedTime = parseFeedDate(dcModified);
    // Only the RSS and RDF namespaces are left out, so the Dublin Core elements read above are
    // listed here as well.
    result.ElementExtensions = extensions(context, item, {ns, Ns::Rdf});
    return result;
}

} // namespace

// False when the RDF document holds no RSS channel or item: some other RDF.
bool isRdfFeed(const xmlNode *root)
{
    for (const char *ns : {Ns::Rss10, Ns::Rss090}) {
        if (child(root, ns, "channel") || child(root, ns, "item"))
            return true;
    }
    return false;
}

void readRdf(Context &context, const xmlNode *root, SyndicationFeed &feed)
{
    feed.Format = FeedFormat::Rss10;
    // Falling back to 0.90 is not checked here. It relies on isRdfFeed having accepted the root
    // first, as Load arranges. A root with elements in both namespaces is read as 1.0 only.
    const char *ns = (child(root, Ns::Rss10, "channel") || child(root, Ns::Rss10, "item")) ? Ns::Rss10 : Ns::Rss090;
    if (const xmlNode *channel = child(root, ns, "channel")) {
        if (const xmlNode *title = child(channel, ns, "title"))
            feed.Title = SyndicationText{textContent(context, title).trimmed(), QStringLiteral("text")};
    }
    // Items are siblings of the channel in this format, so the walk is over the root's children
    // and not the channel's.
    for (const xmlNode *c = firstElement(root); c; c = nextElement(c)) {
        if (isElement(c, ns, "item"))
            feed.Items.append(readItem(context, c, ns));
    }
}

} // namespace Tolvane::Platform::FeedXml
