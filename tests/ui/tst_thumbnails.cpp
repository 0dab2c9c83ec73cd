/*
 * Checks how an article's picture address is resolved and how the thumbnail cache loads, scales
 * and remembers pictures, using a test HTTP server. The address test is table-driven and needs no
 * server. Each cache test declares its server, then the network object, then the cache, so the
 * cache is destroyed before what it depends on. Loads finish through the event loop, so results
 * appear only after a wait or spin.
 */
#include "ui/ArticleDelegate.h"
#include "ui/ThumbnailCache.h"

#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace Tolvane;
using Testing::TestHttpServer;

class TestThumbnails : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void relativePicturesAreTakenRelativeToTheArticlesPage_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute stays") << QStringLiteral("https://a.example/posts/1.html")
                                        << QStringLiteral("https://cdn.example/p.jpg") << QStringLiteral("https://cdn.example/p.jpg");
        // The page's last path segment is dropped before joining, so 1.html goes and /posts/
        // stays.
        QTest::newRow("relative path") << QStringLiteral("https://a.example/posts/1.html")
                                       << QStringLiteral("pics/gull.jpg") << QStringLiteral("https://a.example/posts/pics/gull.jpg");
        QTest::newRow("root-relative") << QStringLiteral("http://a.example/posts/1.html")
                                       << QStringLiteral("/img/p.png") << QStringLiteral("http://a.example/img/p.png");
        // With an empty link there is no base, so the address comes back unchanged, still
        // relative.
        QTest::newRow("no page to go by") << QString() << QStringLiteral("pics/gull.jpg") << QStringLiteral("pics/gull.jpg");
    }
    void relativePicturesAreTakenRelativeToTheArticlesPage()
    {
        QFETCH(QString, link);
        QFETCH(QString, image);
        QFETCH(QString, expected);
        Models::Article article;
        article.SetLink(link);
        article.SetImageUrl(image);
        QCOMPARE(ArticleDelegate::thumbnailAddress(article), expected);
    }

    void picturesLoadInTheBackgroundOnceScaledToTheirBox()
    {
        // Deliberately not square: filling 40x40 means scaling to 120x40 and cutting 80 columns,
        // while fitting the whole picture would give about 40x13.
        QImage picture(300, 100, QImage::Format_RGB32);
        picture.fill(QColor(10, 200, 30));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        TestHttpServer server;
        auto slow = TestHttpServer::Response::ok(png, "image/png");
        // The delay keeps the first load in flight during the second get, which must join it
        // rather than send another request.
        slow.delayMs = 100;
        server.route(QStringLiteral("/p.png"), slow);
        server.route(QStringLiteral("/broken.png"), TestHttpServer::Response::ok("not a picture", "image/png"));

        Platform::NetworkAccess network;
        ThumbnailCache cache(network, QSize(40, 40));
        QSignalSpy ready(&cache, &ThumbnailCache::imageReady);
        const QString url = server.url(QStringLiteral("/p.png")).toString();
        QVERIFY(cache.get(url).isNull()); // asking never waits
        QVERIFY(cache.get(url).isNull());
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.first().first().toString(), url);
        const QPixmap pixmap = cache.get(url);
        QCOMPARE(pixmap.size(), QSize(40, 40)); // cropped to fill the box
        // An exact match works because PNG is lossless and scaling a single colour leaves it
        // unchanged.
        QCOMPARE(pixmap.toImage().pixelColor(20, 20), QColor(10, 200, 30));
        QCOMPARE(server.hitCount(QStringLiteral("/p.png")), 1);

        // What cannot be a picture is asked for once, and only over http(s).
        const QString broken = server.url(QStringLiteral("/broken.png")).toString();
        QVERIFY(cache.get(broken).isNull());
        Testing::spin(300);
        QVERIFY(cache.get(broken).isNull());
        QCOMPARE(server.hitCount(QStringLiteral("/broken.png")), 1);
        for (const char *other : {"file:///etc/hostname", "data:image/png;base64,AAAA", "ftp://127.0.0.1/x.png", ""})
            QVERIFY(cache.get(QString::fromLatin1(other)).isNull());
        // The two loads are p.png and broken.png; the four other addresses must add none.
        QCOMPARE(cache.loadsStarted(), 2);
    }

    void aCacheThatGoesWhileLoadingLeavesNothingBehind()
    {
        TestHttpServer server;
        auto stall = TestHttpServer::Response::ok("", "image/png");
        stall.mode = TestHttpServer::Mode::StallAfterHeaders;
        server.route(QStringLiteral("/stall.png"), stall);
        Platform::NetworkAccess network;
        {
            ThumbnailCache cache(network, QSize(40, 40));
            QVERIFY(cache.get(server.url(QStringLiteral("/stall.png")).toString()).isNull());
            // Wait for the request to arrive, or the cache could go before its load is really
            // under way.
            QTRY_COMPARE(server.hitCount(QStringLiteral("/stall.png")), 1);
        }
        // Runs the event loop so that a late callback into the destroyed cache would surface here,
        // as a crash rather than a failed comparison.
        Testing::spin(50);
    }
};

// QPixmap needs a GUI application object, so the guiless variant of this macro would not do.
QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
