/*
 * Checks how typed text becomes a feed, mostly by running FeedDiscoveryService against a small
 * HTTP server on the loopback address and partly by calling its static helpers directly. Each row
 * of the main table holds the typed text, the one answer the server gives and the expected feed,
 * flattened by describe into a single string. The address in a row contains %1, because the port
 * is known just after the server has started; resolves fills it in on both sides. init sets short
 * timeouts before each row, so that a failing download ends soon.
 */
#include "discovery/FeedDiscoveryService.h"
#include "platform/Network.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tolvane;
using Server = Testing::TestHttpServer;
using Services::FeedDiscoveryService;

namespace {

// Gives "title|address", with "|icon" added if the feed has an icon address. Expected strings
// without that ending therefore also check that no icon was set. A null feed has its own text, so
// it can be compared like the others.
QString describe(const Models::FeedSourcePtr &feed)
{
    if (!feed)
        return QStringLiteral("<null>");
    return feed->Title() + QLatin1Char('|') + feed->Url() + (feed->IconUrl().isNull() ? QString() : QStringLiteral("|icon"));
}

// The title goes in unescaped, so that entities and CDATA reach the service as written. The item
// has a title too: where the channel title is blank, the rows expect the host name and not "Item".
QByteArray rss(const QByteArray &title)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>" + title
           + "</title><item><title>Item</title></item></channel></rss>";
}

// The page has a title of its own. Rows whose link has no title expect the host name, which shows
// that "The Page" is not used for them.
QByteArray page(const QByteArray &head)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>The Page</title>\n" + head
           + "\n</head><body><p>Hello</p></body></html>";
}

// A feed document whose root element starts at the given character index.
QByteArray feedAt(qsizetype index, const QString &padding = QStringLiteral(" "))
{
    // Padding repeated index times puts the "<" of the root at exactly that character index,
    // provided the padding is a single character.
    return QString(padding).repeated(index).toUtf8()
           + "<rss version=\"2.0\"><channel><title>Late</title></channel></rss>";
}

} // namespace

class TestFeedResolve : public QObject {
    Q_OBJECT

private slots:
    // Starts from a default policy and changes two limits, in milliseconds: 3 seconds for a
    // transfer and 10 seconds in total.
    void init()
    {
        Platform::RequestPolicy policy;
        policy.transferTimeoutMs = 3000;
        policy.totalTimeoutMs = 10'000;
        Platform::setRequestPolicy(policy);
    }

    void resolves_data();
    void resolves();
    void typedAddress_data();
    void typedAddress();
    void addressWithoutSchemeIsFetchedOverHttps();
    void nothingFetchedForBlankOrMalformedText_data();
    void nothingFetchedForBlankOrMalformedText();
    void refusedConnectionGivesNull();
    void rootRelativeLinkKeepsThePageSchemeAndHost();
    void hostilePagesEndWithoutAResult_data();
    void hostilePagesEndWithoutAResult();
};

