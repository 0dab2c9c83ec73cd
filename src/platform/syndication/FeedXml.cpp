/*
 * Turns libxml2 nodes into the strings, addresses, dates and extension nodes that feed entries are
 * built from. Two recursive walks gather UTF-8 bytes, one as plain character data and one as
 * markup, and the result becomes a QString only at the end, clipped to a fixed limit. Both walks
 * expand entities through the same bounded path, so one Context has to serve the whole document
 * for its budget to cover it. The Context also keeps the last base address, which link resolution
 * uses again while the xml:base values stay the same.
 */
#include "platform/syndication/FeedXml.h"

#include "platform/DateTime.h"
#include "platform/syndication/FeedDates.h"

#include <cstring>

#include <libxml/parserInternals.h>

namespace Tolvane::Platform::FeedXml {

namespace {

// Text directly in an entity is at depth 1, text of an entity used inside it at depth 2; a
// reference met at depth 16 adds nothing. This also ends the recursion for an entity that refers
// to itself.
constexpr int MaxEntityDepth = 16;

// libxml2 means to refuse text nodes over XML_MAX_TEXT_LENGTH (10 MB) without
// HUGE, but in 2.9.14 the node keeps its whole text and only the parse stops.
// No field of ours holds more than that limit; the rest is cut at a character
// boundary.
QString fromUtf8Clipped(const char *text, qsizetype length)
{
    // text[length] is readable because the text is longer than the limit. If the first byte cut
    // off is a continuation byte (10xxxxxx), the cut lies inside a character and moves back to its
    // lead byte, which is dropped too. A three-byte character that starts one byte before the
    // limit shortens the length by 1.
    if (length > XML_MAX_TEXT_LENGTH) {
        length = XML_MAX_TEXT_LENGTH;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    // Empty text gives an empty string that is not null, because callers take a null string to
    // mean that the element or attribute is absent.
    return length ? QString::fromUtf8(text, length) : QStringLiteral("");
}

QString fromUtf8Clipped(const QByteArray &text) { return fromUtf8Clipped(text.constData(), text.size()); }
QString fromUtf8Clipped(const xmlChar *text)
{
    return fromUtf8Clipped(chars(text), static_cast<qsizetype>(std::strlen(chars(text))));
}

void appendText(Context &context, const xmlNode *node, QByteArray &out, int entityDepth);

// The replacement text of a reference to an entity the document declared,
// within the budget. libxml2 leaves the reference in the tree (no NOENT), with
// the parsed replacement below the declaration.
void appendEntity(Context &context, const xmlNode *reference, QByteArray &out, int entityDepth)
{
    const auto *entity = reinterpret_cast<const xmlEntity *>(reference->children);
    if (!entity || entity->type != XML_ENTITY_DECL || entity->etype != XML_INTERNAL_GENERAL_ENTITY
        || entityDepth >= MaxEntityDepth || context.entityBudget <= 0)
        return;
    for (const xmlNode *c = entity->children; c; c = c->next)
        appendText(context, c, out, entityDepth + 1);
}

void appendText(Context &context, const xmlNode *node, QByteArray &out, int entityDepth)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        if (node->content) {
            const auto length = static_cast<qsizetype>(std::strlen(chars(node->content)));
            if (entityDepth > 0) {
                // A text that does not fit is left out whole, and the budget stays as it was. With
                // 10 bytes left, a 12-byte text is skipped and a later 4-byte one still goes in,
                // leaving 6. Text outside entities (depth 0) costs nothing.
                if (context.entityBudget < length)
                    return;
                context.entityBudget -= length;
            }
            out.append(chars(node->content), length);
        }
        break;
    case XML_ELEMENT_NODE:
        for (const xmlNode *c = node->children; c; c = c->next)
            appendText(context, c, out, entityDepth);
        break;
    case XML_ENTITY_REF_NODE:
        appendEntity(context, node, out, entityDepth);
        break;
    default:
        break;
    }
}

void appendEscaped(QByteArray &out, const char *text, bool attribute)
{
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        // Only attribute values need this escape, since appendMarkup puts them in double quotes;
        // in text the character goes out unchanged.
        case '"':
            if (attribute) {
                out.append("&quot;");
                break;
            }
            [[fallthrough]];
        default: out.append(*p);
        }
    }
}

