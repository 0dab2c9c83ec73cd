/*
 * Runs the feed service end to end against a local HTTP server and checks what callers get back:
 * articles, order, names and failures. Helpers build RSS text, load stored feeds and make feed
 * sources; a test registers routes on its own server, starts a fetch, waits for the task and
 * compares the result. The request limits are process-wide state, so they are set again before
 * each test function or data row. A single fetch reports failure through its task, while a merged
 * fetch drops the failing feed and still succeeds.
 */
#include "feeds/FeedService.h"
#include "platform/Error.h"
#include "platform/Network.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace Tolvane;
using Models::ArticlePtr;
using Models::FeedSource;
using Models::FeedSourcePtr;
using Server = Testing::TestHttpServer;
using Services::FeedService;

namespace {

using Articles = QList<ArticlePtr>;

// One item for rss() to write. The title is also repeated in the item's description.
struct Entry {
    QString title;
    QString date; // RFC 822; empty for none
};

// Builds a small RSS 2.0 document. A null feedTitle leaves the title element out, while an empty
// but non-null one writes an empty element; feedNameRule depends on that difference. Text is
// inserted as it stands, so titles must already be valid inside XML.
QByteArray rss(const QList<Entry> &entries, const QString &feedTitle = QStringLiteral("Feed"))
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>");
    if (!feedTitle.isNull())
        xml += QStringLiteral("<title>%1</title>").arg(feedTitle);
    for (const Entry &e : entries) {
        xml += QStringLiteral("<item><title>%1</title><description>About %1</description>").arg(e.title);
        // An empty date writes no pubDate at all, which is how the tests get undated items.
        if (!e.date.isEmpty())
            xml += QStringLiteral("<pubDate>%1</pubDate>").arg(e.date);
        xml += QStringLiteral("</item>");
    }
    xml += QStringLiteral("</channel></rss>");
    return xml.toUtf8();
}

// Loads a stored feed from the test data directory, which the build must define as a string
// literal so that it joins with the rest of the path. A file that cannot be opened aborts the
// whole run, because QVERIFY cannot be used in a function that returns a value.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TOLVANE_TEST_DATA_DIR "/fixtures/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Makes a source for FetchAllAsync. Leaving out the title gives a null one, and a null url is
// passed on unchanged, which failedFeedsAreLeftOut uses as a bad entry.
FeedSourcePtr source(const QString &url, const QString &title = QString())
{
    auto feed = std::make_shared<FeedSource>();
    feed->SetUrl(url);
    feed->SetTitle(title);
    return feed;
}

