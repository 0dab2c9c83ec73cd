#include "FeedDump.h"

#include "platform/Error.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <libxml/xmlerror.h>

using namespace Tolvane::Platform;

class TestHostileFeeds : public QObject {
    Q_OBJECT

private slots:
    void entityExpansion_data();
    void entityExpansion();
    void externalEntitiesAreNeverRead();
    void deepNesting_data();
    void deepNesting();
    void hugeTextNode();
    void controlCharacters();
    void pathologicalMarkup_data();
    void pathologicalMarkup();
    void everyPrefixOfAFeed_data();
    void everyPrefixOfAFeed();
    void floodsAreCapped_data();
    void floodsAreCapped();
    void concurrentLoadsAgree();
    void errorHandlersAreRestored();
};

namespace {
const QUrl address(QStringLiteral("https://example.org/feed.xml"));

// Parses, and gives the dump, or "FormatError" for a document that is no feed.
QString outcome(const QByteArray &bytes)
{
    try {
        return Testing::dumpFeed(SyndicationFeed::Load(bytes, address));
    } catch (const FormatError &) {
        return QStringLiteral("FormatError");
    }
}

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(TOLVANE_TEST_DATA_DIR "/fixtures/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

void TestHostileFeeds::entityExpansion_data()
{
    QTest::addColumn<QByteArray>("document");
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&lol" + QByteArray::number(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<rss><channel><title>&lol9;</title><item><title>a &lol9; b</title>"
              "<description attr=\"&lol9;\">&lol9;</description><x:e xmlns:x=\"urn:x\" a=\"&lol9;\">&lol9;</x:e>"
              "</item></channel></rss>";
    QTest::newRow("billion laughs") << laughs;

    // One entity of 100 kB used 20,000 times: 2 GB if anything expanded it.
    QByteArray quadratic = "<!DOCTYPE rss [<!ENTITY big \"" + QByteArray(100 * 1024, 'x') + "\">]>\n<rss><channel><item>";
    quadratic += "<title>";
    for (int i = 0; i < 10000; ++i)
        quadratic += "&big;";
    quadratic += "</title><x:e xmlns:x=\"urn:x\">";
    for (int i = 0; i < 10000; ++i)
        quadratic += "&big;";
    quadratic += "</x:e></item></channel></rss>";
    QTest::newRow("quadratic blow-up") << quadratic;
}

// libxml2 reports the entity loop and stops; what we take from the tree stays
// small, and expanding declared entities on the way out has a budget.
void TestHostileFeeds::entityExpansion()
{
    QFETCH(QByteArray, document);
    const QString result = outcome(document);
    QVERIFY2(result.size() < 4 * 1024 * 1024, qPrintable(QString::number(result.size())));
}

void TestHostileFeeds::externalEntitiesAreNeverRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray secret = "SECRET-7f3a9c-never-shown";
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    QFile secretFile(secretPath);
    QVERIFY(secretFile.open(QIODevice::WriteOnly));
    secretFile.write(secret);
    secretFile.close();
    const QString dtdPath = dir.filePath(QStringLiteral("evil.dtd"));
    QFile dtd(dtdPath);
    QVERIFY(dtd.open(QIODevice::WriteOnly));
    dtd.write("<!ENTITY fromdtd \"" + secret + "\">");
    dtd.close();
    const QByteArray secretUrl = QUrl::fromLocalFile(secretPath).toEncoded();
    const QByteArray dtdUrl = QUrl::fromLocalFile(dtdPath).toEncoded();

    const QList<QByteArray> documents = {
        // A general external entity in text, in an attribute and in an extension.
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + secretUrl + "\">]>"
        "<rss><channel><title>&xxe;</title><item><title>a&xxe;b</title><description>&xxe;</description>"
        "<enclosure url=\"http://e.org/&xxe;\" type=\"&xxe;\"/><x:e xmlns:x=\"urn:x\" a=\"&xxe;\">&xxe;</x:e>"
        "</item></channel></rss>",
        // A parameter entity that would pull in an outside DTD.
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % dtd SYSTEM \"" + dtdUrl + "\"> %dtd;]>"
        "<rss><channel><item><title>&fromdtd;</title></item></channel></rss>",
        // An external DTD subset.
        "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + dtdUrl + "\">"
        "<rss><channel><item><title>&fromdtd;</title></item></channel></rss>",
        // Atom with an XInclude, which must stay a plain extension element.
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
        "<entry><title>t</title><xi:include href=\"" + secretUrl + "\" parse=\"text\"/></entry></feed>",
    };
    for (const QByteArray &document : documents) {
        const QString result = outcome(document);
        QVERIFY2(!result.contains(QString::fromLatin1(secret)), qPrintable(result));
        QVERIFY2(result != QStringLiteral("FormatError"), document.constData());
    }
}

void TestHostileFeeds::deepNesting_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("feed");
    const int depth = 100000;
    QByteArray inItem = "<rss><channel><item><title>first</title></item><item><description>";
    inItem += QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    inItem += "</description></item><item><title>last</title></item></channel></rss>";
    QTest::newRow("inside an item") << inItem << true;
    QByteArray inAtom = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>first</title></entry><entry>"
                        "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">";
    inAtom += QByteArray("<b>").repeated(depth) + "x" + QByteArray("</b>").repeated(depth);
    inAtom += "</div></content></entry></feed>";
    QTest::newRow("inside xhtml content") << inAtom << true;
    QTest::newRow("no feed at all") << QByteArray("<x>").repeated(depth) << false;
}

