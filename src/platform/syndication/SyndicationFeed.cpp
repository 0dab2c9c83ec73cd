#include "platform/syndication/SyndicationFeed.h"

#include "platform/Error.h"
#include "platform/syndication/FeedCharset.h"
#include "platform/syndication/FeedEntities.h"
#include "platform/syndication/FeedXml.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

namespace Tolvane::Platform {

namespace {

// Never NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE or HUGE: those expand or
// fetch entities and lift libxml2's limits on depth and text size. The
// declared encoding is ignored because the bytes reach libxml2 as UTF-8.
constexpr int ParseOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR
    | XML_PARSE_NOWARNING | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC;

void ignoreStructuredError(void *, xmlErrorPtr) {}
void ignoreGenericError(void *, const char *, ...) {}

// libxml2's error handlers are per-thread state; quiet them for one parse and
// put back whatever the thread had.
class QuietXmlErrors {
public:
    // The current handlers are saved in the initialiser list, before the body replaces them; the
    // destructor needs those values to restore the thread's state.
    QuietXmlErrors()
        : m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext),
          m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietXmlErrors()
    {
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
    }
    QuietXmlErrors(const QuietXmlErrors &) = delete;
    QuietXmlErrors &operator=(const QuietXmlErrors &) = delete;

private:
    xmlStructuredErrorFunc m_structured;
    void *m_structuredContext;
    xmlGenericErrorFunc m_generic;
    void *m_genericContext;
};

QString notAFeed() { return QStringLiteral("The document is not an RSS or Atom feed."); }

using namespace FeedXml;

enum class Kind { Unknown, NotAFeed, Rss, Rdf, Atom };

// What an open element is to us. An element's role follows from its parent's.
enum class Role : unsigned char {
    Root,
    Channel,      // RSS: the first channel; RSS 1.0: the first channel of its namespace
    Entry,        // an entry being read, one child at a time
    SkippedEntry, // an entry past the cap
    FeedTitle,    // held whole, then read
    Kept,         // a child of an entry, or inside one or inside the feed title: held whole
    Ignored,      // nothing in it is read
};

void freeChildren(xmlNode *node);

struct OpenElement {
    xmlNode *node;
    Role role;
    int list; // which entry list, channel or title it belongs to
};

// libxml2 builds the document as usual (same parser, same recovery), but each
// element that is complete and read is freed at its end tag, so what is held at
// once is the path from the root to the current element plus the entry child
// being read. Entries and titles go to two lists each: for RSS the first
// channel's and those beside the channel (read in that order), for RSS 1.0 the
// RSS 1.0 and the RSS 0.90 ones (whichever namespace the document uses).
struct StreamingRead {
    xmlParserCtxt *ctxt = nullptr;
    Context context;
    Kind kind = Kind::Unknown;
    bool rootSeen = false;
    QByteArray rootNs;
    std::vector<OpenElement> open;
    QList<SyndicationItem> items[2];
    std::optional<SyndicationText> titles[2];
    bool channelTaken[2] = {};
    bool titleTaken[2] = {};
    bool rdfSeen[2] = {}; // an RSS 1.0 / 0.90 channel or item is there
    std::unique_ptr<EntryReader> entry;
    std::exception_ptr failure;

    static constexpr const char *rdfNs[2] = {Ns::Rss10, Ns::Rss090};

