/*
 * Checks what a live tile refresh shows, clears and fetches, using feeds from a loopback server.
 * Each test starts with fresh application data and a fresh server, sets up routes, follows feeds
 * and puts an old tile in place before it refreshes. The results are read from the tile file, the
 * headline text and the server's request list.
 */
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/tile/TileUpdates.h"
#include "store/DataService.h"
#include "support/FakeCommandRunner.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"
#include "tile/TileService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tolvane;
using Server = Testing::TestHttpServer;
using Services::DataService;
using Services::TileService;

namespace {
// Titles and dates go in unescaped, so callers must write "&amp;" themselves. An empty list gives
// a well-formed channel without items.
QByteArray rss(const QList<QPair<QByteArray, QByteArray>> &items) // title, RFC 822 date
{
    QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel</title>"
                     "<link>http://127.0.0.1/</link><description>d</description>";
    for (const auto &[title, date] : items)
        xml += "<item><title>" + title + "</title><link>http://127.0.0.1/a</link><pubDate>" + date + "</pubDate></item>";
    return xml + "</channel></rss>";
}

// The tile counts as shown while its XML file exists in the isolated local folder.
bool tileShown(const Testing::IsolatedAppData &app)
{
    return QFile::exists(app.localFolder() + QStringLiteral("/tile.xml"));
}
} // namespace

class TestTileRefresh : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::IsolatedAppData> app;
    std::unique_ptr<Server> server;

    // Follows the feeds without the first-start seeding (which would go to the internet).
    void follow(const QList<QPair<QString, QString>> &feeds)
    {
        // The flag has to be set before the feeds are loaded. The server's port changes per test,
        // so feeds are given as paths and made into full addresses here.
        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        Testing::wait(store.LoadFeedsAsync());
        for (const auto &[title, path] : feeds)
            QVERIFY(Testing::wait(store.AddFeedAsync(title, server->url(path).toString(), QString())));
    }
    // Puts a tile in place first, so that a missing tile after the refresh proves it was removed
    // and not merely never written.
    void showSomething()
    {
        auto old = std::make_shared<Models::Article>();
        old->SetTitle(QStringLiteral("Yesterday"));
        TileService::UpdateTile(old);
        QVERIFY(tileShown(*app));
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<Testing::IsolatedAppData>();
        server = std::make_unique<Server>();
    }
    // Qt Test runs this after a failed test as well, so the process-wide overrides don't leak into
    // the next one.
    void cleanup()
    {
        Platform::setCommandRunner(nullptr);
        Platform::BackgroundTasks::setUnitFolder({});
        server.reset();
        app.reset();
    }

    void newestArticleOfAllFeedsGoesOnTheTile()
    {
        server->route(QStringLiteral("/a.xml"), Server::Response::ok(rss({{"Older A", "Mon, 01 Jan 2024 10:00:00 GMT"},
                                                                          {"Oldest A", "Sun, 31 Dec 2023 10:00:00 GMT"}})));
        // 12:00 at +0300 is 09:00 GMT, so that item has the latest clock time but is older than
        // "Newest" at 10:30 GMT. "Newest" also beats Feed A's 10:00 and stands last in its feed,
        // so neither text order nor position can give the right result.
        server->route(QStringLiteral("/b.xml"), Server::Response::ok(rss({{"Old B", "Mon, 01 Jan 2024 09:00:00 GMT"},
                                                                          {"Looks newest &amp; is not", "Mon, 01 Jan 2024 12:00:00 +0300"},
                                                                          {"Newest", "Mon, 01 Jan 2024 10:30:00 GMT"}})));
        // Followed between the two good feeds, so the refresh has to carry on past a failure to
        // reach Feed B.
        server->route(QStringLiteral("/broken.xml"), Server::Response::status_(500, "Internal Server Error"));
        follow({{QStringLiteral("Feed A"), QStringLiteral("/a.xml")},
                {QStringLiteral("Broken"), QStringLiteral("/broken.xml")},
                {QStringLiteral("Feed B"), QStringLiteral("/b.xml")}});
        showSomething();

        Testing::wait(TileService::RefreshLiveTileAsync());
        // The name is the one given to follow(), not the "Channel" title inside the XML.
        QCOMPARE(Platform::tileHeadlineText(), QStringLiteral("Feed B \u2014 Newest"));
        // Counts start before follow(), so one hit means that adding the feed fetched nothing and
        // the refresh asked once, even for the failing feed.
        QCOMPARE(server->hitCount(QStringLiteral("/a.xml")), 1);
        QCOMPARE(server->hitCount(QStringLiteral("/broken.xml")), 1);
    }

    void everyFeedFailingClearsTheTile()
    {
        // Three ways to yield no article: an HTTP error, a body that isn't XML, and a valid feed
        // without items.
        server->route(QStringLiteral("/missing.xml"), Server::Response::status_(404, "Not Found"));
        server->route(QStringLiteral("/garbage.xml"), Server::Response::ok("this is not a feed", "text/plain"));
        server->route(QStringLiteral("/empty.xml"), Server::Response::ok(rss({})));
        follow({{QStringLiteral("Missing"), QStringLiteral("/missing.xml")},
                {QStringLiteral("Garbage"), QStringLiteral("/garbage.xml")},
                {QStringLiteral("Empty"), QStringLiteral("/empty.xml")}});
        showSomething();
        Testing::wait(TileService::RefreshLiveTileAsync());
        QVERIFY(!tileShown(*app));
        // One request per feed shows that the first failure didn't end the refresh.
        QCOMPARE(server->requests().size(), 3);
    }

    void noFollowedFeedClearsTheTile()
    {
        follow({});
        showSomething();
        Testing::wait(TileService::RefreshLiveTileAsync());
        QVERIFY(!tileShown(*app));
        QVERIFY(server->requests().isEmpty());
    }

    // Disabled: the tile is cleared, nothing is fetched, and the task stays registered.
    void liveTileDisabledClearsAndKeepsTheRegistration()
    {
        QTemporaryDir units;
        // With no answer set, the fake reports success for each command, so registering runs
        // nothing on the machine.
        auto runner = std::make_shared<Testing::FakeCommandRunner>();
        Platform::setCommandRunner(runner);
        Platform::BackgroundTasks::setUnitFolder(units.path());
        Testing::wait(TileService::RegisterTileTaskAsync(30));
        // Forgets the commands from registering, so the last check covers just what follows, the
        // refresh included.
        runner->commands.clear();

        server->route(QStringLiteral("/a.xml"), Server::Response::ok(rss({{"A", "Mon, 01 Jan 2024 10:00:00 GMT"}})));
        follow({{QStringLiteral("Feed A"), QStringLiteral("/a.xml")}});
        DataService().SetLiveTileEnabled(false);
        // Called after the setting is switched off; the tile is still written, so its removal has
        // to come from the refresh.
        showSomething();

        Testing::wait(TileService::RefreshLiveTileAsync());
        QVERIFY(!tileShown(*app));
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(Platform::BackgroundTaskRegistration::AllTasks().size(), 1);
        QVERIFY(runner->commands.isEmpty());
    }
};

// Creates a QCoreApplication, which gives the event loop the waits need without a display.
QTEST_GUILESS_MAIN(TestTileRefresh)
#include "tst_tile_refresh.moc"
