/*
 * Turns a parsed feed into plain text that tests can compare as a whole. dumpFeed writes the
 * format and feed title, then numbers the items in feed order and indents their fields beneath
 * them, leaving texts, strings and dates to the small helpers. Absent values get words of their
 * own, so a missing field shows up as a difference. Changing any wording or order here changes the
 * expected output of its users.
 */
#pragma once

// A compact text form of a parsed feed, for golden files: one line per field,
// strings quoted with line breaks escaped.

#include "platform/DateTime.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QStringList>

namespace Testing {

// Null gives the bare word null, while an empty string gives a pair of quotes, so the two stay
// distinct in a dump.
inline QString quoted(const QString &s)
{
    if (s.isNull())
        return QStringLiteral("null");
    QString e = s;
    // The backslash must go first. Done later, it would double the backslashes that the other
    // replacements add, and a line break would come out as \\n instead of \n.
    e.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + e + QLatin1Char('"');
}

inline QString dumpText(const std::optional<Tolvane::Platform::SyndicationText> &t)
{
    return t ? t->Type + QLatin1Char(' ') + quoted(t->Text) : QStringLiteral("absent");
}

inline QString dumpDate(const QDateTime &d)
{
    return Tolvane::Platform::isMinDateTime(d) ? QStringLiteral("none") : d.toString(Qt::ISODateWithMs);
}

inline QString dumpFeed(const Tolvane::Platform::SyndicationFeed &feed)
{
    using namespace Tolvane::Platform;
    static const char *const formats[] = {"Rss20", "Rss10", "Atom10", "Atom03"};
    QStringList lines;
    // The enumerator's value is the array index, so the names must stay in the order of the enum.
    lines << QStringLiteral("format: ") + QLatin1String(formats[static_cast<int>(feed.Format)]);
    lines << QStringLiteral("title: ") + dumpText(feed.Title);
    int n = 0;
    for (const SyndicationItem &item : feed.Items) {
        lines << QStringLiteral("item %1").arg(++n);
        lines << QStringLiteral("  title: ") + dumpText(item.Title);
        lines << QStringLiteral("  summary: ") + dumpText(item.Summary);
        lines << QStringLiteral("  content: ") + dumpText(item.Content);
        for (const SyndicationLink &l : item.Links) {
            lines << QStringLiteral("  link: %1 %2 %3 %4 %5")
                         .arg(quoted(l.Relationship), quoted(l.MediaType),
                              l.Uri.isValid() ? l.Uri.toString(QUrl::FullyEncoded) : QStringLiteral("invalid"))
                         .arg(l.Length)
                         .arg(quoted(l.Title));
        }
        lines << QStringLiteral("  id: ") + quoted(item.Id);
        lines << QStringLiteral("  published: ") + dumpDate(item.PublishedDate);
        lines << QStringLiteral("  updated: ") + dumpDate(item.LastUpdatedTime);
        for (const SyndicationNode &x : item.ElementExtensions) {
            // One arg call fills all three places in a single pass, so a percent sign inside a
            // value is not taken for a place marker.
            QString line = QStringLiteral("  ext: {%1}%2 %3").arg(x.NodeNamespace, x.NodeName, quoted(x.NodeValue));
            for (const SyndicationAttribute &a : x.AttributeExtensions)
                line += QStringLiteral(" {%1}%2=%3").arg(a.Namespace, a.Name, quoted(a.Value));
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace Testing