void TestFeedResolve::resolves_data()
{
    // %1 in typed and expected stands for 127.0.0.1:<port> of the test's server.
    QTest::addColumn<QString>("typed");
    // The path the server answers on. Where it differs from the typed one, as in the row "status
    // 404", the request finds no route.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QString doc = QStringLiteral("http://%1/doc");
    const QString pageAddress = QStringLiteral("http://%1/blog/page");
    const auto feedRow = [&](const char *name, const QString &typed, const QByteArray &body, const QString &expected) {
        QTest::newRow(name) << typed << QStringLiteral("/doc") << 200 << QByteArray("application/xml") << body
                            << expected;
    };
    // The page lies one folder deep, so that relative links show what they are resolved against:
    // feed.xml becomes /blog/feed.xml, while /atom.xml stays at the root.
    const auto pageRow = [&](const char *name, const QByteArray &head, const QString &expected) {
        QTest::newRow(name) << pageAddress << QStringLiteral("/blog/page") << 200 << QByteArray("text/html")
                            << page(head) << expected;
    };

    // Documents taken for feeds.
    feedRow("trimmed address, entity-decoded title", QStringLiteral("  \t http://%1/doc \n"),
            rss("  News &amp; Views &#8212; Daily  "), QStringLiteral("News & Views \u2014 Daily|http://%1/doc"));
    // The feed keeps the typed text as its address, trimmed but not normalised, hence the capitals
    // in the result.
    feedRow("upper-case scheme kept as typed", QStringLiteral("HTTP://%1/doc"),
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"text\">Atom</title></feed>",
            QStringLiteral("Atom|HTTP://%1/doc"));
    feedRow("RSS 1.0", doc,
            "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<channel><title>Rdf</title></channel></rdf:RDF>",
            QStringLiteral("Rdf|http://%1/doc"));
    feedRow("blank title named after the host", doc, rss(" \n\t "), QStringLiteral("127.0.0.1|http://%1/doc"));
    feedRow("no title element named after the host", doc, "<feed xmlns=\"http://www.w3.org/2005/Atom\"/>",
            QStringLiteral("127.0.0.1|http://%1/doc"));
    feedRow("title over several lines", doc, rss("\n  Two\n  lines\n"), QStringLiteral("Two\n  lines|http://%1/doc"));
    feedRow("CDATA section unwrapped", doc, rss("<![CDATA[Garden Notes]]>"), QStringLiteral("Garden Notes|http://%1/doc"));
    // Order matters here: first the CDATA wrapper goes, then the blanks, and then &amp; is
    // decoded, which gives "Tom & Jerry & Co".
    feedRow("CDATA among blanks, references decoded after unwrapping", doc,
            rss("\n  <![CDATA[ Tom & Jerry &amp; Co ]]> "), QStringLiteral("Tom & Jerry & Co|http://%1/doc"));
    feedRow("blank CDATA named after the host", doc, rss("<![CDATA[ ]]>"), QStringLiteral("127.0.0.1|http://%1/doc"));
    // Without the closing "]]>" there is no section to unwrap, so the opening mark stays in the
    // title.
    feedRow("unclosed CDATA kept as written", doc, rss("<![CDATA[Garden"), QStringLiteral("<![CDATA[Garden|http://%1/doc"));
    // The root is looked for by how a tag begins, in any letter case, and "<FEEDBACK" begins with
    // "<feed". The document then counts as a feed: its first title is used and the announced link
    // is not followed.
    feedRow("page with a feedback element taken for a feed", doc,
            page("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/real.xml\">")
                + "<FEEDBACK-form action=\"/send\"></FEEDBACK-form>",
            QStringLiteral("The Page|http://%1/doc"));
    // The window is 1000 characters: "<rss" at index 996 fills 996 to 999 and just fits. At 997
    // its last letter falls on index 1000 and the root is no longer seen.
    feedRow("root ends at the last character of the window", doc, feedAt(996), QStringLiteral("Late|http://%1/doc"));
    feedRow("root one character past the window", doc, feedAt(997), QStringLiteral("<null>"));
    // "<rdf:RDF" has 8 characters, so 992 is the last index at which it fits.
    feedRow("rdf root ends at the last character of the window", doc,
            QByteArray(992, ' ') + "<rdf:RDF><title>R</title></rdf:RDF>", QStringLiteral("R|http://%1/doc"));
    // The letter takes two bytes in UTF-8, so the root starts at byte 1992 but still at character
    // 996.
    feedRow("window counts characters, not bytes", doc, feedAt(996, QStringLiteral("\u00e9")),
            QStringLiteral("Late|http://%1/doc"));

    // Pages announcing their feeds.
    pageRow("Atom link, root-relative href, no title",
            "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom.xml\">",
            QStringLiteral("127.0.0.1|http://%1/atom.xml"));
    pageRow("RSS link, relative href, decoded title",
            "<link rel=\"alternate\" type=\"application/rss+xml\" title=\" Main &amp; more \" href=\"feed.xml\" />",
            QStringLiteral("Main & more|http://%1/blog/feed.xml"));
    // The tags are tried in order: a style sheet, one without an href and one whose address does
    // not parse are passed over. The fourth is taken, and the fifth is not reached.
    pageRow("first usable tag wins",
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"/style.css\">\n"
            "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"No href\">\n"
            "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"http://[broken/\" title=\"Broken\">\n"
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/good.xml\" title=\"Good\">\n"
            "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/second.xml\" title=\"Second\">",
            QStringLiteral("Good|http://%1/good.xml"));
    // A page must not be able to point the reader at a file on the user's disk. The tag is
    // skipped, and the search goes on to the next one.
    pageRow("local file href skipped",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"file:///etc/passwd\" title=\"Local\">\n"
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/good.xml\" title=\"Good\">",
            QStringLiteral("Good|http://%1/good.xml"));
    pageRow("only a local file href",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"file:///etc/passwd\">", QStringLiteral("<null>"));
    // Just the last link is a web address. Its scheme and host come out in lower case while the
    // path keeps its capitals, and the feed is named after the host of the page, not that of the
    // link.
    pageRow("other non-web schemes skipped",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"javascript:alert(1)\">"
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"data:application/rss+xml,%3Crss%3E\">"
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"ftp://files.example/feed.xml\">"
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"qrc:/feed.xml\">"
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"HTTPS://Feeds.Example/Good.xml\">",
            QStringLiteral("127.0.0.1|https://feeds.example/Good.xml"));
    pageRow("style sheets only",
            "<link rel=\"stylesheet\" href=\"/a.css\"><link rel=\"alternate stylesheet\" href=\"/b.css\">",
            QStringLiteral("<null>"));
    pageRow("alternate of another type", "<link rel=\"alternate\" hreflang=\"de\" href=\"/de/\">",
            QStringLiteral("<null>"));
    pageRow("empty title attribute named after the host",
            "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"\" href=\"/f.xml\">",
            QStringLiteral("127.0.0.1|http://%1/f.xml"));
    // A tag ends at the first ">", even one inside quotes. What is left here stops at title="a, so
    // no href is found.
    pageRow("'>' in an attribute hides the href after it",
            "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"a>b\" href=\"/hidden.xml\">",
            QStringLiteral("<null>"));
    // The same cut after the href: the address survives, but the title has lost its closing quote
    // and counts as missing.
    pageRow("'>' in an attribute hides the rest of the title",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/x.xml\" title=\"a>b\">",
            QStringLiteral("127.0.0.1|http://%1/x.xml"));
    // Both words are searched for in the whole tag, in any letter case, and not just in rel and
    // type.
    pageRow("alternate and type anywhere in the tag",
            "<link data-role=\"ALTERNATE\" href='/any.xml' class=\"Application/Atom+XML\">",
            QStringLiteral("127.0.0.1|http://%1/any.xml"));
    pageRow("upper-case tag and attributes",
            "<LINK REL=ALTERNATE TYPE=APPLICATION/RSS+XML HREF=\"/up.xml\" TITLE='Up'>",
            QStringLiteral("Up|http://%1/up.xml"));
    pageRow("tag across lines", "<link\n  rel=\"alternate\"\n  type=\"application/rss+xml\"\n  href = \"/lines.xml\">",
            QStringLiteral("127.0.0.1|http://%1/lines.xml"));
    // The tag name must end after "link". The second tag shows that a letter outside ASCII
    // continues the name too.
    pageRow("longer tag name is no link tag",
            "<linkset rel=\"alternate\" type=\"application/rss+xml\" href=\"/a.xml\">"
            "<link\u00e9 rel=\"alternate\" type=\"application/rss+xml\" href=\"/b.xml\">",
            QStringLiteral("<null>"));
    // A no-break space stands before the equals sign and an em space after it.
    pageRow("Unicode white space around '='",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href\u00a0=\u2003\"/nbsp.xml\">",
            QStringLiteral("127.0.0.1|http://%1/nbsp.xml"));
    // The blanks are trimmed and both spellings of the ampersand are decoded before the address is
    // built: /f?a=1&b=2&c.
    pageRow("entities and blanks in the href",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"  /f?a=1&amp;b=2&#x26;c  \">",
            QStringLiteral("127.0.0.1|http://%1/f?a=1&b=2&c"));
    // The blank becomes %20 and the accented letter its two UTF-8 bytes, %C3%A9.
    pageRow("href escaped in the address's text form",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/my feed/caf\u00e9.xml\">",
            QStringLiteral("127.0.0.1|http://%1/my%20feed/caf%C3%A9.xml"));
    pageRow("absolute href to another host",
            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"https://feeds.example.org/x?y=1\" "
            "title=\"Elsewhere\">",
            QStringLiteral("Elsewhere|https://feeds.example.org/x?y=1"));
    // An href starting with two slashes names its own host and takes over just the scheme of the
    // page, http here.
    pageRow("network-path href", "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"//cdn.example.net/f.xml\">",
            QStringLiteral("127.0.0.1|http://cdn.example.net/f.xml"));
    // From /blog/ the two dots lead up to the root and the single dot is dropped, which leaves
    // /up/feed.xml.
    pageRow("dot segments", "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"../up/./feed.xml\">",
            QStringLiteral("127.0.0.1|http://%1/up/feed.xml"));
    QTest::newRow("page without feed links") << pageAddress << QStringLiteral("/blog/page") << 200
                                             << QByteArray("text/html") << page("") << QStringLiteral("<null>");

    // Downloads that fail.
    QTest::newRow("status 404") << doc << QStringLiteral("/elsewhere") << 200 << QByteArray("application/xml")
                                << rss("Unreachable") << QStringLiteral("<null>");
    // The body would make a proper feed, so it is the status alone that turns the result into
    // null.
    QTest::newRow("status 500") << doc << QStringLiteral("/doc") << 500 << QByteArray("application/xml")
                                << rss("Broken") << QStringLiteral("<null>");
    QTest::newRow("empty body") << doc << QStringLiteral("/doc") << 200 << QByteArray("text/html") << QByteArray()
                                << QStringLiteral("<null>");
}