// Reduces articles to their titles in list order, so one comparison checks content, count and
// order together.
QStringList titles(const Articles &articles)
{
    QStringList out;
    for (const auto &a : articles)
        out.append(a->Title());
    return out;
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    // The number has to be read before close(), since a closed QTcpServer reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Calls the operation and reports whether it threw at the call itself.
template<typename Start>
auto startWithoutThrowing(Start start, bool &threwAtCall) -> std::optional<decltype(start())>
{
    // Written on both paths, so the caller's starting value never survives the call.
    threwAtCall = false;
    try {
        return start();
    } catch (...) {
        threwAtCall = true;
        // The optional is empty exactly when threwAtCall is true; check the flag before
        // dereferencing the result.
        return std::nullopt;
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the rows
// for the slot it is named after. Tests share no server or service, so they can run in any order
// or alone.
class TestRetrieval : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. It undoes the longer
    // limits that everyDownloadStartsBeforeTheFirstAnswer leaves in the process-wide policy.
    void init()
    {
        Platform::RequestPolicy policy;
        // Kept short because the stalled downloads end only when a limit is reached. It is also
        // below the 3000 ms answer delay used further down, so that test has to raise it.
        policy.transferTimeoutMs = 1000;
        policy.totalTimeoutMs = 5000;
        // 512 * 1024 is 524288 bytes, below the 614400 bytes of padding in the oversized body and
        // far above the other bodies built here.
        policy.maxBodyBytes = 512 * 1024;
        Platform::setRequestPolicy(policy);
    }

    void sendsTheUserAgentAndAlwaysDownloads()
    {
        Server server;
        server.route(QStringLiteral("/feed"), Server::Response::ok(rss({{QStringLiteral("A"), {}}})));
        FeedService service;
        const QString url = server.url(QStringLiteral("/feed")).toString();
        QCOMPARE(Testing::wait(service.FetchFeedAsync(url, QString())).size(), 1);
        QCOMPARE(Testing::wait(service.FetchFeedAsync(url, QString())).size(), 1);
        // Two fetches of one address must cause two hits, so an answer kept from the first fetch
        // may not serve the second.
        QCOMPARE(server.hitCount(QStringLiteral("/feed")), 2);
        for (const auto &request : server.requests())
            QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tolvane/2.0"));
    }

    void headersApplyToLaterRetrievals()
    {
        Server server;
        server.route(QStringLiteral("/feed"), Server::Response::ok(rss({})));
        Platform::SyndicationClient client;
        client.SetRequestHeader(QStringLiteral("User-Agent"), QStringLiteral("first"));
        client.SetRequestHeader(QStringLiteral("X-Extra"), QStringLiteral("1"));
        Testing::wait(client.RetrieveFeedAsync(server.url(QStringLiteral("/feed"))));
        // The different letter case is deliberate: the second request must carry "second" under
        // User-Agent, so header names match without regard to case and the later value replaces
        // the earlier one. X-Extra is not set again and must still be sent.
        client.SetRequestHeader(QStringLiteral("user-agent"), QStringLiteral("second"));
        Testing::wait(client.RetrieveFeedAsync(server.url(QStringLiteral("/feed"))));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).header("User-Agent"), QByteArray("first"));
        QCOMPARE(server.requests().at(1).header("User-Agent"), QByteArray("second"));
        QCOMPARE(server.requests().at(1).header("X-Extra"), QByteArray("1"));
    }

    // Each message is a fragment that the failure text must contain, compared without regard to
    // case. The path /missing has no route on purpose, so the server's own 404 answer is what gets
    // tested.
    void failuresFailTheFeedWithAClearMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << QStringLiteral("/missing") << QStringLiteral("HTTP 404 Not Found");
        QTest::newRow("403") << QStringLiteral("/forbidden") << QStringLiteral("HTTP 403 Forbidden");
        QTest::newRow("500") << QStringLiteral("/error") << QStringLiteral("HTTP 500 Internal Server Error");
        QTest::newRow("redirect loop") << QStringLiteral("/loop") << QStringLiteral("Too many redirects");
        QTest::newRow("body over the size cap") << QStringLiteral("/big") << QStringLiteral("larger than");
        QTest::newRow("endless body") << QStringLiteral("/endless") << QStringLiteral("larger than");
        QTest::newRow("headers, then silence") << QStringLiteral("/stall") << QStringLiteral("did not answer in time");
        QTest::newRow("connection dropped") << QStringLiteral("/drop") << QStringLiteral("closed");
        QTest::newRow("a web page") << QStringLiteral("/page") << QStringLiteral("not an RSS or Atom feed");
        QTest::newRow("an empty body") << QStringLiteral("/empty") << QStringLiteral("not an RSS or Atom feed");
    }
    void failuresFailTheFeedWithAClearMessage()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        Server server;
        server.route(QStringLiteral("/forbidden"), Server::Response::status_(403, "Forbidden"));
        server.route(QStringLiteral("/error"), Server::Response::status_(500, "Internal Server Error"));
        server.route(QStringLiteral("/loop"), Server::Response::redirect(302, "/loop"));
        // Spaces after the closing tag are legal XML, so the document stays a valid feed and only
        // its size can make it fail: 600 * 1024 is 614400 bytes against the cap of 524288.
        Server::Response big = Server::Response::ok(rss({}) + QByteArray(600 * 1024, ' '));
        server.route(QStringLiteral("/big"), big);
        Server::Response endless = Server::Response::ok({});
        // This row expects the size message and not the timeout one, so the cap has to act while
        // the body is still arriving.
        endless.mode = Server::Mode::Endless;
        server.route(QStringLiteral("/endless"), endless);
        Server::Response stall = Server::Response::ok({});
        stall.mode = Server::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall"), stall);
        Server::Response drop;
        drop.mode = Server::Mode::Drop;
        server.route(QStringLiteral("/drop"), drop);
        server.route(QStringLiteral("/page"), Server::Response::ok("<!DOCTYPE html><html><body><p>Hi</p></body></html>", "text/html"));
        server.route(QStringLiteral("/empty"), Server::Response::ok({}));

        FeedService service;
        // The 20 second wait is well above the 5 second total limit from init(), leaving room for
        // the service to report its own error before the test gives up.
        const QString failure = Testing::failureOf(service.FetchFeedAsync(server.url(path).toString(), QString()), 20'000);
        QVERIFY2(failure.contains(message, Qt::CaseInsensitive), qPrintable(failure));
    }

    // Sorts bad addresses into three kinds. Null is an argument error; empty, relative or
    // malformed text is a format error; a well-formed absolute address with a scheme other than
    // http or https is a network error. QString() and QStringLiteral("") differ here, as only the
    // first is null.
    void unusableAddressesFailThroughTheTask_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kind");
        QTest::newRow("null") << QString() << QStringLiteral("argument");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("uri");
        QTest::newRow("relative") << QStringLiteral("feeds/news.xml") << QStringLiteral("uri");
        QTest::newRow("host-relative") << QStringLiteral("/feed") << QStringLiteral("uri");
        QTest::newRow("malformed host") << QStringLiteral("http://exa mple.com/feed") << QStringLiteral("uri");
        QTest::newRow("malformed scheme") << QStringLiteral("ht tp://example.com/") << QStringLiteral("uri");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QStringLiteral("network");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/feed.xml") << QStringLiteral("network");
        QTest::newRow("data") << QStringLiteral("data:text/xml,%3Crss%2F%3E") << QStringLiteral("network");
    }
    void unusableAddressesFailThroughTheTask()
    {
        QFETCH(QString, url);
        QFETCH(QString, kind);
        FeedService service;
        // Starts as true so that the check below passes only if the helper really ran and cleared
        // it.
        bool threwAtCall = true;
        auto task = startWithoutThrowing([&] { return service.FetchFeedAsync(url, QStringLiteral("Name")); }, threwAtCall);
        // QVERIFY returns from the test on failure, so the dereference of task below is reached
        // only when the optional holds a value.
        QVERIFY(!threwAtCall);
        QString got;
        try {
            Testing::wait(std::move(*task));
            // Reached only if the wait does not throw. No row expects "success", so an address
            // that is accepted by mistake fails the comparison.
            got = QStringLiteral("success");
        } catch (const Platform::ArgumentError &) {
            got = QStringLiteral("argument");
        } catch (const Platform::UriFormatError &e) {
            got = QStringLiteral("uri");
            QVERIFY(!e.message().isEmpty());
        } catch (const Platform::NetworkError &e) {
            got = QStringLiteral("network");
            QVERIFY2(e.message().contains(QStringLiteral("http and https")), qPrintable(e.message()));
        }
        QCOMPARE(got, kind);

        // Unusable addresses are also left out of the merge, without failing it.
        QVERIFY(Testing::wait(service.FetchAllAsync({source(url)})).isEmpty());
    }

    // The name is chosen in this order: a non-empty argument, then the feed's title element, then
    // the address. An empty argument counts as not given.
    void feedNameRule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("nameArgument");
        QTest::addColumn<QString>("expected"); // "<address>" stands for the address as passed
        QTest::newRow("argument wins") << QStringLiteral("/titled") << QStringLiteral("Mine") << QStringLiteral("Mine");
        QTest::newRow("null argument: feed title") << QStringLiteral("/titled") << QString() << QStringLiteral("Own Title");
        QTest::newRow("empty argument: feed title") << QStringLiteral("/titled") << QStringLiteral("") << QStringLiteral("Own Title");
        // An empty title element still counts as a title, so the name stays empty and does not
        // fall back to the address.
        QTest::newRow("empty title element kept") << QStringLiteral("/emptytitle") << QString() << QStringLiteral("");
        QTest::newRow("no title element: address as passed") << QStringLiteral("/untitled") << QString() << QStringLiteral("<address>");
        QTest::newRow("argument wins over no title") << QStringLiteral("/untitled") << QStringLiteral("Mine") << QStringLiteral("Mine");
    }
    void feedNameRule()
    {
        QFETCH(QString, path);
        QFETCH(QString, nameArgument);
        QFETCH(QString, expected);
        Server server;
        const QList<Entry> two{{QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}};
        server.route(QStringLiteral("/titled"), Server::Response::ok(rss(two, QStringLiteral("Own Title"))));
        server.route(QStringLiteral("/emptytitle"), Server::Response::ok(rss(two, QStringLiteral(""))));
        server.route(QStringLiteral("/untitled"), Server::Response::ok(rss(two, QString())));
        // Written in a form the address parser normalises, to see it is kept as passed.
        const QString address = QStringLiteral("HTTP://127.0.0.1:%1%2").arg(server.port()).arg(path);
        // The port is known only once the server runs, so the data row holds a marker that is
        // swapped for the real address here.
        if (expected == QLatin1String("<address>"))
            expected = address;
        FeedService service;
        const Articles articles = Testing::wait(service.FetchFeedAsync(address, nameArgument));
        QCOMPARE(articles.size(), 2);
        for (const auto &article : articles)
            QCOMPARE(article->FeedTitle(), expected);
    }

    void realFeedsEndToEnd()
    {
        Server server;
        server.route(QStringLiteral("/rss"), Server::Response::ok(fixture("news-rss.xml")));
        server.route(QStringLiteral("/atom"), Server::Response::ok(fixture("notes-atom.xml"), "application/atom+xml"));
        FeedService service;

        // Taken before the fetch so that it is a lower bound for the date given to the undated
        // item.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Articles news = Testing::wait(service.FetchFeedAsync(server.url(QStringLiteral("/rss")).toString(), QString()));
        // The last item is dated at fetch time yet comes after one from 2024, so a single feed is
        // not sorted newest first as a merge is. The extra parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(titles(news), (QStringList{QStringLiteral("Ferry & pier reopen"), QStringLiteral("Podcast: tides"), QStringLiteral("(untitled)")}));
        for (const auto &a : news) {
            QCOMPARE(a->FeedTitle(), QStringLiteral("Harbour News"));
            // Articles must belong to the thread that waits for them, wherever the download or
            // parsing took place.
            QCOMPARE(a->thread(), QThread::currentThread());
        }
        QCOMPARE(news[0]->ContentHtml(), QStringLiteral("<p>The ferry runs again. <img src=\"https://news.example/i/ferry.jpg?w=600&amp;h=400\"></p>"));
        QCOMPARE(news[0]->Summary(), QStringLiteral("The ferry runs again."));
        QCOMPARE(news[0]->Link(), QStringLiteral("https://news.example/ferry"));
        // The same address appears in the content above with &amp;amp; but must be decoded to a
        // plain ampersand here.
        QCOMPARE(news[0]->ImageUrl(), QStringLiteral("https://news.example/i/ferry.jpg?w=600&h=400"));
        QCOMPARE(news[0]->PublishedDate(), QDateTime::fromString(QStringLiteral("2024-03-05T07:30:00Z"), Qt::ISODate));
        QCOMPARE(news[1]->Link(), QStringLiteral("https://news.example/tides"));
        QCOMPARE(news[1]->ImageUrl(), QStringLiteral("https://news.example/i/tides.png"));
        QCOMPARE(news[1]->ContentHtml(), QStringLiteral("Listen."));
        QVERIFY(news[2]->Link().isNull());
        // The expected address is on the test server, so for this feed the image location is a
        // full address. The first Atom entry below differs: its image stays relative, as in its
        // markup.
        QCOMPARE(news[2]->ImageUrl(), server.url(QStringLiteral("/i/photo.jpg")).toString());
        QVERIFY(news[2]->PublishedDate() >= before);

        const Articles notes = Testing::wait(service.FetchFeedAsync(server.url(QStringLiteral("/atom")).toString(), QString()));
        QCOMPARE(titles(notes), (QStringList{QStringLiteral("Only content"), QStringLiteral("Plain text"), QStringLiteral("Summary and content")}));
        QCOMPARE(notes[0]->FeedTitle(), QStringLiteral("Field Notes"));
        QCOMPARE(notes[0]->ContentHtml(), QStringLiteral("<p>Birds <img src=\"pics/gull.jpg\"> at dawn</p>"));
        QCOMPARE(notes[0]->Summary(), QStringLiteral("Birds at dawn"));
        QCOMPARE(notes[0]->ImageUrl(), QStringLiteral("pics/gull.jpg"));
        QCOMPARE(notes[0]->Link(), server.url(QStringLiteral("/notes/1")).toString());
        QCOMPARE(notes[0]->PublishedDate(), QDateTime::fromString(QStringLiteral("2024-03-06T10:00:00Z"), Qt::ISODate));
        // Plain text becomes HTML: angle brackets are escaped and the line break turns into a br
        // tag plus newline. The summary goes back to plain text, with the brackets restored and
        // the break reduced to one space.
        QCOMPARE(notes[1]->ContentHtml(), QStringLiteral("Line one &lt;not a tag&gt;<br>\nLine two"));
        QCOMPARE(notes[1]->Summary(), QStringLiteral("Line one <not a tag> Line two"));
        QCOMPARE(notes[1]->Link(), QStringLiteral("https://notes.example/2"));
        QVERIFY(notes[1]->ImageUrl().isNull());
        QCOMPARE(notes[2]->ContentHtml(), QStringLiteral("Short"));
        QCOMPARE(notes[2]->Summary(), QStringLiteral("Short"));
        QCOMPARE(notes[2]->Link(), QStringLiteral("https://notes.example/3"));
    }

    void transportDetails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        // The item's link is "post". Resolved against /final/feed it gives /final/post, whereas
        // resolving against the requested /start would give /post.
        QTest::newRow("redirect chain: relative links resolve against the final address")
            << QStringLiteral("/start") << QStringLiteral("Moved") << QStringLiteral("/final/post");
        QTest::newRow("gzip") << QStringLiteral("/gzip") << QStringLiteral("Packed \u00e9") << QString();
        // A null link, here and in the gzip row, means that the link is not checked.
        QTest::newRow("charset only in the HTTP header") << QStringLiteral("/latin1") << QStringLiteral("Caf\u00e9 \u00fcber") << QString();
    }
    void transportDetails()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, link);
        Server server;
        server.route(QStringLiteral("/start"), Server::Response::redirect(301, "/middle"));
        server.route(QStringLiteral("/middle"), Server::Response::redirect(302, "/final/feed"));
        server.route(QStringLiteral("/final/feed"), Server::Response::ok(
            "<rss version=\"2.0\"><channel><item><title>Moved</title><link>post</link></item></channel></rss>"));
        Server::Response gzip = Server::Response::ok(rss({{QStringLiteral("Packed \u00e9"), {}}}));
        gzip.gzip = true;
        server.route(QStringLiteral("/gzip"), gzip);
        // The bytes E9 and FC are é and ü in ISO-8859-1 but are not valid UTF-8 in this text, so
        // the title is right only if the header's charset is used. The literal is split before
        // "ber" because a hex escape would otherwise take in the following b and e as digits.
        server.route(QStringLiteral("/latin1"), Server::Response::ok(
            "<rss version=\"2.0\"><channel><item><title>Caf\xe9 \xfc" "ber</title></item></channel></rss>",
            "application/rss+xml; charset=ISO-8859-1"));

        FeedService service;
        const Articles articles = Testing::wait(service.FetchFeedAsync(server.url(path).toString(), QString()));
        QCOMPARE(articles.size(), 1);
        QCOMPARE(articles[0]->Title(), title);
        if (!link.isNull())
            QCOMPARE(articles[0]->Link(), server.url(link).toString());
        // The server must also have been offered gzip. value(0) gives a default request if the
        // list is empty, so the check fails without an out-of-range access.
        if (path == QLatin1String("/gzip"))
            QVERIFY(server.requests().value(0).header("Accept-Encoding").contains("gzip"));
    }

    // Checks the merge order: newest first by instant, with ties kept in the order of the feed
    // list and then in the order within each feed.
    void mergeIsNewestFirstAndStable()
    {
        Server server;
        // Same instant written at three offsets: "tie" in A, B and C.
        server.route(QStringLiteral("/a"), Server::Response::ok(rss({
            {QStringLiteral("a-old"), QStringLiteral("Mon, 01 Jan 2024 08:00:00 GMT")},
            {QStringLiteral("a-tie"), QStringLiteral("Mon, 01 Jan 2024 12:00:00 +0200")},
            {QStringLiteral("a-new"), QStringLiteral("Tue, 02 Jan 2024 08:00:00 GMT")},
            {QStringLiteral("a-tie2"), QStringLiteral("Mon, 01 Jan 2024 10:00:00 GMT")},
        })));
        // 05:00 at -0500 is 10:00 UTC, the same instant as 12:00 at +0200 in feed A and 10:00 Z in
        // feed C. Comparing the written clock times would order them wrongly.
        server.route(QStringLiteral("/b"), Server::Response::ok(rss({
            {QStringLiteral("b-tie"), QStringLiteral("Mon, 01 Jan 2024 05:00:00 -0500")},
            {QStringLiteral("b-undated"), QString()},
            {QStringLiteral("b-oldest"), QStringLiteral("Sun, 31 Dec 2023 08:00:00 GMT")},
        })));
        server.route(QStringLiteral("/c"), Server::Response::ok(rss({
            {QStringLiteral("c-tie"), QStringLiteral("Mon, 01 Jan 2024 10:00:00 Z")},
        })));
        FeedService service;
        const auto a = source(server.url(QStringLiteral("/a")).toString(), QStringLiteral("A"));
        const auto b = source(server.url(QStringLiteral("/b")).toString(), QStringLiteral("B"));
        const auto c = source(server.url(QStringLiteral("/c")).toString(), QStringLiteral("C"));

        const Articles abc = Testing::wait(service.FetchAllAsync({a, b, c}));
        // The undated item leads, consistent with being dated at fetch time. After a-new come the
        // four items at 10:00 UTC: both of A's, then B's, then C's.
        QCOMPARE(titles(abc), (QStringList{QStringLiteral("b-undated"), QStringLiteral("a-new"), QStringLiteral("a-tie"),
                                           QStringLiteral("a-tie2"), QStringLiteral("b-tie"), QStringLiteral("c-tie"),
                                           QStringLiteral("a-old"), QStringLiteral("b-oldest")}));
        // Index 2 is a-tie. Its name is the title set on the source, not "Feed", the title inside
        // the document.
        QCOMPARE(abc[2]->FeedTitle(), QStringLiteral("A"));

        const Articles cba = Testing::wait(service.FetchAllAsync({c, b, a}));
        // Reversing the feed list reverses the tied feeds, but a-tie still precedes a-tie2 because
        // their order inside feed A has not changed.
        QCOMPARE(titles(cba), (QStringList{QStringLiteral("b-undated"), QStringLiteral("a-new"), QStringLiteral("c-tie"),
                                           QStringLiteral("b-tie"), QStringLiteral("a-tie"), QStringLiteral("a-tie2"),
                                           QStringLiteral("a-old"), QStringLiteral("b-oldest")}));

        // A feed listed twice contributes twice; the copies stay next to each other
        // in feed order.
        const Articles twice = Testing::wait(service.FetchAllAsync({c, c}));
        QCOMPARE(titles(twice), (QStringList{QStringLiteral("c-tie"), QStringLiteral("c-tie")}));
        // Compares pointers: equal titles alone would not show that each listing produced its own
        // article object.
        QVERIFY(twice[0] != twice[1]);
    }

    void failedFeedsAreLeftOut()
    {
        Server server;
        server.route(QStringLiteral("/good1"), Server::Response::ok(rss({{QStringLiteral("g1"), QStringLiteral("Mon, 01 Jan 2024 08:00:00 GMT")}})));
        server.route(QStringLiteral("/good2"), Server::Response::ok(rss({{QStringLiteral("g2"), QStringLiteral("Tue, 02 Jan 2024 08:00:00 GMT")}})));
        server.route(QStringLiteral("/page"), Server::Response::ok("<html><body>no feed</body></html>", "text/html"));
        Server::Response stall = Server::Response::ok({});
        stall.mode = Server::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall"), stall);
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1/feed").arg(closedPort());

        FeedService service;
        // Good feeds stand at both ends, so a bad entry in between must not stop the ones after
        // it. The bad ones are a 404, a refused connection, a web page, a relative address, a null
        // address, a null pointer and a stalled answer.
        const QList<FeedSourcePtr> feeds{
            source(server.url(QStringLiteral("/good1")).toString()), source(server.url(QStringLiteral("/missing")).toString()),
            source(unreachable), source(server.url(QStringLiteral("/page")).toString()), source(QStringLiteral("relative.xml")),
            source(QString()), nullptr, source(server.url(QStringLiteral("/stall")).toString()),
            source(server.url(QStringLiteral("/good2")).toString())};
        // g2 comes first because it is a day newer, although its feed is last in the list.
        QCOMPARE(titles(Testing::wait(service.FetchAllAsync(feeds), 20'000)), (QStringList{QStringLiteral("g2"), QStringLiteral("g1")}));

        const QList<FeedSourcePtr> allBad{source(unreachable), source(server.url(QStringLiteral("/missing")).toString()), nullptr};
        // When every feed fails, the merge still succeeds with an empty list; it does not throw.
        QVERIFY(Testing::wait(service.FetchAllAsync(allBad)).isEmpty());
    }

    void emptyListMakesNoRequest()
    {
        Server server;
        FeedService service;
        QVERIFY(Testing::wait(service.FetchAllAsync({})).isEmpty());
        // Gives a request that was sent by mistake time to arrive. Without this pause the check
        // below could pass too early.
        Testing::spin(50);
        QVERIFY(server.requests().isEmpty());
    }

    void everyDownloadStartsBeforeTheFirstAnswer()
    {
        Server server;
        constexpr int feedCount = 5;
        QList<FeedSourcePtr> feeds;
        for (int i = 0; i < feedCount; ++i) {
            const QString path = QStringLiteral("/slow%1").arg(i);
            Server::Response slow = Server::Response::ok(rss({{QStringLiteral("s%1").arg(i), {}}}));
            // The delay must stay longer than the 2500 ms deadline below, so that requests counted
            // within the deadline cannot have waited for an earlier answer.
            slow.delayMs = 3000;
            server.route(path, slow);
            feeds.append(source(server.url(path).toString()));
        }
        // Starts from the current policy so that the body cap is kept. The 1000 ms transfer limit
        // from init() would otherwise be shorter than the delay.
        Platform::RequestPolicy policy = Platform::requestPolicy();
        policy.transferTimeoutMs = 10'000;
        policy.totalTimeoutMs = 20'000;
        Platform::setRequestPolicy(policy);

        FeedService service;
        auto task = service.FetchAllAsync(feeds);
        // Every request reaches the server while no answer has been sent yet.
        QDeadlineTimer deadline(2500);
        while (server.requests().size() < feedCount && !deadline.hasExpired())
            Testing::spin(10);
        // If each download waited for the one before it, only one request would have arrived by
        // now.
        QCOMPARE(server.requests().size(), feedCount);
        QCOMPARE(Testing::wait(std::move(task)).size(), feedCount);
    }

    void droppingTheServiceMidDownloadEndsCleanly()
    {
        Server server;
        Server::Response stall = Server::Response::ok({});
        stall.mode = Server::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall"), stall);
        auto service = std::make_unique<FeedService>();
        auto one = service->FetchFeedAsync(server.url(QStringLiteral("/stall")).toString(), QString());
        auto all = service->FetchAllAsync({source(server.url(QStringLiteral("/stall")).toString())});
        QDeadlineTimer deadline(2000);
        // Waits for both requests to reach the server, so that the service is destroyed during the
        // downloads and not before they begin.
        while (server.requests().size() < 2 && !deadline.hasExpired())
            Testing::spin(10);
        // Both tasks outlive the service and must still finish: the single fetch with an error,
        // the merge with an empty list.
        service.reset();
        QVERIFY(!Testing::failureOf(std::move(one), 5000).isEmpty());
        QVERIFY(Testing::wait(std::move(all), 5000).isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRetrieval)
#include "tst_retrieval.moc"