// libxml2 stops at 256 levels (no HUGE): the entries before the deep part are
// kept, and nothing recurses without bound.
void TestHostileFeeds::deepNesting()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, feed);
    const QString result = outcome(document);
    if (!feed) {
        QCOMPARE(result, QStringLiteral("FormatError"));
        return;
    }
    QVERIFY2(result.contains(QStringLiteral("title: text \"first\"")), qPrintable(result.left(2000)));
}

// A 50 MB text node: libxml2 (no HUGE) reports it as too large and stops
// parsing after it. The entries up to it are kept; the huge text is cut to
// libxml2's own text limit (10,000,000 bytes), so one field never holds more.
void TestHostileFeeds::hugeTextNode()
{
    QByteArray document = "<rss><channel><item><title>before</title></item><item><title>huge</title><description>";
    document += QByteArray(50 * 1024 * 1024, 'a');
    document += "</description></item><item><title>after</title></item></channel></rss>";
    const SyndicationFeed feed = SyndicationFeed::Load(document, address);
    QVERIFY(feed.Items.size() >= 2);
    QCOMPARE(feed.Items[0].Title->Text, QStringLiteral("before"));
    QCOMPARE(feed.Items[1].Title->Text, QStringLiteral("huge"));
    QVERIFY(feed.Items[1].Summary);
    QCOMPARE(feed.Items[1].Summary->Text.size(), qsizetype(10000000));
}

// NUL and other forbidden control characters are dropped, wherever they are,
// so libxml2 does not stop at them.
void TestHostileFeeds::controlCharacters()
{
    const QByteArray document = QByteArray("<rss><channel><title>A") + '\0' + "B\x01" "C</title><item><title>x\x1Fy</title>"
               "<description><![CDATA[in" + '\0' + "cdata]]></description></item><!-- " + '\0'
               + " --><item><title>second</title></item></channel></rss>";
    const SyndicationFeed feed = SyndicationFeed::Load(document, address);
    QCOMPARE(feed.Title->Text, QStringLiteral("ABC"));
    QCOMPARE(feed.Items.size(), 2);
    QCOMPARE(feed.Items[0].Title->Text, QStringLiteral("xy"));
    QCOMPARE(feed.Items[0].Summary->Text, QStringLiteral("incdata"));
    QCOMPARE(feed.Items[1].Title->Text, QStringLiteral("second"));
}

void TestHostileFeeds::pathologicalMarkup_data()
{
    QTest::addColumn<QByteArray>("document");
    const qsizetype n = 4 * 1024 * 1024;
    const QByteArray head = "<rss><channel><item><title>t</title></item><item><title>";
    QTest::newRow("ampersands") << head + QByteArray(n, '&');
    QTest::newRow("one long name without semicolon") << head + '&' + QByteArray(n, 'a');
    QTest::newRow("many names without semicolon") << head + QByteArray("&nbsp").repeated(n / 5);
    QTest::newRow("character references cut short") << head + QByteArray("&#x").repeated(n / 3);
    QTest::newRow("unterminated comment") << head + "<!--" + QByteArray(n, '-');
    QTest::newRow("unterminated CDATA") << head + "<![CDATA[" + QByteArray(n, ']');
    QTest::newRow("unterminated doctype") << "<!DOCTYPE rss [" + QByteArray("<!ENTITY ").repeated(n / 9);
    QTest::newRow("comment of hyphens") << head + "<!--" + QByteArray(n, '-') + "-->";
    QTest::newRow("comment of hyphens in the document type")
        << "<!DOCTYPE rss [<!--" + QByteArray(n, '-') + "-->]>" + head + "x</title></item></channel></rss>";
    QTest::newRow("stray less-than signs") << head + QByteArray(n, '<');
    QTest::newRow("less-than signs in an attribute") << head + "<x a=\"" + QByteArray(n, '<') + "\"/>";
    QTest::newRow("attribute flood") << head + "<x " + QByteArray("a=\"1\" ").repeated(n / 6) + "/>";
    QTest::newRow("namespace flood") << head + "<x " + QByteArray("xmlns:a=\"u\" ").repeated(n / 13) + "/>";
}