void TestFeedResolve::resolves()
{
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // A server for each row, so that the request count further down covers one call.
    Server server;
    Server::Response response = Server::Response::ok(body, contentType);
    response.status = status;
    response.reason = status == 200 ? "OK" : "Failed";
    server.route(path, response);
    const QString hostAndPort = QStringLiteral("127.0.0.1:%1").arg(server.port());

    FeedDiscoveryService service;
    const auto feed = Testing::wait(service.ResolveFeedAsync(typed.replace(QLatin1String("%1"), hostAndPort)));
    QCOMPARE(describe(feed), expected.replace(QLatin1String("%1"), hostAndPort));

    // One download, with our user agent; nothing the page names is fetched.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Tolvane/2.0"));
}

void TestFeedResolve::typedAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::newRow("host and path get https") << QStringLiteral("  example.com/feed \t") << QStringLiteral("https://example.com/feed");
    // The colon before the port must not be mistaken for the end of a scheme.
    QTest::newRow("host and port get https") << QStringLiteral("127.0.0.1:8080/feed") << QStringLiteral("https://127.0.0.1:8080/feed");
    QTest::newRow("http kept") << QStringLiteral("http://example.com/") << QStringLiteral("http://example.com/");
    QTest::newRow("mixed-case https kept") << QStringLiteral("HtTpS://Example.com/Feed")
                                           << QStringLiteral("HtTpS://Example.com/Feed");
    QTest::newRow("other scheme gets https in front") << QStringLiteral("ftp://example.com/f")
                                                     << QStringLiteral("https://ftp://example.com/f");
    QTest::newRow("scheme without both slashes") << QStringLiteral("http:/example.com")
                                                << QStringLiteral("https://http:/example.com");
    // The no-break space counts as a blank as well, so nothing is left and the result is null.
    QTest::newRow("blank") << QStringLiteral(" \u00a0 ") << QString();
    QTest::newRow("null") << QString() << QString();
}

