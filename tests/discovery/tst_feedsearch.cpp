/*
 * Runs a FeedDiscoveryService against a local HTTP server and checks both ends of a feed search:
 * the request that goes out, and the hits and failure flag that come back. Slots ending in _data
 * fill a table, and Qt Test runs the slot with the matching name once per row. Where an answer is
 * needed, the server gets its canned response first, then the service is built on the server's
 * address, the asynchronous search is awaited and the outcome is compared. The last two pairs call
 * the number reader and the prefix stripper directly, with no server.
 */
#include "discovery/FeedDiscoveryService.h"
#include "platform/Network.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace Tolvane;
using Server = Testing::TestHttpServer;
using Services::FeedDiscoveryService;

namespace {

// The server routes are registered under this path, while the expected targets spell it out again
// with the query string.
const QString kSearchPath = QStringLiteral("/v3/search/feeds");

// The port comes from the running server, so the server has to exist before the service that is
// built on this address.
QString baseOf(const Server &server)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.port());
}

// Keeps null and empty apart in the joined lines: a null member prints as <null>, an empty one
// leaves nothing between two bars.
QString orNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("<null>") : text;
}

// One line per hit: title|url|website|description|icon|subscribers.
QStringList describe(const QList<Models::FeedSearchResultPtr> &hits)
{
    QStringList lines;
    for (const auto &hit : hits) {
        QStringList fields{orNull(hit->Title()), orNull(hit->Url()), orNull(hit->Website()),
                           orNull(hit->Description()), orNull(hit->IconUrl()),
                           QString::number(hit->Subscribers())};
        // The extra seventh field appears only on a followed hit. No expected line has it, so a
        // hit that comes back as subscribed fails the comparison.
        if (hit->IsSubscribed()) // a new hit is never followed yet
            fields << QStringLiteral("followed");
        lines << fields.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

// The object holds no members, so rows share nothing here except the request policy, which init
// sets again before each of them.
class TestFeedSearch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so a policy changed by one
    // row cannot reach the next.
    void init()
    {
        Platform::RequestPolicy policy;
        policy.transferTimeoutMs = 3000;
        policy.totalTimeoutMs = 10'000;
        Platform::setRequestPolicy(policy);
    }

    void sendsTheQueryEscapedWithTheUserAgent_data();
    void sendsTheQueryEscapedWithTheUserAgent();
    void blankQueryMakesNoRequest_data();
    void blankQueryMakesNoRequest();
    void readsTheAnswer_data();
    void readsTheAnswer();
    void refusedConnectionIsAFailureWithoutHits();
    void jsonNumbers_data();
    void jsonNumbers();
    void stripFeedIdPrefix_data();
    void stripFeedIdPrefix();
};

void TestFeedSearch::sendsTheQueryEscapedWithTheUserAgent_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("target");
    // The comparison is made on the raw bytes of the request target, so the order of the two
    // parameters and the count of 25 are part of what is pinned.
    const QByteArray prefix = "/v3/search/feeds?count=25&query=";
    // Trimming touches the ends only: the three inner blanks stay three and each becomes %20, not
    // a plus sign.
    QTest::newRow("two words, outer blanks trimmed") << QStringLiteral("  open   source ")
                                                     << prefix + "open%20%20%20source";
    // Each of these characters would otherwise change how the target is split: an unescaped &
    // would end the query value after "a", and # would start a fragment.
    QTest::newRow("query delimiters") << QStringLiteral("a&b=c/d?e#f+g%h") << prefix + "a%26b%3Dc%2Fd%3Fe%23f%2Bg%25h";
    QTest::newRow("unreserved kept") << QStringLiteral("AZaz09-._~") << prefix + "AZaz09-._~";
    QTest::newRow("other ASCII escaped") << QStringLiteral("!*'();:@$,[]\"<>\\^`{|}")
                                         << prefix + "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D";
    // Escaping works on UTF-8 bytes, not on UTF-16 units: the e with acute is C3 A9, and the
    // emoji, two units in the string, becomes the four bytes F0 9F 98 80.
    QTest::newRow("non-ASCII as UTF-8, upper-case hex")
        << QStringLiteral("caf\u00e9 \u6771\u4eac \U0001F600")
        << prefix + "caf%C3%A9%20%E6%9D%B1%E4%BA%AC%20%F0%9F%98%80";
    // The outer tab and the closing CR LF are trimmed, while the inner tab and line feed survive
    // as %09 and %0A.
    QTest::newRow("inner tab and line feed") << QStringLiteral("\ta\tb\nc\r\n") << prefix + "a%09b%0Ac";
    // The percent sign is itself escaped to %25, so the text a%20b arrives as a%2520b and decodes
    // back to what was typed.
    QTest::newRow("already escaped text is escaped again") << QStringLiteral("a%20b") << prefix + "a%2520b";
}