// Inputs that would make a backtracking or rescanning repair pass slow, and
// those that libxml2 2.9 itself takes quadratic time over (a comment full of
// "--", tens of thousands of attributes on one tag): each goes through in
// linear time (a hang shows as the test's time-out).
void TestHostileFeeds::pathologicalMarkup()
{
    QFETCH(QByteArray, document);
    const QString result = outcome(document);
    if (document.contains("<rss"))
        QVERIFY2(result.contains(QStringLiteral("title: text \"t\"")), qPrintable(result.left(500)));
}

void TestHostileFeeds::everyPrefixOfAFeed_data()
{
    QTest::addColumn<QByteArray>("document");
    for (const char *name : {"rss20-basic.xml", "atom10.xml", "rss10.xml", "broken-entities.xml", "internal-entity.xml"})
        QTest::newRow(name) << fixture(name);
}

// A download cut off anywhere parses or fails cleanly (run under the sanitizers).
void TestHostileFeeds::everyPrefixOfAFeed()
{
    QFETCH(QByteArray, document);
    QVERIFY(!document.isEmpty());
    for (qsizetype n = 0; n <= document.size(); ++n)
        outcome(document.first(n));
    // Invalid UTF-8 and stray bytes at every position of a short feed.
    for (qsizetype n = 0; n < qMin<qsizetype>(document.size(), 600); ++n) {
        QByteArray broken = document;
        broken[n] = '\xC3';
        outcome(broken);
        broken[n] = '&';
        outcome(broken);
        broken[n] = '<';
        outcome(broken);
    }
}

namespace {
// `count` copies of `unit`, each with "#" replaced by its number.
QByteArray numbered(const char *unit, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray(unit).replace('#', QByteArray::number(i));
    return out;
}

QString numberedList(const QString &pattern, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pattern.arg(i);
    return out.join(u',');
}
} // namespace

