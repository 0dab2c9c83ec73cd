/*
 * Runs HttpClient and NetworkAccess against servers inside the test process, so no outside network
 * is needed. A request comes back as a coroutine task, which a test hands to Testing::wait for the
 * result or to Testing::failureOf for the text of the failure. Time-outs and the size limit come
 * from a request policy set through a free function, not on the client, so the tests share it. The
 * init slot sets it again before each test row, and tests that need other clocks change it before
 * they ask. Several tests destroy the client or network while requests are pending, to see that
 * the waiting coroutine still resumes.
 */
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/Network.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <vector>

using namespace Tolvane;
using Server = Testing::TestHttpServer;

namespace {
// The coroutine keeps its own copy of the address, since parameters passed by value live in its
// frame; the network and the place for the thread pointer belong to the caller and must outlive
// the task.
QCoro::Task<QByteArray> bodyNotingThread(Platform::NetworkAccess *network, QUrl url, QThread **resumedOn)
{
    // Control may leave here and come back later, so the thread is read after this line: it is the
    // one the waiter was resumed on.
    Platform::HttpResponse response = co_await network->get(url, {});
    *resumedOn = QThread::currentThread();
    // The explicit move is needed because body is a member of a local, and co_return moves
    // implicitly only from a whole local variable.
    co_return std::move(response.body);
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row, with init before
// each run.
class TestNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Starting from a fresh policy rather than the current one drops whatever an earlier test
        // changed.
        Platform::RequestPolicy policy;
        // Kept well below the overall limit, so that a server gone silent is reported as not
        // answering in time (after 1.5 s) and not as unfinished (after 5 s).
        policy.transferTimeoutMs = 1500;
        policy.totalTimeoutMs = 5000;
        // The failure texts below quote this limit as 1 MB, so changing it means changing the
        // expected texts and the 2 MB bodies as well.
        policy.maxBodyBytes = 1024 * 1024;
        Platform::setRequestPolicy(policy);
    }

