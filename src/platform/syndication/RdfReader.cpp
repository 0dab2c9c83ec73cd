// RSS 1.0 and 0.90: <rdf:RDF> with a channel and the items beside it, in the
// RSS 1.0 (or Netscape 0.90) namespace.

#include "platform/DateTime.h"
#include "platform/syndication/FeedXml.h"

#include <cstring>

namespace Tolvane::Platform::FeedXml {

namespace {

class RdfItemReader final : public EntryReader {
public:
    // Runs at the start tag, when the attributes are there but the children are not, which is
    // enough for the identifier. Both dates begin at the minimum because setEntryDates takes that
    // value as not set yet. The namespace is kept as a pointer, so its text must outlive the
    // reader.
    RdfItemReader(Context &context, const xmlNode *item, const char *ns) : m_ns(ns)
    {
        m_item.PublishedDate = MinDateTime();
        m_item.LastUpdatedTime = MinDateTime();
        m_item.Id = attribute(context, item, Ns::Rdf, "about");
    }

    void child(Context &context, const xmlNode *c) override
    {
        const char *name = reinterpret_cast<const char *>(c->name);
        const char *childNs = namespaceOf(c);
        // Elements of the feed's own namespace end in this branch, known or not, so they never
        // become extensions.
        if (!std::strcmp(childNs, m_ns)) {
            if (!std::strcmp(name, "title")) {
                if (!m_item.Title)
                    m_item.Title = SyndicationText{textContent(context, c).trimmed(), QStringLiteral("text")};
            } else if (!std::strcmp(name, "description")) {
                if (!m_item.Summary) {
                    const QString text = firstElement(c) ? innerMarkup(context, c) : textContent(context, c);
                    m_item.Summary = SyndicationText{text, QStringLiteral("html")};
                }
            } else if (!std::strcmp(name, "link")) {
                if (m_item.Links.size() < Limits::LinksPerEntry) {
                    SyndicationLink link;
                    link.Relationship = QStringLiteral("alternate");
                    // A link that cannot be resolved is still appended, with an invalid Uri, and
                    // counts towards the cap.
                    link.Uri = resolve(context, c, textContent(context, c));
                    m_item.Links.append(std::move(link));
                }
            }
            return;
        }
        // The first element of each kind supplies the date text. Lying outside both own
        // namespaces, these elements are also passed on as extensions below.
        if (!std::strcmp(childNs, Ns::DublinCore) && !std::strcmp(name, "date") && m_dcDate.isNull())
            m_dcDate = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::DcTerms) && !std::strcmp(name, "issued") && m_dcIssued.isNull())
            m_dcIssued = textContent(context, c);
        else if (!std::strcmp(childNs, Ns::DcTerms) && !std::strcmp(name, "modified") && m_dcModified.isNull())
            m_dcModified = textContent(context, c);
        addExtension(context, m_item.ElementExtensions, c, {m_ns, Ns::Rdf});
    }

    SyndicationItem finish() override
    {
        // The texts wait until here because dc:date is preferred to dcterms:issued, whichever came
        // first in the entry.
        setEntryDates(m_item, {&m_dcDate, &m_dcIssued}, m_dcModified);
        // Moves the item out of the reader, so finish() is for one call, after the last child.
        return std::move(m_item);
    }

private:
    const char *m_ns;
    SyndicationItem m_item;
    QString m_dcDate, m_dcIssued, m_dcModified;
};

} // namespace

std::unique_ptr<EntryReader> rdfItemReader(Context &context, const xmlNode *item, const char *ns)
{
    return std::make_unique<RdfItemReader>(context, item, ns);
}

} // namespace Tolvane::Platform::FeedXml