void TestFeedSearch::sendsTheQueryEscapedWithTheUserAgent()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, target);
    Server server;
    // An empty result list is a successful answer, so the checks on the outcome pass and the row
    // is decided by the request.
    server.route(kSearchPath, Server::Response::ok(R"({"results":[]})", "application/json"));
    FeedDiscoveryService service(baseOf(server));

    const auto outcome = Testing::wait(service.SearchFeedsAsync(query));
    QVERIFY(outcome.hits.isEmpty());
    QVERIFY(!outcome.failed);
    // A failed QCOMPARE leaves the function, so first() below is not reached with an empty request
    // list.
    QCOMPARE(server.requests().size(), 1);
    const Server::Request &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, target);
    QCOMPARE(request.header("User-Agent"), QByteArray("Tolvane/2.0"));
}

void TestFeedSearch::blankQueryMakesNoRequest_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("tabs and line breaks") << QStringLiteral("\t\r\n ");
    // Blank means Unicode white space, not just the ASCII kinds: U+00A0 and U+3000 count as well.
    QTest::newRow("no-break and ideographic space") << QStringLiteral("\u00a0\u3000");
}

void TestFeedSearch::blankQueryMakesNoRequest()
{
    QFETCH(QString, query);
    Server server;
    // The answer holds a usable hit, so a request made by mistake would also show up in the hits
    // and not just in the count.
    server.route(kSearchPath, Server::Response::ok(R"({"results":[{"id":"feed/x"}]})", "application/json"));
    FeedDiscoveryService service(baseOf(server));
    const auto outcome = Testing::wait(service.SearchFeedsAsync(query));
    QVERIFY(outcome.hits.isEmpty());
    QVERIFY(!outcome.failed);
    // The outcome may be ready before a stray request would arrive; these 50 ms give such a
    // request time to be counted.
    Testing::spin(50);
    QCOMPARE(server.requests().size(), 0);
}

