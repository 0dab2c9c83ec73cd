#pragma once

#include "platform/Async.h"
#include "platform/Resources.h"
#include "platform/Settings.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/ProgressRing.h"
#include "store/DataService.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"
#include "ui/ArticleListModel.h"
#include "ui/MainPage.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPalette>
#include <QTest>
#include <memory>

namespace Tolvane::Testing {

// The colour the tests' desktop gives as its accent (the palette's highlight).
inline const QColor SystemAccent(0xC0, 0x5A, 0x20);

struct FeedEntry {
    QString title;
    QString path; // on the fixture's server; empty: use url
    QString url = {};
    QString iconUrl = {};
};

// An RSS 2.0 document with one item per title, newest first, an hour apart,
// starting at `newest`.
inline QByteArray rssOf(const QString &channel, const QStringList &titles,
                        const QDateTime &newest = QDateTime(QDate(2026, 6, 20), QTime(12, 0), Qt::UTC))
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>"
                     + channel.toHtmlEscaped().toUtf8() + "</title><link>https://example.com/</link>";
    for (int i = 0; i < titles.size(); ++i) {
        const QDateTime when = newest.addSecs(-3600 * i);
        xml += "<item><title>" + titles.at(i).toHtmlEscaped().toUtf8() + "</title><link>https://example.com/"
               + QByteArray::number(i) + "</link><description>Summary of " + titles.at(i).toHtmlEscaped().toUtf8()
               + "</description><pubDate>" + when.toString(Qt::RFC2822Date).toUtf8() + "</pubDate></item>";
    }
    xml += "</channel></rss>";
    return xml;
}

// One test's world: its own local folder and settings, a loopback server for
// feeds, the accent brush resource, and the page.
class PageFixture {
public:
    PageFixture()
    {
        accent = std::make_shared<Platform::SolidColorBrush>(Platform::ColorHelper::FromArgb(255, 1, 2, 3));
        Platform::applicationResources().Insert(QStringLiteral("AppAccentBrush"), accent);
        QPalette pal = QApplication::palette();
        pal.setColor(QPalette::Highlight, SystemAccent);
        QApplication::setPalette(pal);
        // No first-start seeding: it would follow a feed on the internet.
        settings().Insert(QStringLiteral("feedsSeeded"), true);
    }

    ~PageFixture()
    {
        if (page && page->initialized) {
            // Let running work end before the page goes.
            (void)QTest::qWaitFor([this] { return !page->LoadingRing->IsActive(); }, 5000);
        }
        page.reset();
        Platform::applicationResources().Remove(QStringLiteral("AppAccentBrush"));
    }

    Platform::PropertySet &settings()
    {
        if (!m_settings)
            m_settings = std::make_unique<Platform::ApplicationDataContainer>(
                Platform::ApplicationDataContainer::forApplication());
        return m_settings->Values();
    }

    QString feedUrl(const QString &path) const { return server.url(path).toString(); }

    void writeFeeds(const QList<FeedEntry> &feeds)
    {
        QList<Models::FeedSourcePtr> list;
        for (const FeedEntry &entry : feeds) {
            auto feed = std::make_shared<Models::FeedSource>();
            feed->SetTitle(entry.title);
            feed->SetUrl(entry.path.isEmpty() ? entry.url : feedUrl(entry.path));
            feed->SetIconUrl(entry.iconUrl);
            list.append(feed);
        }
        QFile file(data.localFolder() + QStringLiteral("/feeds.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Services::DataService::WriteFeedSourceListToJson(list));
    }

    void serveFeed(const QString &path, const QString &channel, const QStringList &titles, int delayMs = 0)
    {
        auto response = TestHttpServer::Response::ok(rssOf(channel, titles), "application/rss+xml");
        response.delayMs = delayMs;
        server.route(path, response);
    }

    // Makes the page (not shown: no Loaded yet).
    MainPage *create(const QString &searchBase = QString())
    {
        page = searchBase.isEmpty() ? std::make_unique<MainPage>() : std::make_unique<MainPage>(searchBase);
        page->resize(1000, 720);
        return page.get();
    }

    // Makes the page, shows it (Loaded) and waits until its first load ended.
    bool start(const QString &searchBase = QString())
    {
        if (!page)
            create(searchBase);
        page->show();
        return QTest::qWaitFor([this] { return page->initialized && !page->LoadingRing->IsActive(); }, 15'000);
    }

    bool waitLoaded()
    {
        return QTest::qWaitFor([this] { return !page->LoadingRing->IsActive(); }, 15'000);
    }

    QString tileFile() const { return data.localFolder() + QStringLiteral("/tile.xml"); }
    QByteArray tileXml() const
    {
        QFile f(tileFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList articleTitles() const
    {
        QStringList titles;
        for (const Models::ArticlePtr &a : page->articles->items())
            titles.append(a->Title());
        return titles;
    }

    IsolatedAppData data;
    TestHttpServer server;
    Platform::SolidColorBrushPtr accent;
    std::unique_ptr<MainPage> page;

private:
    std::unique_ptr<Platform::ApplicationDataContainer> m_settings;
};

} // namespace Tolvane::Testing
