/*
 * Checks how FeedService turns one syndication entry into an article: title, content, summary,
 * link, image and date. Small builders make entries by hand, the tables pair them with expected
 * values, and most tests go through CreateArticle, the single step function, or both. MakeSummary
 * is also held against plainSummary, a slow and simple model of the same rules, over chosen edge
 * cases, every UTF-16 unit, random texts and whole feeds. FindFirstImage is compared in the same
 * way with a plain match of its own pattern. The closing tests cover dates, use from several
 * threads and very long broken markup.
 */
#include "FeedGenerator.h"

#include "feeds/FeedService.h"
#include "platform/DateTime.h"
#include "platform/html/HtmlEntities.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QDirIterator>
#include <QFile>
#include <QFuture>
#include <QTest>
#include <QtConcurrent>

using namespace Tolvane;
using Platform::SyndicationAttribute;
using Platform::SyndicationItem;
using Platform::SyndicationLink;
using Platform::SyndicationNode;
using Platform::SyndicationText;
using Services::FeedService;

// Lets entries travel through the QVariant-based test tables. The macro specialises a template and
// so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Tolvane::Platform::SyndicationItem)

namespace {

// Both namespaces end in a slash that is part of the name. Rows below leave it off to show that
// the comparison is exact.
const QString kContent = QStringLiteral("http://purl.org/rss/1.0/modules/content/");
const QString kMedia = QStringLiteral("http://search.yahoo.com/mrss/");

// The type decides how content is treated: html and xhtml pass as markup, text is escaped. Most
// rows mean markup, hence the default.
SyndicationText text(const QString &value, const QString &type = QStringLiteral("html"))
{
    return SyndicationText{value, type};
}

// Attributes come as a list and not as a map, because their order matters and a name may occur
// twice, as in the row where the later url wins.
SyndicationNode node(const QString &ns, const QString &name, const QString &value,
                     const QList<QPair<QString, QString>> &attributes = {})
{
    SyndicationNode n;
    n.NodeNamespace = ns;
    n.NodeName = name;
    n.NodeValue = value;
    for (const auto &[attrName, attrValue] : attributes)
        n.AttributeExtensions.append(SyndicationAttribute{attrName, QString(), attrValue});
    return n;
}

// The namespace can be replaced to build an element with the right name that must still not count
// as content.
SyndicationNode encoded(const QString &html, const QString &ns = kContent)
{
    return node(ns, QStringLiteral("encoded"), html);
}

SyndicationNode media(const QString &name, const QList<QPair<QString, QString>> &attributes,
                      const QString &ns = kMedia)
{
    return node(ns, name, QString(), attributes);
}

// A null address leaves Uri as an empty QUrl, which is how the rows express a link without an
// address.
SyndicationLink link(const QString &rel, const QString &type, const QString &uri)
{
    SyndicationLink l;
    l.Relationship = rel;
    l.MediaType = type;
    if (!uri.isNull())
        l.Uri = QUrl(uri);
    return l;
}

// Both dates start at the minimum, which GetItemDate reads as "not given". Tests that care about
// dates set them afterwards.
SyndicationItem item()
{
    SyndicationItem i;
    i.PublishedDate = Platform::MinDateTime();
    i.LastUpdatedTime = Platform::MinDateTime();
    return i;
}

// No value means the element is missing, while text("") means it is there but empty. The service
// treats the two differently, so the builders keep them apart.
SyndicationItem titled(std::optional<SyndicationText> title)
{
    SyndicationItem i = item();
    i.Title = std::move(title);
    return i;
}

SyndicationItem withSummary(std::optional<SyndicationText> summary, QList<SyndicationNode> extensions = {})
{
    SyndicationItem i = item();
    i.Summary = std::move(summary);
    i.ElementExtensions = std::move(extensions);
    return i;
}

// Built on withSummary, so one call can set content, summary and extensions together and show
// which of them takes precedence.
SyndicationItem withContent(std::optional<SyndicationText> content, std::optional<SyndicationText> summary = {},
                            QList<SyndicationNode> extensions = {})
{
    SyndicationItem i = withSummary(std::move(summary), std::move(extensions));
    i.Content = std::move(content);
    return i;
}

// The identifier is set along with the links because it can stand in for a missing link.
SyndicationItem withLinks(QList<SyndicationLink> links, const QString &id = QString())
{
    SyndicationItem i = item();
    i.Links = std::move(links);
    i.Id = id;
    return i;
}

SyndicationItem withMedia(QList<SyndicationNode> extensions)
{
    SyndicationItem i = item();
    i.ElementExtensions = std::move(extensions);
    return i;
}

// An offset in the text, such as +05:00, is kept in the result; the date test relies on it.
QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// The summary made the plain way, each step over the whole text in turn: what
// MakeSummary, which stops early, has to give unit for unit.
bool plainIsSpace(QChar c)
{
    // Tab to carriage return and U+0085 have the category of control characters, so the category
    // test below would miss them and they are named here.
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    // Taken by category, no-break and ideographic spaces count as white space, while U+200B, a
    // format character, does not.
    const QChar::Category category = QChar::category(char32_t(u));
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QString plainSummary(const QString &html)
{
    // Null and empty input both give an empty string that is not null, as the tests demand of
    // MakeSummary.
    if (html.isEmpty())
        return QStringLiteral("");
    QString text = html;
    // Tags go before references are decoded. The other way round, &lt;b&gt; would turn into a tag
    // and vanish instead of staying visible as text. Each tag leaves a blank, so one<br/>two gives
    // two words.
    text.replace(FeedService::TagRegex(), QStringLiteral(" "));
    if (!text.isEmpty())
        text = Platform::Html::HtmlDecode(text);
    QString folded;
    for (const QChar c : text) {
        if (plainIsSpace(c)) {
            // A blank is added only after other text, so leading white space disappears and a run
            // shrinks to one blank. Comparing with a plain space is enough, as no other white
            // space gets into folded.
            if (!folded.isEmpty() && folded.back() != QLatin1Char(' '))
                folded.append(QLatin1Char(' '));
        } else {
            folded.append(c);
        }
    }
    // After the fold, at most one blank can be left at the end.
    if (folded.endsWith(QLatin1Char(' ')))
        folded.chop(1);
    // The limit applies to the folded text: tags, leading blanks and the length of a reference in
    // the source do not count.
    if (folded.size() > 300) {
        qsizetype cut = 300;
        // Steps back when units 300 and 301 form a surrogate pair. With 299 letters and an emoji
        // the cut moves to 299 and the emoji is dropped whole. Index 300 exists here because the
        // size is above 300.
        if (folded.at(cut - 1).isHighSurrogate() && folded.at(cut).isLowSurrogate())
            --cut;
        folded.truncate(cut);
        // Blanks before the ellipsis are removed: 299 letters followed by " bcd" are cut to 300
        // units ending in a blank, which goes, and the result is 299 letters plus the ellipsis.
        while (!folded.isEmpty() && plainIsSpace(folded.back()))
            folded.chop(1);
        // The ellipsis comes on top of the limit, so a cut summary has up to 301 units.
        folded.append(QChar(0x2026));
    }
    return folded;
}

// Every fixture feed under tests/ that parses, and one generated feed of each
// format with articles of a few KB.
QList<QPair<QString, Platform::SyndicationFeed>> sampleFeeds()
{
    QList<QPair<QString, Platform::SyndicationFeed>> feeds;
    const QUrl base(QStringLiteral("https://x.test/feed.xml"));
    // The search starts one level above the data directory and goes down through all folders, so
    // fixtures of other tests are used too.
    QDirIterator it(QStringLiteral(TOLVANE_TEST_DATA_DIR "/.."), {QStringLiteral("*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Load throws on XML that is no feed. The catch is inside the loop, so one such file does
        // not end the collection.
        try {
            feeds.append({path, Platform::SyndicationFeed::Load(file.readAll(), base)});
        } catch (const std::exception &) {
            // Fixtures that are no feed hold no entries to compare.
        }
    }
    feeds.append({QStringLiteral("generated RSS"),
                  Platform::SyndicationFeed::Load(Bench::FeedGenerator::generate(Bench::FeedGenerator::Format::Rss20, 400'000), base)});
    feeds.append({QStringLiteral("generated Atom"),
                  Platform::SyndicationFeed::Load(Bench::FeedGenerator::generate(Bench::FeedGenerator::Format::Atom10, 400'000), base)});
    return feeds;
}

} // namespace

class TestExtraction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A null summary in a row means that the summary is not checked, in contrast to a null
    // contentHtml, which is itself the expected value.
    void titleAndContent_data()
    {
        QTest::addColumn<SyndicationItem>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("contentHtml"); // null means null
        QTest::addColumn<QString>("summary");

        const QString untitled = QStringLiteral("(untitled)");
        // The placeholder stands in for a missing title element. An empty title element, as in the
        // next row, stays empty.
        QTest::newRow("no title element") << titled(std::nullopt) << untitled << QString() << QString();
        QTest::newRow("empty title element kept empty") << titled(text(QStringLiteral(""))) << QStringLiteral("") << QString() << QString();
        // Titles are passed on as they are: not trimmed, not decoded and not stripped of tags.
        QTest::newRow("title text unchanged") << titled(text(QStringLiteral("  A &amp; <b>B</b> ")))
                                              << QStringLiteral("  A &amp; <b>B</b> ") << QString() << QString();

        // The two texts have separate roles when both exist: the encoded element becomes the
        // content, the description becomes the summary.
        QTest::newRow("encoded and description")
            << withSummary(text(QStringLiteral("<p>Short</p>")), {encoded(QStringLiteral("<p>Full text</p>"))})
            << untitled << QStringLiteral("<p>Full text</p>") << QStringLiteral("Short");
        // An empty encoded element falls back to the description, which is then the source of both
        // content and summary.
        QTest::newRow("empty encoded counts as none")
            << withSummary(text(QStringLiteral("<i>Desc</i>")), {encoded(QStringLiteral(""))})
            << untitled << QStringLiteral("<i>Desc</i>") << QStringLiteral("Desc");
        // The search ends at the first matching element. It is empty, so the description is used
        // and "Later" is not looked at.
        QTest::newRow("first encoded element decides, even when empty")
            << withSummary(text(QStringLiteral("Desc")), {encoded(QStringLiteral("")), encoded(QStringLiteral("Later"))})
            << untitled << QStringLiteral("Desc") << QStringLiteral("Desc");
        // The namespace lacks its closing slash, so the element is not recognised although its
        // name fits.
        QTest::newRow("encoded of another namespace is not content")
            << withSummary(text(QStringLiteral("Desc")), {encoded(QStringLiteral("Other"), QStringLiteral("http://purl.org/rss/1.0/modules/content"))})
            << untitled << QStringLiteral("Desc") << QStringLiteral("Desc");
        // With no text at all the content is null, but the summary is an empty string.
        QTest::newRow("neither encoded nor summary")
            << withSummary(std::nullopt) << untitled << QString() << QStringLiteral("");
        // A description that is present decides the summary even when empty; the body is not used
        // to fill it.
        QTest::newRow("empty description and encoded: summary stays empty")
            << withSummary(text(QStringLiteral("")), {encoded(QStringLiteral("<p>Body</p>"))})
            << untitled << QStringLiteral("<p>Body</p>") << QStringLiteral("");
        // With no description element, the summary is made from the content, with tags removed and
        // references decoded.
        QTest::newRow("no summary: summary made from encoded")
            << withSummary(std::nullopt, {encoded(QStringLiteral("<p>Body &amp; soul</p>"))})
            << untitled << QStringLiteral("<p>Body &amp; soul</p>") << QStringLiteral("Body & soul");
    }
    void titleAndContent()
    {
        QFETCH(SyndicationItem, entry);
        QFETCH(QString, title);
        QFETCH(QString, contentHtml);
        QFETCH(QString, summary);
        const auto article = FeedService::CreateArticle(entry, QStringLiteral("The Feed"));
        QCOMPARE(article->Title(), title);
        // QCOMPARE regards null and empty strings as equal, so the null state is compared
        // separately, here and in the tests below.
        QCOMPARE(article->Title().isNull(), title.isNull());
        QCOMPARE(article->ContentHtml(), contentHtml);
        QCOMPARE(article->ContentHtml().isNull(), contentHtml.isNull());
        // Rows about titles end here, which also leaves out the feed title check at the bottom.
        if (summary.isNull())
            return;
        QCOMPARE(article->Summary(), summary);
        QVERIFY(!article->Summary().isNull());
        QCOMPARE(article->FeedTitle(), QStringLiteral("The Feed"));
    }

    // Atom entries with their text only in <content> get it as ContentHtml, made
    // safe when it is plain text; a summary or encoded content still comes first.
    void atomContentOnly_data()
    {
        QTest::addColumn<SyndicationItem>("entry");
        QTest::addColumn<QString>("contentHtml");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("imageUrl");

        // One text feeds three results: it is kept as content, stripped for the summary, and
        // searched for the image. The img tag becomes a blank and merges with its neighbours, so
        // "Hello world" has a single one.
        QTest::newRow("html content")
            << withContent(text(QStringLiteral("<p>Hello <img src=\"http://x.test/a.png\"> world</p>")))
            << QStringLiteral("<p>Hello <img src=\"http://x.test/a.png\"> world</p>")
            << QStringLiteral("Hello world") << QStringLiteral("http://x.test/a.png");
        // Type xhtml is markup already. Escaping it would show the tags to the reader.
        QTest::newRow("xhtml content as markup")
            << withContent(text(QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>X &amp; Y</p></div>"), QStringLiteral("xhtml")))
            << QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>X &amp; Y</p></div>")
            << QStringLiteral("X & Y") << QString();
        // Plain text is escaped, so the img in it stays visible text and yields no image. Both \n
        // and \r\n become <br> followed by a line feed. The summary made from this HTML decodes
        // back to the characters of the source, on one line.
        QTest::newRow("text content escaped, lines kept")
            << withContent(text(QStringLiteral("a < b & \"c\"\nline two\r\nthree <img src='x'>"), QStringLiteral("text")))
            << QStringLiteral("a &lt; b &amp; &quot;c&quot;<br>\nline two<br>\nthree &lt;img src=&#39;x&#39;&gt;")
            << QStringLiteral("a < b & \"c\" line two three <img src='x'>") << QString();
        QTest::newRow("empty content stays null")
            << withContent(text(QStringLiteral(""))) << QString() << QStringLiteral("") << QString();
        // Content is looked at only when the entry has neither a summary element nor encoded text.
        // The next row shows that an empty summary element is enough to keep it out.
        QTest::newRow("summary present: content not used")
            << withContent(text(QStringLiteral("<p>Long</p>")), text(QStringLiteral("Short")))
            << QStringLiteral("Short") << QStringLiteral("Short") << QString();
        QTest::newRow("empty summary present: content not used")
            << withContent(text(QStringLiteral("<p>Long</p>")), text(QStringLiteral("")))
            << QStringLiteral("") << QStringLiteral("") << QString();
        // The encoded text also beats the Atom content, and with no summary element it supplies
        // the summary too.
        QTest::newRow("encoded content first")
            << withContent(text(QStringLiteral("<p>Long</p>")), std::nullopt, {encoded(QStringLiteral("Enc"))})
            << QStringLiteral("Enc") << QStringLiteral("Enc") << QString();
    }
    void atomContentOnly()
    {
        QFETCH(SyndicationItem, entry);
        QFETCH(QString, contentHtml);
        QFETCH(QString, summary);
        QFETCH(QString, imageUrl);
        const auto article = FeedService::CreateArticle(entry, QString());
        QCOMPARE(article->ContentHtml(), contentHtml);
        QCOMPARE(article->ContentHtml().isNull(), contentHtml.isNull());
        QCOMPARE(article->Summary(), summary);
        QCOMPARE(article->ImageUrl(), imageUrl);
    }

    void makeSummary_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("summary");

        const QString ellipsis = QString(QChar(0x2026));
        const QString letters300 = QString(300, QLatin1Char('a'));
        // Null input still has to give a string that is not null; the test function checks this
        // for every row.
        QTest::newRow("null") << QString() << QStringLiteral("");
        QTest::newRow("line-break tag between words") << QStringLiteral("one<br/>two") << QStringLiteral("one two");
        // The rule that a tag becomes a blank holds inside words as well, so w<b>o</b>rd falls
        // apart into three pieces.
        QTest::newRow("bold tag inside a word") << QStringLiteral("w<b>o</b>rd") << QStringLiteral("w o rd");
        // The references have to be decoded before blanks are folded, or the two no-break spaces
        // would survive beside the plain one.
        QTest::newRow("no-break spaces collapse") << QStringLiteral("a&nbsp;&nbsp; b") << QStringLiteral("a b");
        QTest::newRow("nothing left at either end") << QStringLiteral("  <p>\n text </p> <br> ") << QStringLiteral("text");
        QTest::newRow("only tags") << QStringLiteral("<p></p><br>") << QStringLiteral("");
        QTest::newRow("tag spanning lines") << QStringLiteral("<a\nhref=\"x\">link</a>") << QStringLiteral("link");
        // The text is decoded once and tags are not searched for again, so what was escaped in the
        // source remains readable.
        QTest::newRow("escaped twice stays visible") << QStringLiteral("&lt;b&gt;bold&lt;/b&gt;") << QStringLiteral("<b>bold</b>");
        QTest::newRow("numeric references") << QStringLiteral("caf&#233; &#x2014; ok") << QStringLiteral("caf\u00e9 \u2014 ok");
        QTest::newRow("every white-space kind")
            << QStringLiteral("a\tb\nc\vd\fe\rf\u0085g\u00a0h\u2028i\u2029j\u3000k\u2003l")
            << QStringLiteral("a b c d e f g h i j k l");
        QTest::newRow("zero-width space is not white space") << QStringLiteral("a\u200bb") << QStringLiteral("a\u200bb");
        QTest::newRow("exactly 300 stays whole") << letters300 << letters300;
        // The counterpart of the row above: one unit more and the text is cut, with the ellipsis
        // added after the 300 letters.
        QTest::newRow("301 cut to 300 plus ellipsis") << letters300 + QLatin1Char('b') << letters300 + ellipsis;
        // The cut falls right behind the blank, which is then removed, so 299 letters remain
        // before the ellipsis.
        QTest::newRow("300th character blank")
            << QString(299, QLatin1Char('a')) + QStringLiteral(" bcd") << QString(299, QLatin1Char('a')) + ellipsis;
        // The raw HTML is longer than 300 units, but what is left after stripping is exactly 300,
        // so nothing is cut.
        QTest::newRow("length counted after tags and blanks")
            << QStringLiteral("<p>  ") + letters300 + QStringLiteral("  </p>") << letters300;
        // The emoji would take units 300 and 301. Half of it must not remain, so the text ends
        // after 299 letters.
        QTest::newRow("surrogate pair not split at the cut")
            << QString(299, QLatin1Char('a')) + QStringLiteral("\U0001F600 tail") << QString(299, QLatin1Char('a')) + ellipsis;
        // Here the emoji takes units 299 and 300, fits exactly and is kept.
        QTest::newRow("surrogate pair ending at the cut kept")
            << QString(298, QLatin1Char('a')) + QStringLiteral("\U0001F600 tail")
            << QString(298, QLatin1Char('a')) + QStringLiteral("\U0001F600") + ellipsis;
    }
    void makeSummary()
    {
        QFETCH(QString, html);
        QFETCH(QString, summary);
        const QString result = FeedService::MakeSummary(html);
        QCOMPARE(result, summary);
        QVERIFY(!result.isNull());
    }

    // MakeSummary stops once its text is certain; these are the places where
    // stopping early, or reading tags and references in one pass, could part
    // from the plain whole-text version.
    void summaryAsPlainVersion_data()
    {
        // There is no column for the expected text: each row is run through plainSummary, so a row
        // can be added without working out its result.
        QTest::addColumn<QString>("html");
        // The three paddings place whatever follows at unit 299, 300 or 301, on either side of the
        // cut.
        const QString a298(298, QLatin1Char('a'));
        const QString a299(299, QLatin1Char('a'));
        const QString a300(300, QLatin1Char('a'));
        const QString smile = QStringLiteral("\U0001F600");

        // Tags and references against each other.
        QTest::newRow("tag inside a reference") << QStringLiteral("x &am<b>p; y");
        // The tag leaves a blank after the ampersand, so the letters that follow must not join it
        // to form a reference.
        QTest::newRow("tag right after the ampersand") << QStringLiteral("x &<b>amp; y");
        QTest::newRow("tag before the semicolon") << QStringLiteral("x &amp<br>; y");
        // The reference in the attribute goes away with its tag; the one after the tag is decoded.
        QTest::newRow("reference inside a tag") << QStringLiteral("<a title=\"&amp;\">x</a>&amp;");
        // The doubly escaped part is decoded once, from &amp;lt;i to &lt;i, and must not be
        // decoded a second time.
        QTest::newRow("escaped tag stays text") << QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp;lt;i&amp;gt;");
        // &#38; decodes to an ampersand with "amp;" right behind it. A single pass must not read
        // the two together as a new reference.
        QTest::newRow("reference then letters") << QStringLiteral("&#38;amp; &amp;amp; &ampx; &amp#; &;");
        QTest::newRow("unclosed less-than before a reference") << QStringLiteral("a < &amp; b");
        QTest::newRow("reference without semicolon at the end") << QStringLiteral("text &amp");
        QTest::newRow("ampersand at the end") << QStringLiteral("text &");
        QTest::newRow("numeric references of every form")
            << QStringLiteral("&#65;&#x42;&#X43;&#0;&#xD800;&#x110000;&#99999999999999999999;&#x;&#;&#128;&#x9f;");
        QTest::newRow("named reference of two characters") << QStringLiteral("a&NotEqualTilde;b &nvlt; c");
        QTest::newRow("unknown and overlong names") << QStringLiteral("&bogus; &") + QString(40, QLatin1Char('x')) + QStringLiteral(";");
        QTest::newRow("empty tag and stray brackets") << QStringLiteral("a <> b >< c <<d> e >");
        QTest::newRow("tag never closed") << QStringLiteral("a <b c d");
        QTest::newRow("many unclosed tags") << QStringLiteral("<img ").repeated(500);
        // The one closing bracket comes after 1000 characters of openings, so what the first <
        // means cannot be settled before that point.
        QTest::newRow("closed after many opens") << QStringLiteral("<img ").repeated(200) + QStringLiteral("> text");
        QTest::newRow("tag spanning lines") << QStringLiteral("<a\nhref=\"x\"\n>link</a>");

        // White space of every kind, written and decoded.
        QTest::newRow("every white-space character")
            << QStringLiteral(" \t\n\v\f\r a\u0085b\u00a0c\u1680d\u2000e\u200af\u2028g\u2029h\u202fi\u205fj\u3000k \u180e l\u200b\ufeff ");
        // White space that appears through decoding has to fold like white space written directly,
        // also at both ends of the text.
        QTest::newRow("white space from references")
            << QStringLiteral("&nbsp;a&Tab;b&NewLine;c&#9;d&#x2028;e&ThinSpace;f&#x3000;g&#133;h&#x85;i&nbsp;");
        QTest::newRow("only white space and tags") << QStringLiteral(" \n<p> &nbsp; </p>\t<br/> ");
        QTest::newRow("only a reference to a blank") << QStringLiteral("&nbsp;");

        // The cut at 300 UTF-16 units.
        QTest::newRow("exactly 300") << a300;
        // At unit 300 the outcome is still open. Only blanks and tags follow, so the text must
        // stay whole without an ellipsis, and MakeSummary has to read on until it knows this.
        QTest::newRow("exactly 300, then blanks and tags") << a300 + QStringLiteral(" <br> &nbsp;\n</p>");
        // The source has 304 characters, but the reference counts as the single character it
        // stands for.
        QTest::newRow("exactly 300 ending in a reference") << a299 + QStringLiteral("&amp;");
        QTest::newRow("301") << a300 + QLatin1Char('b');
        QTest::newRow("301 through a reference") << a300 + QStringLiteral("&amp;");
        // Unit 301 is a blank, which alone would not cause a cut; the letter behind it does. The
        // result is the 300 letters plus the ellipsis.
        QTest::newRow("blank as unit 301") << a300 + QStringLiteral(" b");
        QTest::newRow("tag as unit 301") << a300 + QStringLiteral("<br>b");
        QTest::newRow("blank as unit 300") << a299 + QStringLiteral(" bcd");
        QTest::newRow("tag as unit 300") << a299 + QStringLiteral("<i>bcd</i>");
        // The three blanks fold into one at unit 291, and letters and blanks alternate from there,
        // so the cut falls after the "f" at unit 300.
        QTest::newRow("blanks before the cut") << QString(290, QLatin1Char('a')) + QStringLiteral("   b c d e f g h i j k l");
        // The pair takes units 300 and 301, so the cut moves back to 299.
        QTest::newRow("pair across the cut") << a299 + smile + QStringLiteral("tail");
        QTest::newRow("pair ending at the cut") << a298 + smile + QStringLiteral("tail");
        // Exactly 300 units with nothing behind them, so the pair stays and no ellipsis is added.
        QTest::newRow("pair ending at 300, nothing after") << a298 + smile;
        // The same place as the written pair above, except that the two halves come out of the
        // decoder.
        QTest::newRow("pair across the cut through a reference") << a299 + QStringLiteral("&#x1F600;tail");
        QTest::newRow("astral named reference across the cut") << a299 + QStringLiteral("&Afr;tail");
        QTest::newRow("two-character reference across the cut") << a299 + QStringLiteral("&NotEqualTilde;tail");
        QTest::newRow("pair across the cut after a blank") << QString(297, QLatin1Char('a')) + QLatin1Char(' ') + smile + smile;
        // A high surrogate at unit 300 followed by a letter is no pair, so the cut does not move
        // and the lone unit is kept.
        QTest::newRow("lone high surrogate at the cut") << a299 + QChar(0xD800) + QStringLiteral("tail");
        QTest::newRow("lone low surrogate at the cut") << a299 + QChar(0xDC00) + QStringLiteral("tail");
        QTest::newRow("high surrogate before a blank at the cut") << a299 + QChar(0xD83D) + QStringLiteral(" tail");
        // The 299 leading blanks do not count toward the limit. The text is the 300 letters alone
        // and stays whole.
        QTest::newRow("blanks and tags before the cut") << QString(299, QLatin1Char(' ')) + QStringLiteral("<b>") + a300;
        // The reference is 33 characters long and starts at unit 300, so the unit at the cut
        // depends on source text far behind it.
        QTest::newRow("reference reaching over the cut") << a299 + QStringLiteral("&#") + QString(30, QLatin1Char('9')) + QStringLiteral(";x");
        QTest::newRow("long article")
            << QStringLiteral("<p>Some <b>bold</b> text &amp; more&nbsp;&mdash; \u4e2d\u6587\u3002 ") .repeated(400);
    }
    void summaryAsPlainVersion()
    {
        QFETCH(QString, html);
        const QString result = FeedService::MakeSummary(html);
        QCOMPARE(result, plainSummary(html));
        QVERIFY(!result.isNull());
    }

    // Every UTF-16 unit as white space or not, where the fold and the cut ask.
    void summaryAsPlainVersionForEveryUnit()
    {
        // The padding and the "b" make 299 units, so the character under test lands on unit 300,
        // the last one before the cut.
        const QString pad(298, QLatin1Char('a'));
        // The counter is wider than 16 bits on purpose: a char16_t would wrap from FFFF to 0 and
        // the loop would not end.
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            const QChar c{char16_t(u)};
            // Puts the character between letters, doubled, and at the end, which covers the single
            // blank, the run and the trailing blank of the fold.
            const QString html = QStringLiteral("x") + c + QStringLiteral("y") + c + c + QStringLiteral("z") + c;
            const QString atCut = pad + QLatin1Char('b') + c + QStringLiteral("cd");
            // Compared with a plain test so that the failure message can name the code unit.
            if (FeedService::MakeSummary(html) != plainSummary(html) || FeedService::MakeSummary(atCut) != plainSummary(atCut))
                QFAIL(qPrintable(QStringLiteral("differs for U+%1").arg(uint(u), 4, 16, QLatin1Char('0'))));
        }
    }

    // Random texts built from the pieces that interact, of lengths around the cut.
    void summaryAsPlainVersionForRandomTexts()
    {
        // Several pieces are fragments that become something new beside each other: "&" and "amp;"
        // form a reference, and "<" with a later ">" forms a tag.
        static const char16_t *const pieces[] = {
            u"a", u"bc", u"\u4e2d", u"\U0001F600", u" ", u"  ", u"\n", u"\u00a0", u"\u3000", u"<", u">", u"<b>",
            u"</p>", u"<br/>", u"&", u"&amp;", u"&nbsp;", u"&#x1F600;", u"&#32;", u"&lt;", u"&Afr;", u"amp;", u"#",
            u";", u"&am", u"\t", u"\u2028", u"x<y", u"&#9;",
        };
        // A fixed start value makes every run use the same texts, so a failing one comes up again.
        quint32 state = 20240305;
        const auto next = [&state] {
            // Relies on unsigned arithmetic wrapping at 32 bits. The low bits of such a generator
            // repeat after short periods, so the lowest eight are thrown away.
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int round = 0; round < 4000; ++round) {
            QString html;
            // Gives 40 to 439 pieces. Since tags and blanks shrink in the fold, the results fall
            // on both sides of the 300-unit limit.
            const quint32 count = 40 + next() % 400;
            for (quint32 i = 0; i < count; ++i)
                html += QString::fromUtf16(pieces[next() % (sizeof pieces / sizeof *pieces)]);
            const QString result = FeedService::MakeSummary(html);
            if (result != plainSummary(html)) {
                QCOMPARE(result, plainSummary(html)); // shows both
                QFAIL(qPrintable(html));
            }
        }
    }

    // Articles of every fixture and of generated feeds: summaries as the plain
    // version makes them, from whichever text CreateArticle uses.
    void summaryAsPlainVersionForFeeds()
    {
        const auto feeds = sampleFeeds();
        int entries = 0;
        int cut = 0;
        for (const auto &[name, feed] : feeds) {
            for (const Platform::SyndicationItem &entry : feed.Items) {
                const auto article = FeedService::CreateArticle(entry, QString());
                // Repeats the choice CreateArticle makes: a summary element is the source even
                // when empty, otherwise the content is.
                const QString source = entry.Summary ? entry.Summary->Text : article->ContentHtml();
                QCOMPARE(article->Summary(), plainSummary(source));
                // Runs the remaining texts of the entry too, which the article may have passed
                // over in favour of its summary.
                for (const QString &other : {entry.Content ? entry.Content->Text : QString(), FeedService::GetEncodedContent(entry)})
                    QCOMPARE(FeedService::MakeSummary(other), plainSummary(other));
                ++entries;
                // Adds one for each summary that ends in an ellipsis. The count is used below to
                // prove that long texts were among the samples.
                cut += article->Summary().endsWith(QChar(0x2026));
            }
        }
        // The fixtures were found, and the generated articles reach the cut.
        QVERIFY2(feeds.size() > 15 && cut > 50,
                 qPrintable(QStringLiteral("%1 feeds, %2 entries, %3 cut").arg(feeds.size()).arg(entries).arg(cut)));
    }

    void findFirstImage_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("image"); // null means null

        QTest::newRow("null") << QString() << QString();
        QTest::newRow("no image") << QStringLiteral("<p>text</p>") << QString();
        // The address is an attribute value in HTML, so &amp; in it stands for a plain ampersand.
        QTest::newRow("entity in the address decoded")
            << QStringLiteral("<img src=\"http://x.test/i?a=1&amp;b=2\">") << QStringLiteral("http://x.test/i?a=1&b=2");
        // Tag and attribute names match in any case, while the address keeps the case it was
        // written in.
        QTest::newRow("capitals") << QStringLiteral("<IMG ALT=x SRC='HTTP://X.TEST/A.PNG'>") << QStringLiteral("HTTP://X.TEST/A.PNG");
        // The pattern asks for a quote after the equals sign, so an unquoted address is not found
        // and the result is null.
        QTest::newRow("unquoted src gives nothing") << QStringLiteral("<img src=http://x.test/a.png>") << QString();
        // A tag without a usable address does not end the search.
        QTest::newRow("unquoted tag skipped, next tag found")
            << QStringLiteral("<img src=a.png><img src='b.png'>") << QStringLiteral("b.png");
        // The name may be preceded by other characters, so data-src matches as well. The last
        // match within the tag counts, which is why this row and the next give different
        // attributes.
        QTest::newRow("data-src then src: src wins")
            << QStringLiteral("<img data-src=\"lazy.png\" src=\"real.png\">") << QStringLiteral("real.png");
        QTest::newRow("src then data-src: data-src wins")
            << QStringLiteral("<img src=\"real.png\" data-src=\"lazy.png\">") << QStringLiteral("lazy.png");
        // In srcset, "src" is followed by "set" and not by an equals sign, so it does not match.
        QTest::newRow("srcset is no src") << QStringLiteral("<img srcset=\"a.png 2x\">") << QString();
        QTest::newRow("spaces around = and lines inside the tag")
            << QStringLiteral("<img\nalt=\"x\"\nsrc =\n 'p.png'>") << QStringLiteral("p.png");
        // The closing quote need not be of the same kind as the opening one.
        QTest::newRow("mixed quotes") << QStringLiteral("<img src=\"a.png'>") << QStringLiteral("a.png");
        QTest::newRow("Unicode white space around =")
            << QStringLiteral("<img src\u00a0=\u3000\"u.png\">") << QStringLiteral("u.png");
    }
    void findFirstImage()
    {
        QFETCH(QString, html);
        QFETCH(QString, image);
        const QString result = FeedService::FindFirstImage(html);
        QCOMPARE(result, image);
        QCOMPARE(result.isNull(), image.isNull());
    }

    // FindFirstImage lets PCRE2 skip its UTF-16 check only for text it has
    // found valid itself; text with a stray surrogate anywhere must still give
    // what the plain match gives (nothing), whatever the surrogate's place.
    void firstImageAsPlainMatch()
    {
        // The model to compare with: the shared pattern is run the ordinary way, with Qt's own
        // check of the text, and the first group is decoded.
        const auto plain = [](const QString &html) {
            const QRegularExpressionMatch match = FeedService::ImageSrcRegex().match(html);
            return match.hasMatch() ? Platform::Html::HtmlDecode(match.captured(1)) : QString();
        };
        // Holds a valid pair of its own, so a check that rejects every surrogate would already
        // lose the image here.
        const QString tag = QStringLiteral("<img alt=\"\U0001F600\" src=\"a.png?x=1&amp;y=2\">");
        // Two high halves, two low halves from the edges of their neighbouring ranges, and a plain
        // letter as the control case.
        const QChar units[] = {QChar(0xD83D), QChar(0xDE00), QChar(0xDBFF), QChar(0xDC00), QChar(u'a')};
        // Shifts the unit through nine places, so a check that reads several units at a time meets
        // it at different offsets.
        for (int pad = 0; pad < 9; ++pad) {
            for (const QChar unit : units) {
                const QString filler(pad, QLatin1Char('x'));
                // Stray units come before the tag, after it, without any tag and doubled. The last
                // text ends in a proper pair and must still give the image.
                for (const QString &html : {filler + unit + tag, tag + filler + unit, filler + unit,
                                            filler + unit + unit + tag, tag + filler + QChar(0xD83D) + QChar(0xDE00)}) {
                    const QString result = FeedService::FindFirstImage(html);
                    QCOMPARE(result, plain(html));
                    QCOMPARE(result.isNull(), plain(html).isNull());
                }
            }
        }
        // The tag in front is complete, yet the stray half behind it is enough to give no image.
        // The validity of the whole text counts, not just that of the part up to the match.
        QCOMPARE(FeedService::FindFirstImage(tag + QChar(0xDC00)), QString());
        QCOMPARE(FeedService::FindFirstImage(tag + QStringLiteral("\U0001F600")), QStringLiteral("a.png?x=1&y=2"));

        // The two surrogate halves are separate pieces: drawn in the right order they form a valid
        // pair, otherwise they make the text invalid.
        static const char16_t *const pieces[] = {
            u"<img", u" src=", u"\"", u"'", u"a.png", u">", u" ", u"\U0001F600", u"\xD83D", u"\xDE00", u"x", u"\u4e2d",
        };
        quint32 state = 7;
        for (int round = 0; round < 3000; ++round) {
            QString html;
            state = state * 1664525u + 1013904223u;
            // Gives 1 to 40 pieces, using the upper 24 bits of the state for the choice.
            const quint32 count = 1 + (state >> 8) % 40;
            for (quint32 i = 0; i < count; ++i) {
                state = state * 1664525u + 1013904223u;
                html += QString::fromUtf16(pieces[(state >> 8) % (sizeof pieces / sizeof *pieces)]);
            }
            QCOMPARE(FeedService::FindFirstImage(html), plain(html));
        }
    }

    void findMediaImage_data()
    {
        QTest::addColumn<SyndicationItem>("entry");
        QTest::addColumn<QString>("image");
        using A = QList<QPair<QString, QString>>;
        const QString content = QStringLiteral("content");
        const QString thumb = QStringLiteral("thumbnail");
        const QString url = QStringLiteral("url");
        const QString type = QStringLiteral("type");
        const QString medium = QStringLiteral("medium");
        const QString u1 = QStringLiteral("http://x.test/1.jpg");
        const QString u2 = QStringLiteral("http://x.test/2.jpg");

        // When a type is given it decides alone, and medium cannot turn a video into an image.
        QTest::newRow("video type with image medium skipped")
            << withMedia({media(content, A{{url, u1}, {type, QStringLiteral("video/mp4")}, {medium, QStringLiteral("image")}})}) << QString();
        // An element that says nothing about its kind is taken as an image. The medium is
        // consulted when the type is missing, as the next two rows show.
        QTest::newRow("no type, no medium qualifies") << withMedia({media(content, A{{url, u1}})}) << u1;
        QTest::newRow("no type, video medium skipped")
            << withMedia({media(content, A{{url, u1}, {medium, QStringLiteral("video")}})}) << QString();
        QTest::newRow("no type, medium Image qualifies")
            << withMedia({media(content, A{{url, u1}, {medium, QStringLiteral("Image")}})}) << u1;
        QTest::newRow("image type in capitals qualifies")
            << withMedia({media(content, A{{type, QStringLiteral("IMAGE/JPEG")}, {url, u1}})}) << u1;
        // Being an image is not enough: without a url the element is passed over and the search
        // goes on.
        QTest::newRow("image without url skipped, next wins")
            << withMedia({media(content, A{{type, QStringLiteral("image/png")}}), media(content, A{{url, u2}})}) << u2;
        // Document order decides. Neither thumbnail nor content has priority, as the next row
        // shows with the two swapped.
        QTest::newRow("thumbnail before content wins")
            << withMedia({media(thumb, A{{url, u1}}), media(content, A{{url, u2}, {type, QStringLiteral("image/jpeg")}})}) << u1;
        QTest::newRow("content before thumbnail wins")
            << withMedia({media(content, A{{url, u2}, {type, QStringLiteral("image/jpeg")}}), media(thumb, A{{url, u1}})}) << u2;
        QTest::newRow("skipped video, then thumbnail")
            << withMedia({media(content, A{{url, u2}, {type, QStringLiteral("video/mp4")}}), media(thumb, A{{url, u1}})}) << u1;
        // Without its slash the namespace is a different one, so the thumbnail is not seen.
        QTest::newRow("namespace without its slash")
            << withMedia({media(thumb, A{{url, u1}}, QStringLiteral("http://search.yahoo.com/mrss"))}) << QString();
        QTest::newRow("names are case-sensitive") << withMedia({media(QStringLiteral("Thumbnail"), A{{url, u1}})}) << QString();
        QTest::newRow("other elements ignored")
            << withMedia({media(QStringLiteral("group"), A{{url, u2}}), media(thumb, A{{url, u1}})}) << u1;
        // With a repeated attribute the last value counts.
        QTest::newRow("later url attribute wins") << withMedia({media(thumb, A{{url, u1}, {url, u2}})}) << u2;
        // Unlike addresses found in HTML, this one is neither trimmed nor decoded: its text comes
        // from an XML attribute and is passed on as it is.
        QTest::newRow("url unchanged")
            << withMedia({media(thumb, A{{url, QStringLiteral(" http://x.test/a.jpg?a=1&amp;b ")}})})
            << QStringLiteral(" http://x.test/a.jpg?a=1&amp;b ");
    }
    void findMediaImage()
    {
        QFETCH(SyndicationItem, entry);
        QFETCH(QString, image);
        QCOMPARE(FeedService::FindMediaImage(entry), image);
        // These entries have no links and no text, so the article's image can come from the media
        // elements alone.
        QCOMPARE(FeedService::CreateArticle(entry, QString())->ImageUrl(), image);
    }

    void linksAndEnclosures_data()
    {
        QTest::addColumn<SyndicationItem>("entry");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("enclosureImage");
        const QString alt = QStringLiteral("alternate");
        const QString enc = QStringLiteral("enclosure");
        const QString u1 = QStringLiteral("http://x.test/1");
        const QString u2 = QStringLiteral("http://x.test/2");
        const QString png = QStringLiteral("image/png");

        // An alternate link is preferred wherever it stands in the list; other links are a second
        // choice.
        QTest::newRow("alternate wins over an earlier link")
            << withLinks({link(QStringLiteral("related"), {}, u1), link(alt, {}, u2)}) << u2 << QString();
        // A link without an address cannot be used, so the search moves on to the next kind.
        QTest::newRow("alternate without address skipped")
            << withLinks({link(alt, {}, QString()), link(QStringLiteral("related"), {}, u1)}) << u1 << QString();
        // Relationship names are compared with their exact case. "Alternate" gets no preference,
        // but it is no enclosure either and so passes as an ordinary link.
        QTest::newRow("capital Alternate passes as a plain link")
            << withLinks({link(enc, png, u1), link(QStringLiteral("Alternate"), {}, u2)}) << u2 << u1;
        QTest::newRow("absent relationship counts as a link") << withLinks({link(QString(), {}, u1)}) << u1 << QString();
        // An enclosure is not the page of the entry. With no other link, an identifier that is a
        // web address takes its place.
        QTest::newRow("only an enclosure, web identifier")
            << withLinks({link(enc, QStringLiteral("audio/mpeg"), u1)}, QStringLiteral("http://x.test/post/1"))
            << QStringLiteral("http://x.test/post/1") << QString();
        // A tag identifier is no address to open, so the link stays null.
        QTest::newRow("only an enclosure, tag identifier")
            << withLinks({link(enc, QStringLiteral("audio/mpeg"), u1)}, QStringLiteral("tag:x.test,2024:1")) << QString() << QString();
        QTest::newRow("no links, urn identifier") << withLinks({}, QStringLiteral("urn:uuid:1")) << QString() << QString();
        QTest::newRow("identifier test is case-sensitive") << withLinks({}, QStringLiteral("HTTP://x.test/1")) << QString() << QString();
        QTest::newRow("no links, no identifier") << withLinks({}) << QString() << QString();
        // The media type, in contrast to the relationship, matches in any case.
        QTest::newRow("image enclosure in capitals")
            << withLinks({link(alt, {}, u1), link(enc, QStringLiteral("IMAGE/JPEG"), u2)}) << u1 << u2;
        // Because of its capital this link misses the enclosure test twice over: it gives no
        // image, and it is not kept out of the article link.
        QTest::newRow("capital Enclosure is no enclosure")
            << withLinks({link(QStringLiteral("Enclosure"), png, u1)}) << u1 << QString();
        QTest::newRow("enclosure without type") << withLinks({link(enc, QString(), u1)}) << QString() << QString();
        // The first enclosure has the right type but no address, so the second one supplies the
        // image.
        QTest::newRow("enclosure without address")
            << withLinks({link(enc, png, QString()), link(enc, png, u2)}) << QString() << u2;
    }
    void linksAndEnclosures()
    {
        QFETCH(SyndicationItem, entry);
        QFETCH(QString, link);
        QFETCH(QString, enclosureImage);
        const QString gotLink = FeedService::GetItemLink(entry);
        QCOMPARE(gotLink, link);
        QCOMPARE(gotLink.isNull(), link.isNull());
        QCOMPARE(FeedService::FindEnclosureImage(entry), enclosureImage);
        const auto article = FeedService::CreateArticle(entry, QString());
        QCOMPARE(article->Link(), link);
        // The entries carry neither media elements nor text, so the enclosure is the one possible
        // source of the image.
        QCOMPARE(article->ImageUrl(), enclosureImage);
    }

    void imageChainOrder_data()
    {
        QTest::addColumn<SyndicationItem>("entry");
        QTest::addColumn<QString>("image");
        // Every source gets a file name of its own, so the resulting address tells which step of
        // the chain answered. The rows then drop the sources one after another.
        const auto thumb = media(QStringLiteral("thumbnail"), {{QStringLiteral("url"), QStringLiteral("media.jpg")}});
        const auto enclosure = link(QStringLiteral("enclosure"), QStringLiteral("image/jpeg"), QStringLiteral("http://x.test/enc.jpg"));
        const auto body = encoded(QStringLiteral("<img src=\"body.jpg\">"));
        const auto summary = text(QStringLiteral("<img src=\"summary.jpg\">"));

        SyndicationItem all = withSummary(summary, {body, thumb});
        all.Links = {enclosure};
        QTest::newRow("media first") << all << QStringLiteral("media.jpg");
        SyndicationItem noMedia = withSummary(summary, {body});
        noMedia.Links = {enclosure};
        QTest::newRow("then enclosure") << noMedia << QStringLiteral("http://x.test/enc.jpg");
        QTest::newRow("then content") << withSummary(summary, {body}) << QStringLiteral("body.jpg");
        // The encoded text has no image, so the search goes on to the summary as it was in the
        // feed. The finished summary would be no use here, as its tags are gone.
        QTest::newRow("then raw summary")
            << withSummary(summary, {encoded(QStringLiteral("<p>no picture</p>"))}) << QStringLiteral("summary.jpg");
        QTest::newRow("none") << withSummary(text(QStringLiteral("plain")), {}) << QString();
    }
    void imageChainOrder()
    {
        QFETCH(SyndicationItem, entry);
        QFETCH(QString, image);
        const QString result = FeedService::CreateArticle(entry, QString())->ImageUrl();
        QCOMPARE(result, image);
        QCOMPARE(result.isNull(), image.isNull());
    }

    void dates()
    {
        SyndicationItem entry = item();
        entry.PublishedDate = at(QStringLiteral("2024-03-01T10:00:00+05:00"));
        entry.LastUpdatedTime = at(QStringLiteral("2024-03-02T10:00:00Z"));
        // The publication date wins although the update is later. 10:00 at +05:00 and 05:00 UTC
        // are the same instant, and QDateTime compares instants.
        QCOMPARE(FeedService::GetItemDate(entry), at(QStringLiteral("2024-03-01T05:00:00Z")));
        // The comparison above would pass for any offset, so this makes sure the feed's own offset
        // is kept: 5 hours are 18000 seconds.
        QCOMPARE(FeedService::GetItemDate(entry).offsetFromUtc(), 5 * 3600);

        // The minimum stands for a missing publication date, and the update time takes over.
        entry.PublishedDate = Platform::MinDateTime();
        QCOMPARE(FeedService::CreateArticle(entry, QString())->PublishedDate(), entry.LastUpdatedTime);

        // The minimum at another offset is still the minimum.
        entry.PublishedDate = Platform::MinDateTime().toOffsetFromUtc(3600);
        QCOMPARE(FeedService::GetItemDate(entry), entry.LastUpdatedTime);

        // With neither date given, the current time is used.
        entry.LastUpdatedTime = Platform::MinDateTime();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime first = FeedService::GetItemDate(entry);
        // Lets the clock move on, so that the second date can only be larger if the time is read
        // anew for each call.
        QTest::qWait(5);
        const QDateTime second = FeedService::CreateArticle(entry, QString())->PublishedDate();
        QVERIFY(first >= before);
        QVERIFY(second > first);
        QVERIFY(second <= QDateTime::currentDateTimeUtc());
        // The substitute date is in local time, not in UTC.
        QCOMPARE(first.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
    }

    void patternsAreSharedAndSafeAcrossThreads()
    {
        // Comparing addresses shows that each function hands out one and the same object, not a
        // pattern compiled per call.
        QCOMPARE(&FeedService::ImageSrcRegex(), &FeedService::ImageSrcRegex());
        QCOMPARE(&FeedService::TagRegex(), &FeedService::TagRegex());
        QVERIFY(FeedService::ImageSrcRegex().isValid());
        QVERIFY(FeedService::TagRegex().isValid());

        QString html;
        for (int i = 0; i < 200; ++i)
            html += QStringLiteral("<p>Para %1 &amp; more <b>bold</b></p>").arg(i);
        const QString withImage = html + QStringLiteral("<img alt=\"x\" src=\"http://x.test/p.png?a&amp;b\">");
        // Worked out on this thread before the others start, as the value they have to match.
        const QString summary = FeedService::MakeSummary(withImage);
        const auto work = [withImage, summary](int) {
            for (int round = 0; round < 50; ++round) {
                // Workers report through their return value. The QTest macros return from a void
                // function and cannot be used in a lambda that returns bool.
                if (FeedService::MakeSummary(withImage) != summary
                    || FeedService::FindFirstImage(withImage) != QStringLiteral("http://x.test/p.png?a&b"))
                    return false;
            }
            return true;
        };
        // Sixteen jobs of 50 rounds give 800 uses of each pattern, spread over the threads of the
        // pool.
        const QList<int> jobs(16, 0);
        const QList<bool> results = QtConcurrent::blockingMapped(jobs, work);
        QCOMPARE(results, QList<bool>(16, true));
    }

    void hostileHtmlEndsQuickly()
    {
        // Greedy repetition over many unclosed tags must not run away.
        QString many;
        for (int i = 0; i < 100'000; ++i)
            many += QStringLiteral("<img ");
        // Half a million characters hold no src at all, so the search has to give up on every
        // opening and end with null.
        QVERIFY(FeedService::FindFirstImage(many).isNull());
        // Tags that are not closed stay as text. The first 300 characters are 60 copies of "<img "
        // and end in a blank, so 299 remain before the ellipsis.
        QCOMPARE(FeedService::MakeSummary(many), many.trimmed().left(300).trimmed() + QChar(0x2026));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestExtraction)
#include "tst_extraction.moc"
