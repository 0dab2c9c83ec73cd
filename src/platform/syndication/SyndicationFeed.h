#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace Tolvane::Platform {

// The item model of a parsed feed (RSS 2.0 and 0.9x, RSS 1.0, Atom), with the
// field names the feed service reads. Absent values: std::nullopt for texts, a
// null QString for strings, an invalid QUrl for addresses, MinDateTime() for dates.

struct SyndicationText {
    QString Text;
    // "text", "html" or "xhtml": Atom's type attribute (another media type as
    // given, lower case). RSS titles are "text", RSS descriptions "html". For
    // "xhtml" the text is the markup inside the wrapping XHTML div.
    QString Type = QStringLiteral("text");
};

struct SyndicationAttribute {
    QString Name;      // local name
    QString Namespace; // namespace name, empty when none
    QString Value;
};

// An element of another namespace than the feed format's own, a direct child of
// an entry.
struct SyndicationNode {
    QString NodeName;      // local name
    QString NodeNamespace; // namespace name
    QString NodeValue;     // text content, character data unescaped
    QList<SyndicationAttribute> AttributeExtensions; // document order
};

struct SyndicationLink {
    QString Relationship; // "alternate", "enclosure", ...; null when absent
    QString MediaType;    // null when absent
    QUrl Uri;             // always absolute when valid; invalid when absent
    qint64 Length = 0;
    QString Title;
};

struct SyndicationItem {
    std::optional<SyndicationText> Title;
    std::optional<SyndicationText> Summary; // RSS description, Atom summary
    std::optional<SyndicationText> Content; // Atom content
    QList<SyndicationLink> Links;           // document order, enclosures included
    QString Id;                             // RSS guid, Atom id; null when absent
    QDateTime PublishedDate;                // MinDateTime() when absent
    QDateTime LastUpdatedTime;              // MinDateTime() when absent
    QList<SyndicationNode> ElementExtensions;
};

enum class FeedFormat { Rss20, Rss10, Atom10, Atom03 };

struct SyndicationFeed {
    std::optional<SyndicationText> Title;
    QList<SyndicationItem> Items; // document order
    FeedFormat Format = FeedFormat::Rss20;

    // Parses a feed document. Headless, synchronous and re-entrant (safe on any
    // thread): it never touches the network or a file. `documentUri` resolves
    // relative addresses together with xml:base; `httpCharset` is the charset
    // the server declared, if any. Fails with FormatError "The document is not
    // an RSS or Atom feed." when the bytes hold no RSS 2.0/0.9x, RSS 1.0/0.90 or
    // Atom 1.0/0.3 root.
    //
    // How it reads the bytes: the character set is decided as FeedCharset.h
    // describes (BOM, declaration, HTTP, UTF-8; lying or unknown labels fall
    // through, never fail) and the text goes to libxml2 as UTF-8 with the
    // declaration ignored. Before that, references libxml2 would drop are mended
    // (FeedEntities.h). libxml2 runs in recovery mode without entity loading,
    // DTD loading or HUGE, so a cut-off or broken document gives the entries it
    // holds up to the fault, and its own limits (256 levels, entity loops) stop
    // hostile ones.
    //
    // What it holds at once stays bounded: the document is never kept as a whole
    // tree. Each entry is built from its children as libxml2 completes them, and
    // each is freed once read. A feed keeps its first 10,000 entries, an entry its
    // first 256 links and 1,024 extension elements (FeedXml.h says why those).
    // A document handed over by move is freed as soon as its UTF-8 form exists.
    static SyndicationFeed Load(QByteArray document, const QUrl &documentUri,
                                const QByteArray &httpCharset = {});
};

} // namespace Tolvane::Platform
