#pragma once

// Helpers over libxml2 nodes shared by the per-format feed readers. Internal to
// the syndication stand-in.

#include "platform/syndication/SyndicationFeed.h"

#include <QString>
#include <QUrl>
#include <initializer_list>
#include <memory>

#include <libxml/tree.h>

namespace Tolvane::Platform::FeedXml {

namespace Ns {
inline constexpr char Atom10[] = "http://www.w3.org/2005/Atom";
inline constexpr char Atom03[] = "http://purl.org/atom/ns#";
inline constexpr char Rss10[] = "http://purl.org/rss/1.0/";
inline constexpr char Rss090[] = "http://my.netscape.com/rdf/simple/0.9/";
inline constexpr char Rdf[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr char DublinCore[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char DcTerms[] = "http://purl.org/dc/terms/";
inline constexpr char Xhtml[] = "http://www.w3.org/1999/xhtml";
} // namespace Ns

// Reading state of one document.
struct Context {
    QUrl documentUri;
    // Characters still allowed to come from expanding entities the document
    // declares itself, so a document cannot grow without bound on the way out.
    qsizetype entityBudget = 1 << 20;
    // The last base worked out, by the xml:base values it came from: the
    // entries of a feed nearly always share them, and parsing the base for
    // every link of every entry costs more than the rest of the link.
    bool baseCached = false;
    QList<QString> cachedBaseValues;
    QUrl cachedBase;
};

inline const char *chars(const xmlChar *s) { return reinterpret_cast<const char *>(s); }
inline QString toQString(const xmlChar *s) { return s ? QString::fromUtf8(chars(s)) : QString(); }

// The namespace name of an element or attribute; "" when it has none.
const char *namespaceOf(const xmlNode *node);
bool isElement(const xmlNode *node, const char *ns, const char *localName);
// Element children in document order.
const xmlNode *firstElement(const xmlNode *parent);
const xmlNode *nextElement(const xmlNode *node);
// The first element child with that namespace and local name, or null.
const xmlNode *child(const xmlNode *parent, const char *ns, const char *localName);

// An attribute without namespace (null QString when absent).
QString attribute(Context &context, const xmlNode *node, const char *name);
QString attribute(Context &context, const xmlNode *node, const char *ns, const char *name);

// The character data of an element and its descendants, unescaped.
QString textContent(Context &context, const xmlNode *node);
// The children of an element written back as markup (XHTML content, HTML that a
// feed failed to escape). Names lose their prefixes; text is escaped.
QString innerMarkup(Context &context, const xmlNode *node);

// The base address of an element: the document address with every xml:base
// from the root down to the element applied in turn.
QUrl baseOf(Context &context, const xmlNode *node);
// Resolves an address against the base of an element. Empty or unresolvable:
// an invalid QUrl.
QUrl resolve(Context &context, const xmlNode *node, const QString &reference);

// Caps that keep what one document can make us hold bounded, each far above
// what real feeds carry, so only hostile documents ever reach them. The first
// ones in document order are kept, the rest dropped.
// - Entries: the longest real feeds are podcast archives, which reach a few
//   thousand episodes; news and blog feeds carry 10 to 100 entries.
// - Links: an Atom entry has an alternate, self, edit, replies and enclosure
//   links, rarely more than ten; a podcast item one enclosure or a few.
// - Extension elements: iTunes, Media RSS, Dublin Core, slash and similar
//   modules give an entry a few dozen at most (Media RSS renditions and
//   Dublin Core subjects are the most numerous).
namespace Limits {
inline constexpr qsizetype EntriesPerFeed = 10000;
inline constexpr qsizetype LinksPerEntry = 256;
inline constexpr qsizetype ExtensionsPerEntry = 1024;
} // namespace Limits

// Appends a direct element child of an entry to `nodes` as an extension node
// when it lies outside the given namespaces, up to Limits::ExtensionsPerEntry.
void addExtension(Context &context, QList<SyndicationNode> &nodes, const xmlNode *element,
                  std::initializer_list<const char *> ownNamespaces);

// Sets an entry's dates from the texts its reader kept: the published date from
// the first of `published` that reads as a date, in that order (null texts are
// absent), the update date from `updated` when present.
void setEntryDates(SyndicationItem &item, std::initializer_list<const QString *> published, const QString &updated);

// Reads one entry from its element children, handed over one at a time in
// document order as the parser completes each, so that an entry is never held
// whole: a child is freed once it has been read.
class EntryReader {
public:
    virtual ~EntryReader() = default;
    virtual void child(Context &context, const xmlNode *element) = 0;
    virtual SyndicationItem finish() = 0;
};

// The per-format pieces. An entry reader is made at the entry's start tag
// (its attributes are there, its children not yet); a feed title is read from
// its complete element.
std::unique_ptr<EntryReader> rssItemReader(const char *ns);
std::unique_ptr<EntryReader> rdfItemReader(Context &context, const xmlNode *item, const char *ns);
std::unique_ptr<EntryReader> atomEntryReader(const char *ns);
SyndicationText plainTitle(Context &context, const xmlNode *title); // RSS 2.0 and RSS 1.0
SyndicationText atomTitle(Context &context, const xmlNode *title);

} // namespace Tolvane::Platform::FeedXml
