/*
 * Builds a complete RSS or Atom document of about a wanted size in memory, from nothing but the
 * format and that size. The entry number n fixes an entry's structure through remainders: its
 * language, pictures, dates and body elements. A pseudo-random sequence fills in words, lengths
 * and inline markup. Small helpers return fragments that larger ones join, and the body helpers
 * return unescaped HTML, which the two document writers must escape or wrap in CDATA. Random draws
 * advance one shared state, so a draw added anywhere alters the text that follows it.
 */
#pragma once

// Generates large feeds whose entries look like those of real news sites and
// blogs, for benchmarks. Articles are a few KB of HTML as editors and CMSs write
// it: paragraphs with links, emphasis and entities (named and numeric), figures
// with images and captions, quotes and lists; every fifth article is in Chinese
// or Japanese, a few carry emoji. Entries differ as real ones do: RSS items with
// an escaped excerpt and full CDATA content, with the full text only in the
// description, or with content alone; Atom entries with summary and content,
// content alone, or summary alone. Only some carry a Media RSS thumbnail or an
// image enclosure, so the first <img> of the HTML is often what gives the
// picture. Deterministic: the same size gives the same bytes.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Bench {

class FeedGenerator {
public:
    enum class Format { Rss20, Atom10 };

    // Each call starts a new generator from the same seed, so a result does not depend on earlier
    // calls or on which format is asked for first. rss() and atom() carry on from the current
    // state, so running one twice on the same object would give different text.
    static QByteArray generate(Format format, qsizetype targetBytes)
    {
        FeedGenerator g;
        return format == Format::Rss20 ? g.rss(targetBytes) : g.atom(targetBytes);
    }

private:
    uint64_t m_state = 0x9E3779B97F4A7C15ULL;