void TestFeedResolve::typedAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    const QString actual = FeedDiscoveryService::typedFeedAddress(typed);
    QCOMPARE(actual, address);
    // QCOMPARE treats a null and an empty string as equal, so null needs a check of its own.
    QCOMPARE(actual.isNull(), address.isNull());
}

void TestFeedResolve::addressWithoutSchemeIsFetchedOverHttps()
{
    // The loopback server speaks no TLS: what arrives shows which scheme was used
    // (a TLS handshake record begins with byte 0x16), and the download fails.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QByteArray firstBytes;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = listener.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&firstBytes, socket] {
            // The first bytes are all that is needed. Closing at once makes the handshake fail, so
            // the download ends without waiting for a timeout.
            firstBytes += socket->readAll();
            socket->disconnectFromHost();
        });
    });

    FeedDiscoveryService service;
    const QString typed = QStringLiteral(" 127.0.0.1:%1/feed ").arg(listener.serverPort());
    QCOMPARE(describe(Testing::wait(service.ResolveFeedAsync(typed))), QStringLiteral("<null>"));
    QVERIFY(!firstBytes.isEmpty());
    // Plain HTTP would have begun with the letter G of GET, 0x47.
    QCOMPARE(firstBytes.at(0), char(0x16));
}

void TestFeedResolve::nothingFetchedForBlankOrMalformedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("null") << QString();
    QTest::newRow("blanks") << QStringLiteral(" \t\r\n");
    // The bracket of the IPv6 host is never closed, so the text does not parse as it stands, nor
    // with https in front.
    QTest::newRow("not an address even with https") << QStringLiteral("http://[::1");
    QTest::newRow("blank inside the host") << QStringLiteral("exa mple.com/feed");
}