void TestFeedSearch::readsTheAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("hits");
    QTest::addColumn<bool>("failed"); // the answer could not be read as a search answer

    // Rows made here have status 200 and differ in the body. The flag defaults to false, so a row
    // that expects a failure has to pass true.
    const auto ok = [](const char *name, const char *json, const QStringList &hits, bool failed = false) {
        QTest::newRow(name) << 200 << QByteArray(json) << hits << failed;
    };
    ok("every member read",
       R"({"results":[{"feedId":"feed/https://a.example/rss","title":"A","website":"https://a.example",
           "description":"About A","iconUrl":"https://a.example/i.png","subscribers":1234.9,"extra":[1]}]})",
       {QStringLiteral("A|https://a.example/rss|https://a.example|About A|https://a.example/i.png|1234")});
    // The two members name different addresses, so the line shows which one was taken.
    ok("feedId wins over id",
       R"({"results":[{"feedId":"feed/https://a.example/rss","id":"feed/https://b.example/rss"}]})",
       {QStringLiteral("<null>|https://a.example/rss|<null>|<null>|<null>|0")});
    // A feedId that is no string, or an empty one, counts as absent and the id takes its place.
    // The five elements go through missing, empty, null, number and object in turn.
    ok("id used when feedId is missing, empty, null or another type",
       R"({"results":[{"id":"feed/https://1.example/"},{"feedId":"","id":"feed/https://2.example/"},
           {"feedId":null,"id":"feed/https://3.example/"},{"feedId":42,"id":"feed/https://4.example/"},
           {"feedId":{"x":"feed/y"},"id":"feed/https://5.example/"}]})",
       {QStringLiteral("<null>|https://1.example/|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|https://2.example/|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|https://3.example/|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|https://4.example/|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|https://5.example/|<null>|<null>|<null>|0")});
    // The slash belongs to the prefix: "feeds/" has an s where the slash should be, so that
    // identity stays whole.
    ok("prefix in any case; identity without it kept whole",
       R"({"results":[{"feedId":"FEED/https://a.example/"},{"feedId":"Feed/https://b.example/"},
           {"feedId":"https://c.example/atom"},{"feedId":"feeds/https://d.example/"}]})",
       {QStringLiteral("<null>|https://a.example/|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|https://b.example/|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|https://c.example/atom|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|feeds/https://d.example/|<null>|<null>|<null>|0")});
    // The choice between feedId and id comes before the prefix is stripped. "feed/" is not empty,
    // so it wins over the id, is then stripped to nothing, and the element is dropped. Elements
    // without an identity are dropped too, and none of this counts as a failure.
    ok("prefix alone skipped even with an id; walk goes on",
       R"({"results":[{"feedId":"feed/","id":"feed/https://b.example/"},{"feedId":"FEED/"},
           {"title":"no identity"},{"id":7},{"feedId":"feed/https://c.example/"}]})",
       {QStringLiteral("<null>|https://c.example/|<null>|<null>|<null>|0")});
    // The description is an empty string and leaves two bars side by side, while null, a number
    // and an array all read as null.
    ok("strings of null or another type, empty string kept",
       R"({"results":[{"feedId":"feed/u","title":null,"website":5,"description":"","iconUrl":["x"]}]})",
       {QStringLiteral("<null>|u|<null>||<null>|0")});
    // Text such as "1234" is not parsed as a number. Negative counts are passed through, with the
    // fraction cut toward zero: -7.9 gives -7.
    ok("subscribers of other types give 0",
       R"({"results":[{"feedId":"feed/a","subscribers":"1234"},{"feedId":"feed/b","subscribers":null},
           {"feedId":"feed/c","subscribers":true},{"feedId":"feed/d"},{"feedId":"feed/e","subscribers":-7.9}]})",
       {QStringLiteral("<null>|a|<null>|<null>|<null>|0"), QStringLiteral("<null>|b|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|c|<null>|<null>|<null>|0"), QStringLiteral("<null>|d|<null>|<null>|<null>|0"),
        QStringLiteral("<null>|e|<null>|<null>|<null>|-7")});
    ok("order and duplicates kept",
       R"({"results":[{"feedId":"feed/z","title":"1"},{"feedId":"feed/a","title":"2"},{"feedId":"feed/z","title":"3"}]})",
       {QStringLiteral("1|z|<null>|<null>|<null>|0"), QStringLiteral("2|a|<null>|<null>|<null>|0"),
        QStringLiteral("3|z|<null>|<null>|<null>|0")});
    // Hits and failure can come together: "first" was read before the 5 and stays, the flag is
    // set, and "second" is not reached.
    ok("non-object element stops the walk, earlier hits kept",
       R"({"results":[{"feedId":"feed/first"},5,{"feedId":"feed/second"}]})",
       {QStringLiteral("<null>|first|<null>|<null>|<null>|0")}, true);
    // An object without an identity is skipped, but a null element ends the walk.
    ok("null element stops the walk",
       R"({"results":[{"feedId":"feed/first"},{"title":"skipped"},null,{"feedId":"feed/second"}]})",
       {QStringLiteral("<null>|first|<null>|<null>|<null>|0")}, true);
    ok("first element not an object", R"({"results":["feed/a",{"feedId":"feed/b"}]})", {}, true);
    ok("results an object", R"({"results":{"feedId":"feed/a"}})", {}, true);
    ok("results null", R"({"results":null})", {}, true);
    // A missing results member is an empty answer, whereas one of the wrong type, as in the two
    // rows above, is a failure.
    ok("no results member", R"({"hits":[{"feedId":"feed/a"}]})", {});
    ok("empty results", R"({"results":[]})", {});
    ok("top level an array", R"([{"feedId":"feed/a"}])", {}, true);
    // The first element is complete, yet no hit is given: the document has to parse as a whole
    // before any element is read.
    ok("truncated JSON", R"({"results":[{"feedId":"feed/a"},{"feedId":"feed/b")", {}, true);
    ok("HTML page", "<!DOCTYPE html><html><body>{\"results\":[{\"feedId\":\"feed/a\"}]}</body></html>", {}, true);
    ok("empty body", "", {}, true);
    // The status is judged before the body, so even well-formed results are ignored on a 500.
    QTest::newRow("status 500 with a usable body")
        << 500 << QByteArray(R"({"results":[{"feedId":"feed/a"}]})") << QStringList() << true;
    QTest::newRow("status 404") << 404 << QByteArray("not found") << QStringList() << true;
}

