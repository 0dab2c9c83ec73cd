// The page comes up whatever the settings file and the feed list hold.

#include "PageFixture.h"

#include "platform/ui/Button.h"
#include "platform/ui/ItemsControl.h"
#include "platform/ui/ToggleSwitch.h"
#include "platform/ui/WebView.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStringListModel>
#include <QUrlQuery>
#include <csignal>
#include <sys/resource.h>

using namespace Tolvane;
using namespace Tolvane::Testing;

namespace {

// Filled by recordEscaped and read at the end of the first test. It lives at file scope because
// the hook is a plain function pointer and can carry no state of its own.
QStringList g_escaped;
void recordEscaped(const QString &what, const QString &message)
{
    g_escaped.append(what + QStringLiteral(": ") + message);
}

// isHidden() reports only the widget's own hidden state. isVisible() would also need every
// ancestor to be on screen, so it could be false for a label the page does show.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}


// Every name under the folder with the bytes of each file: what "nothing on disk
// changed" compares.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Keys are paths relative to the folder, and the map sorts them, so two snapshots compare
    // equal whatever order the disk lists the entries in.
    QMap<QString, QByteArray> files;
    // Without FollowSymlinks a linked folder is listed but not entered through the link, so its
    // contents appear once, under their real path.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A folder, or a link to one, has no bytes to read. The marker still records that it
        // exists, so swapping it for a file shows up as a difference.
        files.insert(QDir(folder).relativeFilePath(path),
                     it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>"));
    }
    return files;
}

} // namespace