void TestHostileFeeds::floodsAreCapped_data()
{
    // Each row: the document, then what is kept: entries (their titles, by
    // number), and per the flooded entry its links and extension values.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("feedTitle");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QString>("lastTitle");
    QTest::addColumn<QString>("links");      // of the first entry, comma-separated
    QTest::addColumn<QString>("extensions"); // values of the first entry's extension nodes

    // Shapes of the documents that took the background refresh to gigabytes,
    // scaled down but still past each cap. What follows the flood is still read.
    const int ext = 3000;
    QTest::newRow("extension elements in one item")
        << "<rss xmlns:x=\"urn:x\"><channel><item><title>first</title>"
               + numbered("<x:e a=\"#\">#</x:e>", ext)
               + "<link>https://example.org/a</link><guid>after</guid></item><item><title>second</title></item>"
                 "</channel><title>Feed</title></rss>"
        << QStringLiteral("absent") << 2 << QStringLiteral("first") << QStringLiteral("second")
        << QStringLiteral("https://example.org/a") << numberedList(QStringLiteral("%1"), 1024);
    QTest::newRow("links in one Atom entry")
        << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Feed</title><entry><title>first</title>"
               + numbered("<link href=\"https://example.org/#\"/>", 1000)
               + "<x:e xmlns:x=\"urn:x\">kept</x:e></entry><entry><title>second</title></entry></feed>"
        << QStringLiteral("Feed") << 2 << QStringLiteral("first") << QStringLiteral("second")
        << numberedList(QStringLiteral("https://example.org/%1"), 256) << QStringLiteral("kept");
    QTest::newRow("links and enclosures in one RSS item")
        << "<rss><channel><item><title>first</title>"
               + numbered("<link>https://example.org/#</link><enclosure url=\"https://example.org/e#\"/>", 500)
               + "</item></channel></rss>"
        << QStringLiteral("absent") << 1 << QStringLiteral("first") << QStringLiteral("first")
        << numberedList(QStringLiteral("https://example.org/%1,https://example.org/e%1"), 128) << QString();
    QTest::newRow("empty RSS items")
        << "<rss><channel>" + numbered("<item><title>#</title></item>", 12000)
               + "<title>Feed after the items</title></channel></rss>"
        << QStringLiteral("Feed after the items") << 10000 << QStringLiteral("0") << QStringLiteral("9999")
        << QString() << QString();
    QTest::newRow("RSS items in the channel come before those beside it")
        << "<rss>" + numbered("<item><title>beside #</title></item>", 10)
               + "<channel>" + numbered("<item><title>#</title></item>", 9995) + "</channel></rss>"
        << QStringLiteral("absent") << 10000 << QStringLiteral("0") << QStringLiteral("beside 4")
        << QString() << QString();
    QTest::newRow("Atom entries")
        << "<feed xmlns=\"http://www.w3.org/2005/Atom\">" + numbered("<entry><title>#</title></entry>", 10001)
               + "</feed>"
        << QStringLiteral("absent") << 10000 << QStringLiteral("0") << QStringLiteral("9999") << QString()
        << QString();
    QTest::newRow("RSS 1.0 items")
        << "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
           "<channel><title>Feed</title></channel>"
               + numbered("<item rdf:about=\"urn:#\"><title>#</title></item>", 10001) + "</rdf:RDF>"
        << QStringLiteral("Feed") << 10000 << QStringLiteral("0") << QStringLiteral("9999") << QString()
        << QString();
}

// The first entries, links and extension elements up to each cap are kept in
// document order; the rest of the document is still read past a flood.
void TestHostileFeeds::floodsAreCapped()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, feedTitle);
    QFETCH(int, entries);
    QFETCH(QString, firstTitle);
    QFETCH(QString, lastTitle);
    QFETCH(QString, links);
    QFETCH(QString, extensions);

    const SyndicationFeed feed = SyndicationFeed::Load(document, address);
    QCOMPARE(feed.Title ? feed.Title->Text : QStringLiteral("absent"), feedTitle);
    QCOMPARE(feed.Items.size(), entries);
    QCOMPARE(feed.Items.first().Title->Text, firstTitle);
    QCOMPARE(feed.Items.last().Title->Text, lastTitle);
    QStringList linkTexts;
    for (const SyndicationLink &link : feed.Items.first().Links)
        linkTexts << link.Uri.toString();
    QCOMPARE(linkTexts.join(u','), links);
    QStringList values;
    for (const SyndicationNode &node : feed.Items.first().ElementExtensions)
        values << node.NodeValue;
    QCOMPARE(values.join(u','), extensions);
}

// Load keeps no shared state: parses on several threads give what one thread gives.
void TestHostileFeeds::concurrentLoadsAgree()
{
    const QList<QByteArray> documents = {fixture("rss20-basic.xml"), fixture("atom10.xml"), fixture("rss10.xml"),
                                         fixture("broken-entities.xml"), fixture("notfeed-html.xml")};
    QStringList expected;
    for (const QByteArray &d : documents)
        expected << outcome(d);
    QList<QByteArray> work;
    for (int i = 0; i < 200; ++i)
        work << documents[i % documents.size()];
    const QStringList results = QtConcurrent::blockingMapped<QStringList>(work, outcome);
    for (int i = 0; i < results.size(); ++i)
        QCOMPARE(results[i], expected[i % documents.size()]);
}

namespace {
int reported = 0;
void countingHandler(void *, xmlErrorPtr) { ++reported; }
} // namespace

// A parse quiets libxml2's error handlers of its thread and gives them back.
void TestHostileFeeds::errorHandlersAreRestored()
{
    xmlSetStructuredErrorFunc(nullptr, countingHandler);
    reported = 0;
    outcome(fixture("broken-entities.xml") + "<junk");
    outcome(QByteArray("not xml"));
    QCOMPARE(reported, 0);
    QVERIFY(xmlStructuredError == countingHandler);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

QTEST_GUILESS_MAIN(TestHostileFeeds)
#include "tst_hostilefeeds.moc"