    void getStringSendsTheUserAgentAndDecodesTheBody_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // No charset is declared, so the two bytes c3 a9 have to be read as UTF-8 and become the
        // single character U+00E9.
        QTest::newRow("utf-8 by default") << QByteArray("text/html") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
        // A lone e9 is not valid UTF-8, so this row passes only if the declared charset is used.
        QTest::newRow("declared latin1") << QByteArray("text/html; charset=ISO-8859-1") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
        // The bytes 93 and 94 are curly quotes in windows-1252 but control characters in
        // ISO-8859-1. The quotes around the charset name must be taken off before it is looked up.
        QTest::newRow("quoted charset") << QByteArray("text/html; charset=\"windows-1252\"") << QByteArray("\x93q\x94") << QStringLiteral("\u201cq\u201d");
        // The length is given because the bytes contain zeros: without it the array would end
        // after ff fe 68, three bytes instead of six.
        QTest::newRow("utf-16 bom") << QByteArray("text/html") << QByteArray("\xff\xfeh\0i\0", 6) << QStringLiteral("hi");
        QTest::newRow("invalid utf-8 replaced") << QByteArray("text/html") << QByteArray("a\xffz") << QStringLiteral("a\ufffdz");
        QTest::newRow("unknown charset falls back") << QByteArray("text/html; charset=x-nonsense") << QByteArray("ok") << QStringLiteral("ok");
    }
    void getStringSendsTheUserAgentAndDecodesTheBody()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        Server server;
        server.route(QStringLiteral("/page"), Server::Response::ok(body, contentType));
        Platform::HttpClient client;
        // The agent has to be set before the request is made, as the header is checked on the
        // first request the server saw.
        QVERIFY(client.TryParseAddUserAgent(QStringLiteral("Tolvane/2.0")));
        QCOMPARE(Testing::wait(client.GetStringAsync(server.url(QStringLiteral("/page")))), text);
        // value(0) gives an empty entry if no request arrived, so the comparison fails instead of
        // the index running past the list.
        QCOMPARE(server.requests().value(0).header("User-Agent"), QByteArray("Tolvane/2.0"));
    }

    void failuresSayWhatWentWrong_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // This path is never given a route, so the 404 is the test server's answer to an address
        // it does not know.
        QTest::newRow("404") << QStringLiteral("/missing") << QStringLiteral("HTTP 404 Not Found");
        QTest::newRow("500") << QStringLiteral("/error") << QStringLiteral("HTTP 500 Internal Server Error");
        QTest::newRow("stalled") << QStringLiteral("/stall") << QStringLiteral("did not answer in time");
        // This body has no end, so the limit must be applied while bytes arrive; waiting for the
        // complete answer would end in a time-out and a different text.
        QTest::newRow("endless") << QStringLiteral("/endless") << QStringLiteral("larger than 1 MB");
        QTest::newRow("too large") << QStringLiteral("/big") << QStringLiteral("larger than 1 MB");
        QTest::newRow("redirect loop") << QStringLiteral("/loop") << QStringLiteral("redirect");
    }
    void failuresSayWhatWentWrong()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        Server server;
        server.route(QStringLiteral("/error"), Server::Response::status_(500, "Internal Server Error"));
        Server::Response stall = Server::Response::ok("");
        stall.mode = Server::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall"), stall);
        Server::Response endless = Server::Response::ok("");
        endless.mode = Server::Mode::Endless;
        server.route(QStringLiteral("/endless"), endless);
        // 2,097,152 bytes, twice the limit of 1,048,576 that init sets.
        server.route(QStringLiteral("/big"), Server::Response::ok(QByteArray(2 * 1024 * 1024, 'a')));
        // The route points at itself, so following it can end only when the number of redirects is
        // limited.
        server.route(QStringLiteral("/loop"), Server::Response::redirect(302, "/loop"));
        Platform::HttpClient client;
        // The wait of 20 s is longer than the 5 s a request may take, so the request's own failure
        // arrives before the test gives up.
        const QString failure = Testing::failureOf(client.GetStringAsync(server.url(path)), 20'000);
        QVERIFY2(failure.contains(expected, Qt::CaseInsensitive), qPrintable(failure));
    }

    void failureNamesAnAddressWithPercentEscapesUnchanged()
    {
        Server server;
        server.route(QStringLiteral("/big%2Fx"), Server::Response::ok(QByteArray(2 * 1024 * 1024, 'a')));
        Platform::HttpClient client;
        // %2F is an escaped slash: decoding it would name another path. It also holds %2, which a
        // chain of arg() calls would take for a placeholder and overwrite while the message is
        // built.
        const QUrl address = server.url(QStringLiteral("/big%2Fx"));
        const QString failure = Testing::failureOf(client.GetStringAsync(address), 20'000);
        // The whole text is compared, so a second replacement inside the address or a lost escape
        // shows up. A single arg() does not look again at what it has inserted.
        QCOMPARE(failure, QStringLiteral("The answer from %1 is larger than 1 MB").arg(address.toDisplayString()));
        QVERIFY2(failure.contains(QStringLiteral("/big%2Fx")), qPrintable(failure));
    }

    void absoluteAddressesAreParsedAsBrowsersDo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // null: not an absolute address
        QTest::newRow("plain") << QStringLiteral("https://example.org/feed.xml") << QStringLiteral("https://example.org/feed.xml");
        QTest::newRow("blank in the path is escaped") << QStringLiteral("http://example.org/my feed.xml") << QStringLiteral("http://example.org/my%20feed.xml");
        QTest::newRow("relative") << QStringLiteral("feeds/news.xml") << QString();
        QTest::newRow("root-relative") << QStringLiteral("/feed.xml") << QString();
        QTest::newRow("empty") << QString() << QString();
        // The bracket that opens an IPv6 address is never closed, so there is no host to parse.
        QTest::newRow("broken host") << QStringLiteral("http://[::1/feed") << QString();
    }
    void absoluteAddressesAreParsedAsBrowsersDo()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QUrl url = Platform::parseAbsoluteUri(text);
        // isNull tells the rows without an expected address apart; an empty but non-null string
        // would be compared as text.
        if (expected.isNull())
            QVERIFY2(!url.isValid(), qPrintable(url.toString()));
        else
            QCOMPARE(QString::fromUtf8(url.toEncoded()), expected);
    }

    void onlyWebAddressesAreFetched()
    {
        Platform::HttpClient client;
        // Qt's own network access can open file, data and qrc addresses, so the scheme has to be
        // checked before a request is handed to it. No server is needed, since nothing may be
        // sent.
        for (const char *address : {"file:///etc/passwd", "data:text/plain,hi", "qrc:/x", "ftp://127.0.0.1/x"}) {
            // The call itself must not throw: the refusal is expected through the task, like other
            // failures.
            auto task = client.GetStringAsync(QUrl(QString::fromLatin1(address)));
            const QString failure = Testing::failureOf(std::move(task));
            QVERIFY2(failure.contains(QStringLiteral("Only http and https")), qPrintable(failure));
        }
    }

    void gzipIsDecodedAndRedirectsFollowed()
    {
        Server server;
        Server::Response zipped = Server::Response::ok("hello compressed world", "text/plain");
        zipped.gzip = true;
        server.route(QStringLiteral("/z"), zipped);
        // The chain is /a to /b with 301, then /b to /z with 302, so the compressed answer belongs
        // to the third request.
        server.route(QStringLiteral("/a"), Server::Response::redirect(301, "/b"));
        server.route(QStringLiteral("/b"), Server::Response::redirect(302, "/z"));
        Platform::HttpClient client;
        QCOMPARE(Testing::wait(client.GetStringAsync(server.url(QStringLiteral("/a")))), QStringLiteral("hello compressed world"));
        // The last request is the one for /z; the header has to survive both redirects. The
        // comparison above has already shown that the text was unpacked.
        QVERIFY(server.requests().last().header("Accept-Encoding").contains("gzip"));
    }

    // Qt opens six connections per host and queues the other requests. Waiting in
    // that queue counts against neither time-out: with three rounds of slow answers on
    // one host, every request still succeeds.
    void waitingForAConnectionNeverTimesARequestOut_data()
    {
        QTest::addColumn<int>("transferTimeoutMs");
        QTest::addColumn<int>("totalTimeoutMs");
        // Eighteen requests over six connections make three rounds of 400 ms. The last round
        // starts after about 800 ms, past a clock of 700 ms that ran from the moment of asking.
        QTest::newRow("shorter than the queue: the time-out without progress") << 700 << 20'000;
        // The last round ends after about 1200 ms, past a limit of 900 ms counted from the call.
        // Counted from the start of its own round it takes only about 400 ms.
        QTest::newRow("shorter than the queue: the overall limit") << 20'000 << 900;
    }
    void waitingForAConnectionNeverTimesARequestOut()
    {
        QFETCH(int, transferTimeoutMs);
        QFETCH(int, totalTimeoutMs);
        // Taking the current policy as the base keeps the size limit from init and replaces just
        // the two clocks.
        Platform::RequestPolicy policy = Platform::requestPolicy();
        policy.transferTimeoutMs = transferTimeoutMs;
        policy.totalTimeoutMs = totalTimeoutMs;
        Platform::setRequestPolicy(policy);

        constexpr int count = 18; // three times the connections Qt opens to one host
        Server server;
        Server::Response slow = Server::Response::ok("answer", "text/plain");
        slow.delayMs = 400;
        server.route(QStringLiteral("/slow"), slow);
        Platform::NetworkAccess network;
        std::vector<QCoro::Task<Platform::HttpResponse>> tasks;
        for (int i = 0; i < count; ++i)
            tasks.push_back(network.get(server.url(QStringLiteral("/slow")), {}));
        // The requests are already under way together, so waiting for them one by one does not put
        // them in sequence.
        for (auto &task : tasks)
            QCOMPARE(Testing::wait(std::move(task), 20'000).body, QByteArray("answer"));
        // An exact count also rules out a request that was quietly sent twice.
        QCOMPARE(server.hitCount(QStringLiteral("/slow")), count);
    }

    // Once a request is on the wire both clocks run: a server that keeps sending a
    // byte now and then is cut off by the overall limit.
    void aDrippingAnswerIsCutOffByTheOverallLimit()
    {
        Platform::RequestPolicy policy = Platform::requestPolicy();
        // A byte every 100 ms keeps this clock from running out, and it is longer than the overall
        // limit anyway, so the failure can come only from the 800 ms limit.
        policy.transferTimeoutMs = 1000;
        policy.totalTimeoutMs = 800;
        Platform::setRequestPolicy(policy);

        QTcpServer dripper;
        QVERIFY(dripper.listen(QHostAddress::LocalHost));
        QObject::connect(&dripper, &QTcpServer::newConnection, &dripper, [&dripper] {
            QTcpSocket *socket = dripper.nextPendingConnection();
            // The server owns the socket and the socket owns the timer, so both go when the server
            // leaves scope and the timer never writes to a deleted socket.
            socket->setParent(&dripper);
            // At one byte per 100 ms the promised 100,000 bytes would take almost three hours;
            // some eight have arrived when the limit strikes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
            auto *drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(100);
        });
        Platform::NetworkAccess network;
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/drip").arg(dripper.serverPort()));
        const QString failure = Testing::failureOf(network.get(address, {}), 10'000);
        QVERIFY2(failure.contains(QStringLiteral("did not finish in time")), qPrintable(failure));
    }

    void abortingOnDestructionResumesTheWaiter()
    {
        Server server;
        Server::Response stall = Server::Response::ok("");
        stall.mode = Server::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall"), stall);
        // Held by pointer so that the client can be destroyed while its request is still pending.
        auto client = std::make_unique<Platform::HttpClient>();
        auto task = client->GetStringAsync(server.url(QStringLiteral("/stall")));
        // Waiting for the hit makes sure the request has reached the server before the client
        // goes.
        QTRY_COMPARE(server.hitCount(QStringLiteral("/stall")), 1);
        client.reset();
        QVERIFY(!Testing::failureOf(std::move(task), 2000).isEmpty());
    }

    // The work is done on another thread; the waiter carries on on its own.
    void theWaiterResumesOnItsOwnThread()
    {
        Server server;
        server.route(QStringLiteral("/page"), Server::Response::ok("hello", "text/plain"));
        Platform::NetworkAccess network;
        // Starts as null, so a coroutine that never got past its wait cannot pass the comparison
        // below.
        QThread *resumedOn = nullptr;
        QCOMPARE(Testing::wait(bodyNotingThread(&network, server.url(QStringLiteral("/page")), &resumedOn)),
                 QByteArray("hello"));
        QCOMPARE(resumedOn, QThread::currentThread());
    }

    // Whether a request has yet to reach the network thread or waits on the server,
    // destroying its owner resumes its waiter with a failure.
    void destructionCancelsEveryRequest_data()
    {
        QTest::addColumn<bool>("letThemReachTheServer");
        QTest::newRow("just asked") << false;
        QTest::newRow("waiting on the server") << true;
    }
    void destructionCancelsEveryRequest()
    {
        QFETCH(bool, letThemReachTheServer);
        // Must stay at six or below: a seventh request would wait for a free connection behind
        // stalled ones, and the hit count would never reach the number expected below.
        constexpr int count = 5;
        Server server;
        Server::Response stall = Server::Response::ok("");
        stall.mode = Server::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall"), stall);
        auto network = std::make_unique<Platform::NetworkAccess>();
        std::vector<QCoro::Task<Platform::HttpResponse>> tasks;
        for (int i = 0; i < count; ++i)
            tasks.push_back(network->get(server.url(QStringLiteral("/stall")), {}));
        // Without this wait the event loop of this thread does not turn between asking and
        // destroying, which gives the "just asked" case.
        if (letThemReachTheServer)
            QTRY_COMPARE(server.hitCount(QStringLiteral("/stall")), count);
        network.reset();
        for (auto &task : tasks) {
            const QString failure = Testing::failureOf(std::move(task), 2000);
            // The text matters, because the stalled answer would also end through the 1500 ms
            // time-out, with another message.
            QVERIFY2(failure.contains(QStringLiteral("was cancelled")), qPrintable(failure));
        }
    }
};

// No widgets are used, so an application object without a GUI is enough. The moc include below is
// needed because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
