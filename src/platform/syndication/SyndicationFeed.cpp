/*
 * Turns the raw bytes of a feed into a SyndicationFeed. Load decodes the bytes to UTF-8, mends
 * entity references, has libxml2 build a tree with its error output silenced, and then chooses a
 * reader by the root element's name and namespace. The reader fills the feed from the tree, which
 * is freed when Load returns or throws. Input without a usable root, or with a root no reader
 * takes, ends in a FormatError.
 */
#include "platform/syndication/SyndicationFeed.h"

#include "platform/Error.h"
#include "platform/syndication/FeedCharset.h"
#include "platform/syndication/FeedEntities.h"
#include "platform/syndication/FeedXml.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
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

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

QString notAFeed() { return QStringLiteral("The document is not an RSS or Atom feed."); }

} // namespace

SyndicationFeed SyndicationFeed::Load(const QByteArray &document, const QUrl &documentUri,
                                      const QByteArray &httpCharset)
{
    // The flag is shared by all calls, so concurrent first calls wait until the parser's global
    // set-up has finished once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    const DecodedDocument decoded = decodeFeedDocument(document, httpCharset);
    const QByteArray xml = mendEntityReferences(decoded.utf8);
    // xmlReadMemory takes its length as an int. Without this check the cast below could pass a
    // wrong or negative size.
    if (xml.size() > INT_MAX)
        throw FormatError(QStringLiteral("The document is too large to be read as a feed."));

    std::unique_ptr<xmlDoc, DocFree> doc;
    {
        const QuietXmlErrors quiet;
        doc.reset(xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, "UTF-8", ParseOptions));
    }
    // The root belongs to doc and is valid only while doc lives. Even in recovery mode the parse
    // can give no tree or a tree without a root.
    const xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        throw FormatError(notAFeed());

    using namespace FeedXml;
    // One Context serves the whole document, so its entity budget is shared by all the texts read
    // from it and not renewed per item.
    Context context;
    context.documentUri = documentUri;
    SyndicationFeed feed;
    const char *ns = namespaceOf(root);
    const char *name = reinterpret_cast<const char *>(root->name);
    // The namespace is not tested for rss, since readRss adopts whatever the root has. RDF is a
    // general format, so it must also contain a channel or item. A feed root may lack a namespace.
    if (!std::strcmp(name, "rss")) {
        readRss(context, root, feed);
    } else if (!std::strcmp(name, "RDF") && !std::strcmp(ns, Ns::Rdf) && isRdfFeed(root)) {
        readRdf(context, root, feed);
    } else if (!std::strcmp(name, "feed")
               && (!std::strcmp(ns, Ns::Atom10) || !std::strcmp(ns, Ns::Atom03) || !*ns)) {
        readAtom(context, root, feed);
    } else {
        throw FormatError(notAFeed());
    }
    return feed;
}

} // namespace Tolvane::Platform