void TestFeedResolve::nothingFetchedForBlankOrMalformedText()
{
    QFETCH(QString, typed);
    FeedDiscoveryService service;
    QCOMPARE(describe(Testing::wait(service.ResolveFeedAsync(typed))), QStringLiteral("<null>"));
}

void TestFeedResolve::refusedConnectionGivesNull()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // is refused.
    const quint16 port = probe.serverPort();
    probe.close();
    FeedDiscoveryService service;
    const auto feed = Testing::wait(service.ResolveFeedAsync(QStringLiteral("http://127.0.0.1:%1/feed").arg(port)));
    QCOMPARE(describe(feed), QStringLiteral("<null>"));
}

void TestFeedResolve::rootRelativeLinkKeepsThePageSchemeAndHost()
{
    const QString text = QString::fromUtf8(page("<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom.xml\">"));
    // The href replaces the whole path /section/page, while the scheme stays https. The host comes
    // out in lower case in both the title and the address, since QUrl normalises it.
    const auto feed = FeedDiscoveryService::FindFeedLink(text, QUrl(QStringLiteral("https://News.Example.com/section/page")));
    QCOMPARE(describe(feed), QStringLiteral("news.example.com|https://news.example.com/atom.xml"));
    // Empty text has no tags to look at and gives null as well.
    QCOMPARE(describe(FeedDiscoveryService::FindFeedLink(QString(), QUrl(QStringLiteral("https://a.example/")))),
             QStringLiteral("<null>"));
}

void TestFeedResolve::hostilePagesEndWithoutAResult_data()
{
    QTest::addColumn<QString>("text");
    // Each text is about 4 million characters long. "<link " fits in 699050 times; a search that
    // ran to the end of the text from every one of them would take over a trillion steps. No time
    // is measured here, so such slowness would show up as a test that does not finish in
    // reasonable time.
    const qsizetype n = 4 * 1024 * 1024;
    QTest::newRow("link tags never closed") << QStringLiteral("<link ").repeated(n / 6);
    QTest::newRow("title elements never closed") << QStringLiteral("<title>").repeated(n / 7);
    QTest::newRow("title tags without '>'") << QStringLiteral("<title").repeated(n / 6);
    // Every tag here is a proper feed link but for the missing href, so each has to be looked at
    // and passed over.
    QTest::newRow("qualifying tags without href")
        << QStringLiteral("<link rel=alternate type=application/rss+xml>").repeated(n / 46);
    // The one tag does end, with the last character, but the quote of its href is never closed, so
    // there is no address to take.
    QTest::newRow("attribute never closed")
        << (QStringLiteral("<link rel=alternate type=application/rss+xml href=\"") + QString(n, u'a') + u'>');
}

void TestFeedResolve::hostilePagesEndWithoutAResult()
{
    QFETCH(QString, text);
    const QUrl pageUri(QStringLiteral("https://a.example/"));
    // Both searches get the same text, so a row made for links also tries the title search and the
    // other way round.
    QCOMPARE(describe(FeedDiscoveryService::FindFeedLink(text, pageUri)), QStringLiteral("<null>"));
    QVERIFY(FeedDiscoveryService::ExtractHtmlTitle(text).isNull());
}

QTEST_GUILESS_MAIN(TestFeedResolve)
#include "tst_feedresolve.moc"
