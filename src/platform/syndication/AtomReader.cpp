// Atom 1.0 and Atom 0.3: <feed><entry>..., with text constructs whose type says
// whether the text is plain, escaped HTML or inline XHTML.

#include "platform/DateTime.h"

#include "platform/html/HtmlEntities.h"
#include "platform/syndication/FeedXml.h"

#include <cstring>

namespace Tolvane::Platform::FeedXml {

namespace {

// A text construct. Atom 1.0 says "text", "html" or "xhtml" (content may carry
// a media type instead); Atom 0.3 gives a media type and a mode.
SyndicationText readText(Context &context, const xmlNode *node, bool trim)
{
    const QString type = attribute(context, node, "type").trimmed().toLower();
    const QString mode = attribute(context, node, "mode").trimmed().toLower();
    SyndicationText text;
    if (type.isEmpty() || type == u"text" || type == u"text/plain") {
        text.Type = QStringLiteral("text");
    } else if (type == u"html" || type == u"text/html") {
        text.Type = QStringLiteral("html");
    } else if (type == u"xhtml" || type == u"application/xhtml+xml") {
        text.Type = QStringLiteral("xhtml");
    } else {
        text.Type = type;
    }
    if (mode == u"escaped" && text.Type == u"text")
        text.Type = QStringLiteral("html");

    if (mode == u"base64") {
        text.Text = QString::fromUtf8(QByteArray::fromBase64(textContent(context, node).toLatin1()));
    } else if (text.Type == u"xhtml") {
        // The markup inside the wrapping XHTML div, without the div.
        const xmlNode *div = child(node, Ns::Xhtml, "div");
        text.Text = innerMarkup(context, div ? div : node);
    } else if (firstElement(node) && (text.Type == u"html" || mode == u"xml")) {
        text.Text = innerMarkup(context, node);
    } else {
        text.Text = textContent(context, node);
    }
    if (trim)
        text.Text = text.Text.trimmed();
    return text;
}

// A title is shown as plain text everywhere (the article list, the tile, the
// reader's heading), so an html or xhtml title is turned into its text: tags
// dropped, character references decoded, white space folded.
SyndicationText readTitle(Context &context, const xmlNode *node)
{
    SyndicationText title = readText(context, node, true);
    if (title.Type != u"html" && title.Type != u"xhtml")
        return title;
    QString text;
    text.reserve(title.Text.size());
    bool inTag = false;
    for (const QChar c : std::as_const(title.Text)) {
        if (inTag) {
            inTag = c != u'>';
        } else if (c == u'<') {
            inTag = true;
        } else {
            text += c;
        }
    }
    title.Text = Html::HtmlDecode(text).simplified();
    title.Type = QStringLiteral("text");
    return title;
}

SyndicationLink readLink(Context &context, const xmlNode *node)
{
    SyndicationLink link;
    link.Relationship = attribute(context, node, "rel").trimmed();
    // A registered relation may be written as its full IRI; it is the same relation.
    static const QString registry = QStringLiteral("http://www.iana.org/assignments/relation/");
    if (link.Relationship.startsWith(registry))
        link.Relationship = link.Relationship.mid(registry.size());
    if (link.Relationship.isEmpty())
        link.Relationship = QStringLiteral("alternate");
    link.MediaType = attribute(context, node, "type");
    link.Uri = resolve(context, node, attribute(context, node, "href"));
    link.Length = attribute(context, node, "length").trimmed().toLongLong();
    link.Title = attribute(context, node, "title");
    return link;
}

class AtomEntryReader final : public EntryReader {
public:
    explicit AtomEntryReader(const char *ns) : m_ns(ns)
    {
        m_item.PublishedDate = MinDateTime();
        m_item.LastUpdatedTime = MinDateTime();
    }

    void child(Context &context, const xmlNode *c) override
    {
        if (std::strcmp(namespaceOf(c), m_ns) != 0) {
            addExtension(context, m_item.ElementExtensions, c, {m_ns});
            return;
        }
        const char *name = reinterpret_cast<const char *>(c->name);
        if (!std::strcmp(name, "title")) {
            if (!m_item.Title)
                m_item.Title = readTitle(context, c);
        } else if (!std::strcmp(name, "summary")) {
            if (!m_item.Summary)
                m_item.Summary = readText(context, c, false);
        } else if (!std::strcmp(name, "content")) {
            if (!m_item.Content)
                m_item.Content = readText(context, c, false);
        } else if (!std::strcmp(name, "link")) {
            if (m_item.Links.size() < Limits::LinksPerEntry)
                m_item.Links.append(readLink(context, c));
        } else if (!std::strcmp(name, "id")) {
            if (m_item.Id.isNull())
                m_item.Id = textContent(context, c).trimmed();
        } else if (!std::strcmp(name, "published") || !std::strcmp(name, "issued")) {
            if (m_published.isNull())
                m_published = textContent(context, c);
        } else if (!std::strcmp(name, "created")) {
            if (m_created.isNull())
                m_created = textContent(context, c);
        } else if (!std::strcmp(name, "updated") || !std::strcmp(name, "modified")) {
            if (m_updated.isNull())
                m_updated = textContent(context, c);
        }
    }

    SyndicationItem finish() override
    {
        setEntryDates(m_item, {&m_published, &m_created}, m_updated);
        return std::move(m_item);
    }

private:
    const char *m_ns;
    SyndicationItem m_item;
    QString m_published, m_created, m_updated;
};

} // namespace

std::unique_ptr<EntryReader> atomEntryReader(const char *ns) { return std::make_unique<AtomEntryReader>(ns); }

SyndicationText atomTitle(Context &context, const xmlNode *title) { return readTitle(context, title); }

} // namespace Tolvane::Platform::FeedXml
