#pragma once

// Helpers over a libxml2 tree shared by the per-format feed readers. Internal to
// the syndication stand-in.

#include "platform/syndication/SyndicationFeed.h"

#include <QString>
#include <QUrl>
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

// The entry's direct element children outside the given namespaces.
QList<SyndicationNode> extensions(Context &context, const xmlNode *entry,
                                  std::initializer_list<const char *> ownNamespaces);

// The per-format readers. Each fills `feed` from its root element.
void readRss(Context &context, const xmlNode *root, SyndicationFeed &feed);
void readRdf(Context &context, const xmlNode *root, SyndicationFeed &feed);
bool isRdfFeed(const xmlNode *root);
void readAtom(Context &context, const xmlNode *root, SyndicationFeed &feed);

} // namespace Tolvane::Platform::FeedXml