bool isVoidElement(const char *name)
{
    static const char *const voids[] = {"area", "base", "br", "col", "embed", "hr", "img",
                                        "input", "link", "meta", "source", "track", "wbr"};
    for (const char *v : voids) {
        if (std::strcmp(v, name) == 0)
            return true;
    }
    return false;
}

void appendMarkup(Context &context, const xmlNode *node, QByteArray &out, int entityDepth)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        if (node->content)
            appendEscaped(out, chars(node->content), false);
        break;
    // The replacement is collected as plain text and then escaped, so elements inside an entity
    // lose their tags and keep only their text. The budget is charged in appendText, as for plain
    // content.
    case XML_ENTITY_REF_NODE: {
        QByteArray text;
        appendEntity(context, node, text, entityDepth);
        appendEscaped(out, text.constData(), false);
        break;
    }
    case XML_ELEMENT_NODE: {
        const char *name = chars(node->name);
        out.append('<').append(name);
        for (const xmlAttr *a = node->properties; a; a = a->next) {
            QByteArray value;
            for (const xmlNode *c = a->children; c; c = c->next)
                appendText(context, c, value, entityDepth);
            out.append(' ').append(chars(a->name)).append("=\"");
            appendEscaped(out, value.constData(), true);
            out.append('"');
        }
        out.append('>');
        // An empty void element ends with its start tag. Other empty elements still get an end
        // tag, because HTML ignores a self-closing slash on a div and would put what follows
        // inside it.
        if (!node->children && isVoidElement(name))
            break;
        for (const xmlNode *c = node->children; c; c = c->next)
            appendMarkup(context, c, out, entityDepth);
        out.append("</").append(name).append('>');
        break;
    }
    default:
        break;
    }
}

} // namespace

const char *namespaceOf(const xmlNode *node)
{
    return node->ns && node->ns->href ? chars(node->ns->href) : "";
}

bool isElement(const xmlNode *node, const char *ns, const char *localName)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(chars(node->name), localName) == 0
        && std::strcmp(namespaceOf(node), ns) == 0;
}

const xmlNode *firstElement(const xmlNode *parent)
{
    const xmlNode *c = parent ? parent->children : nullptr;
    while (c && c->type != XML_ELEMENT_NODE)
        c = c->next;
    return c;
}

const xmlNode *nextElement(const xmlNode *node)
{
    const xmlNode *c = node->next;
    while (c && c->type != XML_ELEMENT_NODE)
        c = c->next;
    return c;
}

const xmlNode *child(const xmlNode *parent, const char *ns, const char *localName)
{
    for (const xmlNode *c = firstElement(parent); c; c = nextElement(c)) {
        if (isElement(c, ns, localName))
            return c;
    }
    return nullptr;
}

namespace {
// An unprefixed attribute has no namespace in XML, even under a default namespace, so an empty ns
// finds just those and passes over a prefixed attribute with the same local name.
const xmlAttr *findAttribute(const xmlNode *node, const char *ns, const char *name)
{
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        const char *attrNs = a->ns && a->ns->href ? chars(a->ns->href) : "";
        if (std::strcmp(chars(a->name), name) == 0 && std::strcmp(attrNs, ns) == 0)
            return a;
    }
    return nullptr;
}

QString attributeValue(Context &context, const xmlAttr *a)
{
    if (!a)
        return {};
    if (!a->children)
        return QStringLiteral("");
    // A lone text node is converted without a second buffer. An entity reference in the value is a
    // node of its own and takes the walk below.
    if (!a->children->next && a->children->type == XML_TEXT_NODE && a->children->content)
        return fromUtf8Clipped(a->children->content);
    QByteArray value;
    for (const xmlNode *c = a->children; c; c = c->next)
        appendText(context, c, value, 0);
    return fromUtf8Clipped(value);
}
} // namespace

QString attribute(Context &context, const xmlNode *node, const char *name)
{
    return attributeValue(context, findAttribute(node, "", name));
}