    // A linear congruential generator: the arithmetic wraps modulo 2^64, which is well defined for
    // an unsigned type. The shift keeps the top 31 bits, because the low bits of such a sequence
    // repeat after short periods and the callers take small remainders.
    uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(m_state >> 33);
    }

    // Taking the array by reference lets N come from its type; a plain pointer would not compile.
    // A string added to a pool needs no other edit, but it changes the generated text.
    template <std::size_t N>
    const char *pick(const char *const (&pool)[N])
    {
        return pool[next() % N];
    }

    // Count 0 gives an empty array. The pool must stay free of markup characters: figure() puts
    // these words in an alt attribute and rss() puts them in dc:creator, both without escaping.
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
            out += pick(pool);
        }
        return out;
    }

    // Chinese and Japanese run without blanks between words.
    QByteArray cjk(int count)
    {
        static const char *const pool[] = {
            "政府", "经济", "发表", "新的", "预算", "学校", "医院", "会议", "下周", "市场", "東京", "大阪",
            "発表", "予算", "新しい", "について", "の", "は", "が", "を", "しました", "增长", "能源", "价格",
        };
        static const char *const stops[] = {"，", "。", "、", "「", "」"};
        QByteArray out;
        // The count is in pool pieces, not characters. About one piece in seven is followed by a
        // punctuation mark, and the closing full stop is added whatever came last, so even count 0
        // gives some text.
        for (int i = 0; i < count; ++i) {
            out += pick(pool);
            if (next() % 7 == 0)
                out += pick(stops);
        }
        return out + "。";
    }

    // These are HTML source, padded with blanks where running text would have them. XML itself
    // predefines only amp, lt, gt, quot and apos, so a name such as nbsp has to enter the feed
    // escaped or inside CDATA.
    QByteArray entity()
    {
        static const char *const pool[] = {
            " &amp; ", "&nbsp;", " &mdash; ", "&rsquo;", " &ldquo;", "&rdquo; ", "&hellip;", "&#8217;",
            " &#x2014; ", "&eacute;", " &lt;", "&gt; ", "&ndash;", "&#160;",
        };
        return pick(pool);
    }

    // One paragraph of running text with inline markup and entities.
    QByteArray sentence(bool chinese)
    {
        QByteArray out = chinese ? cjk(12 + int(next() % 20)) : words(12 + int(next() % 20));
        // Values 4 and 5 fall to the default, so about a third of the sentences stay without
        // markup. The text before this has 12 to 31 words or pieces.
        switch (next() % 6) {
        case 0: out += entity(); break;
        case 1: out += " <strong>" + (chinese ? cjk(3) : words(2)) + "</strong>"; break;
        case 2: out += " <em>" + (chinese ? cjk(2) : words(3)) + "</em>"; break;
        case 3: out += entity() + (chinese ? cjk(4) : words(4)); break;
        default: break;
        }
        // cjk() has already written its own full stop, so only the Latin text gets a period.
        return out + (chinese ? "" : ".");
    }

    // The entry number is used only in the link addresses. A paragraph has two to five sentences,
    // and about one sentence in five is followed by a link.
    QByteArray paragraph(int n, bool chinese)
    {
        QByteArray out = "<p>";
        const int sentences = 2 + int(next() % 4);
        for (int i = 0; i < sentences; ++i) {
            if (i)
                out += ' ';
            out += sentence(chinese);
            if (next() % 5 == 0)
                out += " <a href=\"https://news.example.com/story/" + QByteArray::number(n) + "?ref=rss&amp;utm_source=feed\">"
                    + (chinese ? cjk(3) : words(3)) + "</a>";
        }
        if (next() % 17 == 0)
            out += " \xF0\x9F\x98\x80\xF0\x9F\x91\x8D"; // emoji: surrogate pairs in UTF-16
        return out + "</p>\n";
    }

    // k tells the pictures of one article apart: n = 17 gives the ids 17-0 and 17-1. The ampersand
    // in src is written as an HTML entity, so the real address appears only after HTML decoding,
    // and a body that goes through escape() has it encoded twice.
    QByteArray figure(int n, int k)
    {
        const QByteArray id = QByteArray::number(n) + "-" + QByteArray::number(k);
        return "<figure class=\"wp-block-image size-large\"><img loading=\"lazy\" decoding=\"async\" width=\"1024\""
               " height=\"576\" src=\"https://cdn.example.com/images/" + id + "/photo.jpg?w=1024&amp;h=576\""
               " alt=\"" + words(4) + "\" class=\"wp-image-" + id + "\" srcset=\"https://cdn.example.com/images/" + id
            + "/photo.jpg?w=1024 1024w, https://cdn.example.com/images/" + id + "/photo.jpg?w=300 300w\""
               " sizes=\"(max-width: 1024px) 100vw, 1024px\" /><figcaption>" + words(8) + entity()
            + "</figcaption></figure>\n";
    }

    // The full article: a few KB.
    QByteArray article(int n)
    {
        // Example: n = 17 is not Chinese, opens with a figure (17 % 3 = 2), gets a second one
        // after the third paragraph (17 % 4 = 1), no quote (17 % 6 = 5), and a list after the
        // fifth paragraph (17 % 7 = 3).
        const bool chinese = n % 5 == 0;
        QByteArray out;
        if (n % 3 != 0)
            out += figure(n, 0);
        // Five to twelve paragraphs. The insertions below test indices up to 4, so a minimum below
        // five would drop some of them at random.
        const int paragraphs = 5 + int(next() % 8);
        for (int i = 0; i < paragraphs; ++i) {
            out += paragraph(n, chinese);
            if (i == 2 && n % 4 == 1)
                out += figure(n, 1);
            if (i == 3 && n % 6 == 2)
                out += "<blockquote><p>" + words(20) + entity() + words(5) + "</p></blockquote>\n";
            if (i == 4 && n % 7 == 3)
                out += "<ul><li>" + words(5) + "</li><li>" + words(6) + "</li><li>" + words(4) + "</li></ul>\n";
        }
        return out;
    }

    // The excerpt a CMS puts in the description.
    QByteArray excerpt(int n)
    {
        const bool chinese = n % 5 == 0;
        QByteArray out = "<p>" + (chinese ? cjk(40) : words(45)) + entity() + "&hellip;</p>";
        if (n % 2)
            out += "<p>The post <a href=\"https://news.example.com/story/" + QByteArray::number(n) + "\">" + words(5)
                + "</a> appeared first on Example News.</p>";
        return out;
    }

    // Works in one pass over the input, so the ampersands it writes are not escaped again; an nbsp
    // entity comes back intact once the XML is parsed. Going byte by byte cannot split a
    // character, since all bytes of a multi-byte UTF-8 sequence are above the ASCII range.
    static QByteArray escape(const QByteArray &text)
    {
        QByteArray out;
        // Leaves room for a quarter more than the input; text with denser markup just makes the
        // array grow.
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

    static QByteArray rfc822(int n)
    {
        static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        return QByteArray(days[n % 7]) + ", " + QByteArray::number(1 + n % 28) + " Mar 2024 "
            + QByteArray::number(n % 24).rightJustified(2, '0') + ":" + QByteArray::number(n % 60).rightJustified(2, '0')
            + ":00 +0100";
    }

    // Days stay within 1 to 28 and hours and minutes wrap, so any n from 0 up gives valid fields:
    // n = 30 gives day 3 at 06:30. Times therefore do not rise steadily with n.
    static QByteArray rfc3339(int n)
    {
        return "2024-03-" + QByteArray::number(1 + n % 28).rightJustified(2, '0') + "T"
            + QByteArray::number(n % 24).rightJustified(2, '0') + ":" + QByteArray::number(n % 60).rightJustified(2, '0')
            + ":00+01:00";
    }

    QByteArray rss(qsizetype targetBytes)
    {
        QByteArray out;
        // The slack covers the last item, which may start just below the target, and the closing
        // tags, so the buffer seldom has to be moved.
        out.reserve(targetBytes + 16384);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\""
               " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"http://search.yahoo.com/mrss/\""
               " xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n<title>Example News</title>\n"
               "<link>https://news.example.com/</link>\n<description>All the news</description>\n";
        // The size is tested only between items, so the last one is written whole and the result
        // ends somewhat above the target. A target no larger than the header gives a channel
        // without items.
        for (int n = 0; out.size() < targetBytes; ++n) {
            // Every tenth title carries an HTML entity XML lacks, as many real feeds do.
            out += "<item>\n<title>" + escape(n % 5 == 0 ? cjk(10) : words(8)) + (n % 10 ? " &amp; " : " &rsquo; ")
                + escape(words(3)) + "</title>\n";
            out += "<link>https://news.example.com/story/" + QByteArray::number(n) + "</link>\n";
            out += "<guid isPermaLink=\"false\">urn:example:story:" + QByteArray::number(n) + "</guid>\n";
            out += "<pubDate>" + rfc822(n) + "</pubDate>\n";
            out += "<dc:creator>" + words(2) + "</dc:creator>\n";
            out += "<category>" + words(1) + "</category><category>" + words(1) + "</category>\n";
            switch (n % 4) {
            case 0: // excerpt and full content, as WordPress writes
            case 1:
                // Excerpt and article are drawn separately, so the description is not the
                // beginning of the full content.
                out += "<description>" + escape(excerpt(n)) + "</description>\n";
                out += "<content:encoded><![CDATA[" + article(n) + "]]></content:encoded>\n";
                break;
            case 2: // the whole article in the description
                out += "<description>" + escape(article(n)) + "</description>\n";
                break;
            default: // content alone
                out += "<content:encoded><![CDATA[" + article(n) + "]]></content:encoded>\n";
            }
            // These are the items whose article() has no opening figure, so a thumbnail and an
            // opening figure do not occur together in RSS.
            if (n % 3 == 0)
                out += "<media:thumbnail url=\"https://cdn.example.com/thumbs/" + QByteArray::number(n)
                    + ".jpg\" width=\"120\" height=\"80\"/>\n";
            if (n % 5 == 1)
                out += "<enclosure url=\"https://cdn.example.com/images/" + QByteArray::number(n)
                    + ".jpg\" type=\"image/jpeg\" length=\"54321\"/>\n";
            out += "</item>\n";
        }
        out += "</channel>\n</rss>\n";
        return out;
    }

    QByteArray atom(qsizetype targetBytes)
    {
        QByteArray out;
        out.reserve(targetBytes + 16384);
        out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\""
               " xml:base=\"https://blog.example.com/\">\n<title>Example Blog</title>\n"
               "<link href=\"/\"/>\n<id>urn:example:blog</id>\n<updated>2024-03-05T10:00:00Z</updated>\n";
        for (int n = 0; out.size() < targetBytes; ++n) {
            // The ampersand is encoded twice because the title is declared as HTML: XML parsing
            // leaves an amp entity, and HTML decoding then leaves the bare character.
            out += "<entry>\n<title type=\"html\">" + escape(n % 5 == 0 ? cjk(10) : words(8)) + " &amp;amp; "
                + escape(words(3)) + "</title>\n";
            // Entry addresses are relative and resolve against the xml:base of the feed element,
            // so a reader that ignores it gets no usable link.
            out += "<link rel=\"alternate\" type=\"text/html\" href=\"posts/" + QByteArray::number(n) + ".html\"/>\n";
            if (n % 4 == 1)
                out += "<link rel=\"enclosure\" type=\"image/jpeg\" href=\"/img/" + QByteArray::number(n) + ".jpg\"/>\n";
            out += "<id>tag:blog.example.com,2024:" + QByteArray::number(n) + "</id>\n";
            out += "<published>" + rfc3339(n) + "</published>\n<updated>" + rfc3339(n + 1) + "</updated>\n";
            out += "<author><name>" + words(2) + "</name></author>\n";
            switch (n % 3) {
            case 0:
                out += "<summary type=\"html\">" + escape(excerpt(n)) + "</summary>\n";
                out += "<content type=\"html\">" + escape(article(n)) + "</content>\n";
                break;
            case 1: // content alone: the summary is made from it
                out += "<content type=\"html\">" + escape(article(n)) + "</content>\n";
                break;
            default:
                out += "<summary type=\"html\">" + escape(article(n)) + "</summary>\n";
            }
            // Unlike in RSS, the thumbnail goes to the summary-only entries, whose article() does
            // open with a figure, so both picture sources are present.
            if (n % 3 == 2)
                out += "<media:thumbnail url=\"https://cdn.example.com/thumbs/" + QByteArray::number(n) + ".jpg\"/>\n";
            out += "</entry>\n";
        }
        out += "</feed>\n";
        return out;
    }
};

} // namespace Bench