void TestFeedSearch::readsTheAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, hits);
    QFETCH(bool, failed);
    Server server;
    Server::Response response = Server::Response::ok(body, "application/json");
    // The response starts as a 200 and has its status and reason replaced, so the error rows still
    // carry their body.
    response.status = status;
    response.reason = status == 200 ? "OK" : "Failed";
    server.route(kSearchPath, response);
    FeedDiscoveryService service(baseOf(server));

    const auto outcome = Testing::wait(service.SearchFeedsAsync(QStringLiteral("news")));
    QCOMPARE(describe(outcome.hits), hits);
    QCOMPARE(outcome.failed, failed);
    // Failures are counted as well: a bad status or an unreadable body must not cause a second
    // request.
    QCOMPARE(server.requests().size(), 1);
}

void TestFeedSearch::refusedConnectionIsAFailureWithoutHits()
{
    // A port that was free a moment ago: nothing listens there now.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // The port has to be read before close(), since a server that no longer listens reports 0.
    const quint16 port = probe.serverPort();
    probe.close();

    FeedDiscoveryService service(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const auto outcome = Testing::wait(service.SearchFeedsAsync(QStringLiteral("news")));
    QVERIFY(outcome.hits.isEmpty());
    QVERIFY(outcome.failed);
}

void TestFeedSearch::jsonNumbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("fraction cut") << QByteArray(R"({"n":1234.9})") << qint64(1234);
    QTest::newRow("negative fraction cut toward zero") << QByteArray(R"({"n":-1234.9})") << qint64(-1234);
    // Larger than 32 bits can hold, so a detour through int would show.
    QTest::newRow("large integer") << QByteArray(R"({"n":4294967296000})") << qint64(4294967296000);
    QTest::newRow("exponent") << QByteArray(R"({"n":1.5e3})") << qint64(1500);
    QTest::newRow("above the range saturates") << QByteArray(R"({"n":1e300})") << std::numeric_limits<qint64>::max();
    QTest::newRow("below the range saturates") << QByteArray(R"({"n":-1e300})") << std::numeric_limits<qint64>::min();
    // 2^63 is one more than the largest qint64, so it is held at the maximum. Its negative, in the
    // next row, is exactly the minimum and fits.
    QTest::newRow("2^63 saturates") << QByteArray(R"({"n":9223372036854775808})") << std::numeric_limits<qint64>::max();
    QTest::newRow("-2^63 fits") << QByteArray(R"({"n":-9223372036854775808})") << std::numeric_limits<qint64>::min();
    QTest::newRow("string of digits") << QByteArray(R"({"n":"12"})") << qint64(0);
    QTest::newRow("missing") << QByteArray(R"({"m":12})") << qint64(0);
}

void TestFeedSearch::jsonNumbers()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(FeedDiscoveryService::GetJsonNumber(object, QStringLiteral("n")), expected);
}

void TestFeedSearch::stripFeedIdPrefix_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << QString() << QString();
    // Empty input gives null, while the bare prefix in the next row gives an empty string that is
    // not null.
    QTest::newRow("empty") << QStringLiteral("") << QString();
    QTest::newRow("prefix alone gives empty, not null") << QStringLiteral("fEeD/") << QStringLiteral("");
    // A second prefix belongs to the identity: feed/feed/x loses its first five characters and
    // stays feed/x.
    QTest::newRow("prefix stripped once") << QStringLiteral("feed/feed/x") << QStringLiteral("feed/x");
    QTest::newRow("shorter than the prefix") << QStringLiteral("feed") << QStringLiteral("feed");
}

void TestFeedSearch::stripFeedIdPrefix()
{
    QFETCH(QString, identity);
    QFETCH(QString, expected);
    const QString actual = FeedDiscoveryService::StripFeedIdPrefix(identity);
    QCOMPARE(actual, expected);
    // QCOMPARE takes a null and an empty QString as equal, so the difference needs a check of its
    // own.
    QCOMPARE(actual.isNull(), expected.isNull());
}

QTEST_GUILESS_MAIN(TestFeedSearch)
#include "tst_feedsearch.moc"
