/*
 * Builds an RSS 2.0 or Atom 1.0 document in memory by adding whole entries until the requested
 * size is reached. generate() makes a fresh generator and picks the format; the entry loops then
 * draw filler text from one pseudo-random sequence, while addresses, ids and dates derive from the
 * entry number. Text passes through up to two layers, HTML first and XML escaping or CDATA around
 * it, so a parser has to undo both. Because the sequence is shared, adding or removing a draw
 * changes the text that follows it.
 */
#pragma once

// Generates large feeds with realistic entries for benchmarks: escaped HTML
// descriptions with paragraphs, links, images and entities, full content in
// CDATA, Media RSS thumbnails, Dublin Core creators, categories. Deterministic:
// the same size gives the same bytes.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Bench {

class FeedGenerator {
public:
    enum class Format { Rss20, Atom10 };

    // Each call starts from the initial m_state, so nothing carries over from an earlier document.
    static QByteArray generate(Format format, qsizetype targetBytes)
    {
        FeedGenerator g;
        return format == Format::Rss20 ? g.rss(targetBytes) : g.atom(targetBytes);
    }

private:
    uint64_t m_state = 0x9E3779B97F4A7C15ULL;

    // A linear congruential step; the unsigned multiplication wraps modulo 2^64, which is
    // intended. The shift returns the top 31 bits, because the low bits of such a generator repeat
    // after short periods.
    uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(m_state >> 33);
    }

    // Joins words with single spaces; a count of 0 gives an empty array. The result goes unescaped
    // into creators, categories and author names, so the pool must stay free of &, < and >. The
    // accented words put multi-byte UTF-8 into the text.
    QByteArray words(int count)
    {
        static const char *const pool[] = {
            "the", "council", "announced", "on", "Tuesday", "that", "new", "budget", "plans", "for",
            "schools", "and", "hospitals", "would", "be", "published", "next", "week", "after", "a",
            "long", "debate", "between", "parties", "café", "naïve", "résumé", "Zürich", "Malmö", "São",
            "Paulo", "economy", "growth", "inflation", "rates", "energy", "prices", "rose", "sharply", "in",
        };
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            // The divisor is computed from the array, now 40 words, so the pool can grow without a
            // change here.
            out += pool[next() % (sizeof pool / sizeof *pool)];
        }
        return out;
    }

    // An HTML fragment as an editor writes it, with entities.
    QByteArray html(int n)
    {
        // n appears in the image and story addresses, so entries differ in their links as well as
        // in their words. The entities here belong to the HTML layer; callers must still escape
        // the result or wrap it in CDATA.
        QByteArray out;
        out += "<p>" + words(25) + "&nbsp;&mdash; " + words(10) + " &amp; " + words(8) + "&rsquo;s.</p>";
        out += "<p><img src=\"https://cdn.example.com/images/" + QByteArray::number(n) + "/photo.jpg?w=640&amp;h=360\""
               " alt=\"" + words(4) + "\" width=\"640\" height=\"360\" /></p>";
        out += "<p>" + words(40) + " <a href=\"https://news.example.com/story/" + QByteArray::number(n)
            + "?ref=rss&amp;utm_source=feed\">" + words(3) + "</a> " + words(20) + "&hellip;</p>";
        return out;
    }

    // Works in one pass over the input, so the ampersands it writes are not escaped again:
    // <p>&amp; becomes &lt;p&gt;&amp;amp;. Bytes of multi-byte UTF-8 characters never equal one of
    // the four cases and pass through unchanged.
    static QByteArray escape(const QByteArray &text)
    {
        QByteArray out;
        out.reserve(text.size() * 5 / 4);
        for (char c : text) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
            }
        }
        return out;
    }

    // For n = 61 the result is "Sat, 6 Mar 2024 13:01:00 +0100": 61 % 7 = 5, 1 + 61 % 28 = 6, 61 %
    // 24 = 13 and 61 % 60 = 1. The modulo 28 keeps the day valid.
    static QByteArray rfc822(int n)
    {
        static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        return QByteArray(days[n % 7]) + ", " + QByteArray::number(1 + n % 28) + " Mar 2024 "
            + QByteArray::number(n % 24).rightJustified(2, '0') + ":" + QByteArray::number(n % 60).rightJustified(2, '0')
            + ":00 +0100";
    }

    // Same date arithmetic as rfc822(), but the day is padded as well, since this format has fixed
    // widths: n = 61 gives 2024-03-06T13:01:00+01:00.
    static QByteArray rfc3339(int n)
    {
        return "2024-03-" + QByteArray::number(1 + n % 28).rightJustified(2, '0') + "T"
            + QByteArray::number(n % 24).rightJustified(2, '0') + ":" + QByteArray::number(n % 60).rightJustified(2, '0')
            + ":00+01:00";
    }

    QByteArray rss(qsizetype targetBytes)
    {
        QByteArray out;
        // The spare 8 KB leaves room for the entry that crosses the target and for the closing
        // tags, to avoid a late reallocation.
        out.reserve(targetBytes + 8192);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\""
               " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"http://search.yahoo.com/mrss/\""
               " xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n<title>Example News</title>\n"
               "<link>https://news.example.com/</link>\n<description>All the news</description>\n";
        // The size is tested between items only, so no item is cut short. A target of 0 gives a
        // valid channel without items.
        for (int n = 0; out.size() < targetBytes; ++n) {
            // Every tenth title carries an HTML entity XML lacks, as many real feeds do.
            out += "<item>\n<title>" + escape(words(8)) + (n % 10 ? " &amp; " : " &rsquo; ") + escape(words(3)) + "</title>\n";
            out += "<link>https://news.example.com/story/" + QByteArray::number(n) + "</link>\n";
            out += "<guid isPermaLink=\"false\">urn:example:story:" + QByteArray::number(n) + "</guid>\n";
            out += "<pubDate>" + rfc822(n) + "</pubDate>\n";
            out += "<dc:creator>" + words(2) + "</dc:creator>\n";
            out += "<category>" + words(1) + "</category><category>" + words(1) + "</category>\n";
            out += "<description>" + escape(html(n)) + "</description>\n";
            // CDATA takes the HTML as it is, which works because html() never produces the
            // sequence that closes a CDATA section. Each html() call draws new words, so the body
            // differs from the description above.
            out += "<content:encoded><![CDATA[" + html(n) + html(n + 1) + "]]></content:encoded>\n";
            out += "<media:thumbnail url=\"https://cdn.example.com/thumbs/" + QByteArray::number(n)
                + ".jpg\" width=\"120\" height=\"80\"/>\n";
            out += "<enclosure url=\"https://cdn.example.com/images/" + QByteArray::number(n)
                + ".jpg\" type=\"image/jpeg\" length=\"54321\"/>\n</item>\n";
        }
        out += "</channel>\n</rss>\n";
        return out;
    }

    QByteArray atom(qsizetype targetBytes)
    {
        QByteArray out;
        out.reserve(targetBytes + 8192);
        out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\""
               " xml:base=\"https://blog.example.com/\">\n<title>Example Blog</title>\n"
               "<link href=\"/\"/>\n<id>urn:example:blog</id>\n<updated>2024-03-05T10:00:00Z</updated>\n";
        for (int n = 0; out.size() < targetBytes; ++n) {
            // Two layers at work: the XML parser turns &amp;amp; into &amp;, which a reader of
            // type="html" then decodes to a plain &.
            out += "<entry>\n<title type=\"html\">" + escape(words(8)) + " &amp;amp; " + escape(words(3)) + "</title>\n";
            out += "<link rel=\"alternate\" type=\"text/html\" href=\"posts/" + QByteArray::number(n) + ".html\"/>\n";
            out += "<link rel=\"enclosure\" type=\"image/jpeg\" href=\"/img/" + QByteArray::number(n) + ".jpg\"/>\n";
            out += "<id>tag:blog.example.com,2024:" + QByteArray::number(n) + "</id>\n";
            out += "<published>" + rfc3339(n) + "</published>\n<updated>" + rfc3339(n + 1) + "</updated>\n";
            out += "<author><name>" + words(2) + "</name></author>\n";
            out += "<summary type=\"html\">" + escape(html(n)) + "</summary>\n";
            // Escaped where the RSS variant uses CDATA, so here the parser has to decode each
            // markup character of the body.
            out += "<content type=\"html\">" + escape(html(n) + html(n + 1)) + "</content>\n";
            out += "<media:thumbnail url=\"https://cdn.example.com/thumbs/" + QByteArray::number(n) + ".jpg\"/>\n";
            out += "</entry>\n";
        }
        out += "</feed>\n";
        return out;
    }
};

} // namespace Bench