class TestMainPageInit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A write past the process's file size limit raises SIGXFSZ, which by default ends the
    // process. Ignored, the write fails with an error instead, which the page can then report.
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }
    // Qt Test runs this before every data row, so failures recorded in one row do not count
    // against the next.
    void init()
    {
        g_escaped.clear();
        Platform::setEscapedFailureHook(&recordEscaped);
    }
    void cleanup() { Platform::setEscapedFailureHook(nullptr); }

    void aSettingOfTheWrongTypeReadsAsItsDefault_data()
    {
        // As a hand edit leaves them; a restart reads every value as text.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("liveTileEnabled") << QStringLiteral("liveTileEnabled") << QStringLiteral("banana");
        QTest::newRow("feedsSeeded") << QStringLiteral("feedsSeeded") << QStringLiteral("maybe");
        QTest::newRow("refreshIntervalMinutes") << QStringLiteral("refreshIntervalMinutes") << QStringLiteral("soon");
        QTest::newRow("useSystemAccent") << QStringLiteral("useSystemAccent") << QStringLiteral("banana");
    }
    void aSettingOfTheWrongTypeReadsAsItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        PageFixture f;
        f.writeFeeds({{QStringLiteral("A"), QStringLiteral("/a")}});
        f.serveFeed(QStringLiteral("/a"), QStringLiteral("A"), {QStringLiteral("one"), QStringLiteral("two")});
        // Has to come before start(), so that the bad text is already stored when the page comes
        // up.
        f.settings().InsertRaw(key, text);
        QVERIFY(f.start());
        MainPage *page = f.page.get();

        // Every default applies, the followed feeds and their articles are there.
        QVERIFY(page->AccentColorToggle->IsOn());
        QCOMPARE(f.accent->color(), Platform::ColorHelper::FromArgb(255, 0xC0, 0x5A, 0x20));
        QVERIFY(page->LiveTileToggle->IsOn());
        QCOMPARE(page->RefreshIntervalCombo->currentIndex(), 2);
        QVERIFY(page->timer.isActive());
        // The combo's index 2 stands for 30 minutes, which is 1,800,000 ms on the timer; index 3,
        // used below, is 60 minutes.
        QCOMPARE(page->timer.interval(), 30 * 60 * 1000);
        QCOMPARE(page->MyFeedsList->rows().size(), 1);
        QCOMPARE(f.articleTitles(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        QVERIFY(!shown(page->StatusText));

        // Refresh works.
        QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
        // The first hit came from the load at start, the second from this click. The count only
        // shows that the request arrived, so the load is waited for separately.
        QTRY_COMPARE(f.server.hitCount(QStringLiteral("/a")), 2);
        QVERIFY(f.waitLoaded());

        // The next write of the setting replaces the bad value.
        if (key == QLatin1String("useSystemAccent")) {
            page->AccentColorToggle->SetIsOn(false);
            QCOMPARE(QSettings(f.data.settingsFile(), QSettings::IniFormat).value(key).toString(), QStringLiteral("false"));
        } else if (key == QLatin1String("refreshIntervalMinutes")) {
            page->RefreshIntervalCombo->setCurrentIndex(3);
            QTRY_COMPARE(page->timer.interval(), 60 * 60 * 1000);
            QCOMPARE(QSettings(f.data.settingsFile(), QSettings::IniFormat).value(key).toString(), QStringLiteral("60"));
        }
        // Checked last, so that failures during the start, the refresh and the settings write all
        // count.
        QVERIFY2(g_escaped.isEmpty(), qPrintable(g_escaped.join(u'\n')));
    }

    void anUnreadableFeedListLeavesThePageWorking_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("seeded"); // "feedsSeeded" stored as true; else a first start
        QTest::newRow("a folder") << QStringLiteral("folder") << true;
        QTest::newRow("a folder, first start") << QStringLiteral("folder") << false;
        QTest::newRow("a link to a folder") << QStringLiteral("link to folder") << true;
        QTest::newRow("damaged on a full disk") << QStringLiteral("full disk") << true;
        QTest::newRow("damaged on a full disk, first start") << QStringLiteral("full disk") << false;
    }
    void anUnreadableFeedListLeavesThePageWorking()
    {
        QFETCH(QString, state);
        QFETCH(bool, seeded);
        PageFixture f;
        const QString list = f.data.localFolder() + QStringLiteral("/feeds.json");
        // Empty except in the full disk rows. Declared after the fixture, it is destroyed before
        // it.
        std::optional<FileSizeLimit> full;
        if (state == QLatin1String("folder")) {
            // The subfolder keeps the folder at the list's path from being empty, so a plain rmdir
            // could not clear it away.
            QVERIFY(QDir().mkpath(list + QStringLiteral("/mine")));
        } else if (state == QLatin1String("link to folder")) {
            QVERIFY(QDir().mkpath(f.data.path() + QStringLiteral("/lists")));
            QVERIFY(QFile::link(f.data.path() + QStringLiteral("/lists"), list));
        } else {
            // 20,480 bytes of a list cut short; the disk has room for 8,192.
            QByteArray damaged = "[{\"IconUrl\":null,\"Title\":\"mine\",\"Url\":\"http:\\/\\/mine\\/\"}";
            // The opening is 56 bytes and each round adds 14, so the loop stops at 20,482. Cutting
            // that to 20,480 drops the last quote and brace, leaving the text inside an unfinished
            // object with the array still open.
            while (damaged.size() < 20480)
                damaged += ",{\"Title\":\"x\"}";
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed, and its buffer flushed, when this block ends, which is before
            // the snapshot reads it.
            file.write(damaged.left(20480));
        }
        if (!seeded)
            f.settings().Insert(QStringLiteral("feedsSeeded"), false);
        // These three values differ from the defaults the first test expects (on, 30 minutes, on),
        // so the checks below can tell stored settings from a fallback.
        f.settings().Insert(QStringLiteral("liveTileEnabled"), false);
        f.settings().Insert(QStringLiteral("refreshIntervalMinutes"), qint32(60));
        f.settings().Insert(QStringLiteral("useSystemAccent"), false);
        const auto before = snapshot(f.data.path());
        // The limit starts only now, since it would also have stopped the 20,480 byte file from
        // being written above.
        if (state == QLatin1String("full disk"))
            full.emplace(8192);

        const QString searchPath = QStringLiteral("/v3/search/feeds");
        f.server.route(searchPath, TestHttpServer::Response::ok(
                                       "{\"results\":[{\"feedId\":\"feed/https://a.example/rss\",\"title\":\"A\"}]}",
                                       "application/json"));
        QVERIFY(f.start(QStringLiteral("http://127.0.0.1:%1").arg(f.server.port())));
        MainPage *page = f.page.get();

        // Settings applied, the list empty, and the page says why.
        QVERIFY(!page->LiveTileToggle->IsOn());
        QCOMPARE(page->RefreshIntervalCombo->currentIndex(), 3);
        QCOMPARE(page->timer.interval(), 60 * 60 * 1000);
        QVERIFY(!page->AccentColorToggle->IsOn());
        QCOMPARE(f.accent->color(), MainPage::DefaultAccentColor);
        QVERIFY(page->MyFeedsList->rows().isEmpty());
        QCOMPARE(page->comboItems->stringList(), QStringList{MainPage::AllFeedsTitle});
        QVERIFY(shown(page->StatusText));
        QCOMPARE(page->StatusText->text(), MainPage::ReadFailedText);
        // In the first start rows this also shows that no starting list was written over the
        // unreadable one.
        QCOMPARE(snapshot(f.data.path()), before);

        // Refreshing keeps saying so.
        QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
        QVERIFY(f.waitLoaded());
        QCOMPARE(page->StatusText->text(), MainPage::ReadFailedText);

        // Following a feed cannot replace what could not be read.
        page->SearchBox->setText(QStringLiteral("a"));
        page->SearchButton_Click();
        // The search answers asynchronously, and the row must exist before at(0) is used below.
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 1);
        QTest::mouseClick(page->SearchResultsList->rows().at(0)->findChild<QAbstractButton *>(QStringLiteral("followButton")),
                          Qt::LeftButton);
        // Waiting for the message first makes sure the save was tried and failed. A snapshot taken
        // earlier could match merely because nothing had happened yet.
        QTRY_COMPARE(page->FeedStatusText->text(), MainPage::SaveFailedText);
        QCOMPARE(snapshot(f.data.path()), before);
    }
};

QTEST_MAIN(TestMainPageInit)
#include "tst_mainpage_init.moc"
