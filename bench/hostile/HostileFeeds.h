#pragma once

// Feed documents shaped to make a parser allocate far more than their size, each
// kept just under the download cap so the client accepts it:
//   - one RSS item with millions of extension elements;
//   - one Atom entry with millions of links;
//   - millions of empty RSS items.
// `targetBytes` scales them down for quick runs. Deterministic.

#include <QByteArray>

namespace Bench::Hostile {

// Just under the 64 MiB cap of the HTTP layer.
inline constexpr qsizetype FullSize = 64LL * 1024 * 1024 - 64 * 1024;

inline QByteArray fill(QByteArray head, const QByteArray &unit, const QByteArray &tail, qsizetype targetBytes)
{
    const qsizetype room = targetBytes - head.size() - tail.size();
    const qsizetype count = room > 0 ? room / unit.size() : 0;
    head.reserve(head.size() + count * unit.size() + tail.size());
    for (qsizetype i = 0; i < count; ++i)
        head += unit;
    return head + tail;
}

// About 3.5 million extension elements at full size.
inline QByteArray extensionFlood(qsizetype targetBytes = FullSize)
{
    return fill("<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:x=\"urn:x\"><channel><title>Extensions</title>"
                "<item><title>first</title><link>https://example.org/1</link>",
                "<x:e a=\"1\">v</x:e>\n", "</item></channel></rss>", targetBytes);
}

// About 4 million links at full size.
inline QByteArray linkFlood(qsizetype targetBytes = FullSize)
{
    return fill("<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Links</title>"
                "<entry><title>first</title><id>urn:x:1</id>",
                "<link href=\"/\"/>\n", "</entry></feed>", targetBytes);
}

// About 2.2 million items without a title, link or text at full size.
inline QByteArray itemFlood(qsizetype targetBytes = FullSize)
{
    return fill("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Items</title>",
                "<item><author></author></item>\n", "</channel></rss>", targetBytes);
}

} // namespace Bench::Hostile