    OpenElement started(xmlNode *node);
    void ended(const OpenElement &closed);
    void closeTop();
    void followParser(int depth);
    void readUnclosed();
    SyndicationFeed result();

private:
    OpenElement startEntry(xmlNode *node, int list, const char *ns);
};

OpenElement StreamingRead::startEntry(xmlNode *node, int list, const char *ns)
{
    if (items[list].size() >= Limits::EntriesPerFeed)
        return {node, Role::SkippedEntry, list};
    switch (kind) {
    case Kind::Rss: entry = rssItemReader(ns); break;
    case Kind::Rdf: entry = rdfItemReader(context, node, ns); break;
    default: entry = atomEntryReader(ns); break;
    }
    return {node, Role::Entry, list};
}

OpenElement StreamingRead::started(xmlNode *node)
{
    const char *ns = rootNs.constData();
    if (open.empty()) {
        // Anything after the root element is no part of the feed.
        if (std::exchange(rootSeen, true))
            return {node, Role::Ignored, 0};
        rootNs = namespaceOf(node);
        const char *name = chars(node->name);
        if (!std::strcmp(name, "rss"))
            kind = Kind::Rss;
        else if (!std::strcmp(name, "RDF") && rootNs == Ns::Rdf)
            kind = Kind::Rdf;
        else if (!std::strcmp(name, "feed") && (rootNs == Ns::Atom10 || rootNs == Ns::Atom03 || rootNs.isEmpty()))
            kind = Kind::Atom;
        else
            kind = Kind::NotAFeed;
        return {node, Role::Root, 0};
    }
    const OpenElement &parent = open.back();
    switch (parent.role) {
    case Role::Root:
        if (kind == Kind::Rss) {
            if (!channelTaken[0] && isElement(node, ns, "channel")) {
                channelTaken[0] = true;
                return {node, Role::Channel, 0};
            }
            if (isElement(node, ns, "item"))
                return startEntry(node, 1, ns);
        } else if (kind == Kind::Rdf) {
            for (int i = 0; i < 2; ++i) {
                if (isElement(node, rdfNs[i], "channel")) {
                    rdfSeen[i] = true;
                    if (!std::exchange(channelTaken[i], true))
                        return {node, Role::Channel, i};
                } else if (isElement(node, rdfNs[i], "item")) {
                    rdfSeen[i] = true;
                    return startEntry(node, i, rdfNs[i]);
                }
            }
        } else if (kind == Kind::Atom) {
            if (!titleTaken[0] && isElement(node, ns, "title")) {
                titleTaken[0] = true;
                return {node, Role::FeedTitle, 0};
            }
            if (isElement(node, ns, "entry"))
                return startEntry(node, 0, ns);
        }
        return {node, Role::Ignored, 0};
    case Role::Channel: {
        const int i = parent.list;
        const char *channelNs = kind == Kind::Rdf ? rdfNs[i] : ns;
        if (!titleTaken[i] && isElement(node, channelNs, "title")) {
            titleTaken[i] = true;
            return {node, Role::FeedTitle, i};
        }
        if (kind == Kind::Rss && isElement(node, ns, "item"))
            return startEntry(node, 0, ns);
        return {node, Role::Ignored, i};
    }
    case Role::Entry:
    case Role::FeedTitle:
    case Role::Kept:
        return {node, Role::Kept, parent.list};
    case Role::SkippedEntry:
    case Role::Ignored:
        break;
    }
    return {node, Role::Ignored, parent.list};
}

void StreamingRead::ended(const OpenElement &closed)
{
    switch (closed.role) {
    case Role::Entry:
        items[closed.list].append(entry->finish());
        entry.reset();
        break;
    case Role::FeedTitle:
        titles[closed.list] = kind == Kind::Atom ? atomTitle(context, closed.node) : plainTitle(context, closed.node);
        break;
    case Role::Kept:
        if (!open.empty() && open.back().role == Role::Entry)
            entry->child(context, closed.node);
        break;
    default:
        break;
    }
}

// Closes the innermost open element: reads it, and frees what its parent held
// before it (the parent's children are all complete now).
void StreamingRead::closeTop()
{
    const OpenElement closed = open.back();
    open.pop_back();
    ended(closed);
    if (!open.empty() && open.back().role != Role::Kept && open.back().role != Role::FeedTitle)
        freeChildren(open.back().node);
}

// libxml2 drops an element from its stack without an end tag when it gives up
// on a broken start tag; the element stays in the document as it is. Such
// elements are closed here as if they had ended, so that the elements we track
// are the parser's open ones, the first `depth` of them.
void StreamingRead::followParser(int depth)
{
    auto matches = [&] {
        for (size_t i = 0; i < open.size(); ++i) {
            if (open[i].node != ctxt->nodeTab[i])
                return false;
        }
        return true;
    };
    while (!open.empty() && (open.size() > static_cast<size_t>(depth) || !matches()))
        closeTop();
}

// A document cut off inside an entry or the feed title: what was read of it
// counts, as the tree of a cut-off document holds it.
void StreamingRead::readUnclosed()
{
    for (const OpenElement &element : open) {
        if (element.role == Role::FeedTitle) {
            ended(element);
            return;
        }
        if (element.role == Role::Entry) {
            for (const xmlNode *c = firstElement(element.node); c; c = nextElement(c))
                entry->child(context, c);
            ended(element);
            return;
        }
    }
}

SyndicationFeed StreamingRead::result()
{
    SyndicationFeed feed;
    switch (kind) {
    case Kind::Rss:
        feed.Format = FeedFormat::Rss20;
        feed.Title = std::move(titles[0]);
        feed.Items = std::move(items[0]);
        feed.Items.append(std::move(items[1]));
        break;
    case Kind::Rdf: {
        // Some other RDF document, without an RSS channel or item.
        if (!rdfSeen[0] && !rdfSeen[1])
            throw FormatError(notAFeed());
        const int i = rdfSeen[0] ? 0 : 1;
        feed.Format = FeedFormat::Rss10;
        feed.Title = std::move(titles[i]);
        feed.Items = std::move(items[i]);
        break;
    }
    case Kind::Atom:
        feed.Format = rootNs == Ns::Atom03 ? FeedFormat::Atom03 : FeedFormat::Atom10;
        feed.Title = std::move(titles[0]);
        feed.Items = std::move(items[0]);
        break;
    default:
        throw FormatError(notAFeed());
    }
    if (feed.Items.size() > Limits::EntriesPerFeed)
        feed.Items.resize(Limits::EntriesPerFeed);
    return feed;
}

// Frees the children of an element whose complete children have been read.
// All of them go, text between elements included, so the element has no last
// text node for libxml2 to append the next characters to: it keeps the length
// of that node on the side and would write past a node it did not expect.
void freeChildren(xmlNode *node)
{
    if (!node->children)
        return;
    xmlFreeNodeList(node->children);
    node->children = nullptr;
    node->last = nullptr;
}

StreamingRead *readOf(void *ctx)
{
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    auto *read = static_cast<StreamingRead *>(ctxt->_private);
    // Entities the document declares are parsed by a context of their own that
    // shares these handlers; their content is left to libxml2.
    return read && read->ctxt == ctxt ? read : nullptr;
}

// Runs one step of the read inside a libxml2 callback, where no exception may
// pass: a failure stops the parser and is thrown again once it has returned.
template<typename Step>
void guarded(StreamingRead *read, Step step)
{
    if (!read || read->failure)
        return;
    try {
        step();
    } catch (...) {
        read->failure = std::current_exception();
        xmlStopParser(read->ctxt);
    }
}

void startElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri, int nbNamespaces,
                  const xmlChar **namespaces, int nbAttributes, int nbDefaulted, const xmlChar **attributes)
{
    StreamingRead *read = readOf(ctx);
    // Elements libxml2 dropped are closed before the new one joins their parent.
    guarded(read, [&] { read->followParser(read->ctxt->nodeNr); });
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                          attributes);
    guarded(read, [&] {
        xmlParserCtxt *ctxt = read->ctxt;
        xmlNode *node = ctxt->node;
        // No element was made (too deep, or out of memory: libxml2 stops), or
        // it lies below one we do not track.
        if (!node || node->type != XML_ELEMENT_NODE || ctxt->nodeNr < 1 || ctxt->nodeTab[ctxt->nodeNr - 1] != node
            || read->open.size() != static_cast<size_t>(ctxt->nodeNr - 1))
            return;
        read->open.push_back(read->started(node));
        if (read->kind == Kind::NotAFeed)
            xmlStopParser(ctxt);
    });
}

void endElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri)
{
    StreamingRead *read = readOf(ctx);
    guarded(read, [&] { read->followParser(read->ctxt->nodeNr); });
    xmlSAX2EndElementNs(ctx, localname, prefix, uri);
    guarded(read, [&] { read->followParser(read->ctxt->nodeNr); });
}

struct ContextFree {
    void operator()(xmlParserCtxt *ctxt) const
    {
        if (ctxt->myDoc)
            xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
};

} // namespace

SyndicationFeed SyndicationFeed::Load(QByteArray document, const QUrl &documentUri,
                                      const QByteArray &httpCharset)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    const QByteArray xml = mendEntityReferences(decodeFeedDocument(std::exchange(document, {}), httpCharset).utf8);
    if (xml.size() > INT_MAX)
        throw FormatError(QStringLiteral("The document is too large to be read as a feed."));

    StreamingRead read;
    read.context.documentUri = documentUri;
    {
        const QuietXmlErrors quiet;
        std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(
            xmlCreateMemoryParserCtxt(xml.constData(), static_cast<int>(xml.size())));
        if (!ctxt)
            throw FormatError(notAFeed());
        xmlCtxtUseOptions(ctxt.get(), ParseOptions);
        if (xmlCharEncodingHandler *utf8 = xmlFindCharEncodingHandler("UTF-8"))
            xmlSwitchToEncoding(ctxt.get(), utf8);
        ctxt->sax->startElementNs = startElement;
        ctxt->sax->endElementNs = endElement;
        ctxt->_private = &read;
        read.ctxt = ctxt.get();
        xmlParseDocument(ctxt.get());
        if (read.failure)
            std::rethrow_exception(read.failure);
        if (read.kind != Kind::NotAFeed)
            read.readUnclosed();
    }
    return read.result();
}

} // namespace Tolvane::Platform