QString attribute(Context &context, const xmlNode *node, const char *ns, const char *name)
{
    return attributeValue(context, findAttribute(node, ns, name));
}

QString textContent(Context &context, const xmlNode *node)
{
    const xmlNode *only = node->children;
    if (!only)
        return QStringLiteral("");
    if (!only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE) && only->content)
        return fromUtf8Clipped(only->content);
    QByteArray out;
    appendText(context, node, out, 0);
    return fromUtf8Clipped(out);
}

QString innerMarkup(Context &context, const xmlNode *node)
{
    QByteArray out;
    for (const xmlNode *c = node->children; c; c = c->next)
        appendMarkup(context, c, out, 0);
    return fromUtf8Clipped(out);
}

QUrl baseOf(Context &context, const xmlNode *node)
{
    QList<QString> bases;
    // Collected from the element upwards, so the innermost value comes first. The walk follows
    // parent pointers, so the element must still be linked to its ancestors when it is read.
    for (const xmlNode *n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        if (const xmlAttr *a = findAttribute(n, chars(XML_XML_NAMESPACE), "base"))
            bases.append(attributeValue(context, a).trimmed());
    }
    // The key holds only the xml:base values, so documentUri must not change once a base has been
    // worked out, or the old base would be returned.
    if (context.baseCached && bases == context.cachedBaseValues)
        return context.cachedBase;
    QUrl base = context.documentUri;
    // Applied from the outermost value inwards. With the document at /feed/index.xml, "a/" on the
    // root gives /feed/a/, and "b/" on the entry then gives /feed/a/b/. An absolute value replaces
    // what came before; an invalid one, or a relative one without an absolute base, is skipped.
    for (auto it = bases.crbegin(); it != bases.crend(); ++it) {
        const QUrl ref(*it, QUrl::TolerantMode);
        if (!ref.isValid())
            continue;
        if (!ref.isRelative())
            base = ref;
        else if (base.isValid() && !base.isRelative())
            base = base.resolved(ref);
    }
    context.baseCached = true;
    context.cachedBaseValues = bases;
    context.cachedBase = base;
    return base;
}

QUrl resolve(Context &context, const xmlNode *node, const QString &reference)
{
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl ref(trimmed, QUrl::TolerantMode);
    if (!ref.isValid())
        return {};
    if (!ref.isRelative())
        return ref;
    const QUrl base = baseOf(context, node);
    if (!base.isValid() || base.isRelative())
        return {};
    return base.resolved(ref);
}

void addExtension(Context &context, QList<SyndicationNode> &nodes, const xmlNode *element,
                  std::initializer_list<const char *> ownNamespaces)
{
    const char *ns = namespaceOf(element);
    for (const char *o : ownNamespaces) {
        if (std::strcmp(ns, o) == 0)
            return;
    }
    if (nodes.size() >= Limits::ExtensionsPerEntry)
        return;
    SyndicationNode node;
    node.NodeName = toQString(element->name);
    node.NodeNamespace = QString::fromUtf8(ns);
    // Nested elements do not become nodes of their own: their text is joined into this one value
    // and their attributes are not kept.
    node.NodeValue = textContent(context, element);
    for (const xmlAttr *a = element->properties; a; a = a->next) {
        node.AttributeExtensions.append(
            {toQString(a->name), a->ns && a->ns->href ? toQString(a->ns->href) : QStringLiteral(""),
             attributeValue(context, a)});
    }
    nodes.append(std::move(node));
}

void setEntryDates(SyndicationItem &item, std::initializer_list<const QString *> published, const QString &updated)
{
    for (const QString *text : published) {
        // The minimum date stands for not set yet, so the item must arrive with PublishedDate at
        // MinDateTime. A text that leaves it there gives the next one its turn.
        if (!text->isNull() && isMinDateTime(item.PublishedDate))
            item.PublishedDate = parseFeedDate(*text);
    }
    if (!updated.isNull())
        item.LastUpdatedTime = parseFeedDate(updated);
}

} // namespace Tolvane::Platform::FeedXml
