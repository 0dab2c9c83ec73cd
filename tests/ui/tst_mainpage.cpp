/*
 * Drives the real main page and checks what comes out of it: chooser entries, panels, brushes,
 * status text, the tile file, saved settings and launched addresses. Tests that need a page build
 * a PageFixture, write the feed list before the page starts, and then call create() for a page
 * that is not yet loaded or start() for one whose first load has ended. Feeds come from the
 * fixture's loopback server, so its request counts show whether a load took place. init() and
 * cleanup() put hooks around the tests that fill two file-level lists, one of reported failures
 * and one of launched addresses.
 */
#include "PageFixture.h"

#include "platform/Storage.h"
#include "platform/html/HtmlEntities.h"
#include "platform/ui/Button.h"
#include "platform/ui/ItemsControl.h"
#include "platform/ui/SystemNavigationManager.h"
#include "platform/ui/ToggleSwitch.h"
#include "platform/ui/WebView.h"
#include "ui/ArticleListModel.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <climits>

using namespace Tolvane;
using namespace Tolvane::Testing;
using Platform::Button;

namespace {

// Turns UTF-8 literals into a QStringList, so expected values compare directly with the lists the
// page and the fixture return.
QStringList sl(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Filled by recordEscaped() and emptied in init(), so its entries belong to the test that is
// running.
QStringList g_escaped;
// Joins both parts into one entry, such as "AccentColorToggle_Toggled: " followed by the message.
// Tests can then match on the name of the handler and print the whole text when they fail.
void recordEscaped(const QString &what, const QString &message)
{
    g_escaped.append(what + QStringLiteral(": ") + message);
}

// Addresses in the order they were launched; init() empties the list.
QList<QUrl> g_launched;
// Takes the place of the desktop's way of opening addresses, so no browser starts during a test.
// It accepts whatever it is given, which means that a missing entry in g_launched comes from the
// page having refused the address.
bool recordLaunch(const QUrl &url)
{
    g_launched.append(url);
    return true;
}

// Reads the widget's own hidden flag instead of isVisible(), which is also false while a parent is
// hidden. That matters for nested panels: after ShowFeedsTab(1) in the articles view,
// DiscoverPanel counts as shown although the FeedsView around it is hidden.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}

// A null brush, or one that is not solid, gives a default-made colour, so a wrong brush ends in a
// failed comparison and not in a null access.
Platform::Color colorOf(const Platform::BrushPtr &brush)
{
    const auto solid = std::dynamic_pointer_cast<Platform::SolidColorBrush>(brush);
    return solid ? solid->color() : Platform::Color{};
}

// FromArgb takes alpha first, unlike QColor's constructor. SystemAccent, made from C0, 5A, 20 with
// full alpha, becomes FromArgb(255, 0xC0, 0x5A, 0x20).
Platform::Color fromQColor(const QColor &c)
{
    return Platform::ColorHelper::FromArgb(quint8(c.alpha()), quint8(c.red()), quint8(c.green()), quint8(c.blue()));
}

// Reads the string list behind the chooser, including the fixed "All" at entry 0. comboOptions
// leaves that entry out, so feed i there is text i + 1 here.
QStringList comboTexts(const MainPage &page)
{
    return page.comboItems->stringList();
}

// The date is fixed, so two articles made from the same arguments give the same reader page.
// Without a link argument the link is a null string, which gives a page without a base element.
Models::ArticlePtr makeArticle(const QString &title, const QString &feed, const QString &content,
                               const QString &summary, const QString &link = {})
{
    auto a = std::make_shared<Models::Article>();
    a->SetTitle(title);
    a->SetFeedTitle(feed);
    a->SetPublishedDate(QDateTime(QDate(2026, 6, 22), QTime(9, 30), Qt::UTC));
    a->SetContentHtml(content);
    a->SetSummary(summary);
    a->SetLink(link);
    return a;
}

// Runs script in the page's own world (page scripts are off) and gives its text.
QString evaluate(QWebEngineView *view, const QString &script)
{
    // The script's answer arrives later through the event loop, so the wait below keeps processing
    // events until the callback has set done. The answer is converted to text, which lets callers
    // compare it with a plain string.
    QString result;
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        result = v.toString();
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

// A brush that fails a cast to SolidColorBrush but can still be set as a button's background.
class OtherBrush : public Platform::Brush {};

} // namespace

// The tests run in one process and share its resources, palette and the page's static brushes.
// PageFixture sets the accent brush resource and the highlight colour again in its constructor, so
// a test may change them and need not put them back.
class TestMainPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row as well as before every plain test, so a failure or launch
    // recorded in one row cannot be counted in the next.
    void init()
    {
        g_escaped.clear();
        g_launched.clear();
        Platform::setEscapedFailureHook(&recordEscaped);
        Platform::Launcher::setOpenUrlFunction(&recordLaunch);
    }
    // Qt Test calls this even when a check has ended the test early, so the hooks do not outlive a
    // failed test.
    void cleanup()
    {
        Platform::setEscapedFailureHook(nullptr);
        Platform::Launcher::setOpenUrlFunction(nullptr);
    }

    // The feed is written and its route is served before the page is made, so a load that began
    // too early would show up as a request. create() does not show the page, which is what keeps
    // Loaded from coming.
    void constructionLoadsNothingAndStartsNothing()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("A"), QStringLiteral("/a")}});
        f.serveFeed(QStringLiteral("/a"), QStringLiteral("A"), {QStringLiteral("one")});
        MainPage *page = f.create();
        // Gives queued work a chance to run; checked at once, a load that was merely posted to the
        // event loop would go unnoticed.
        QTest::qWait(100);
        QVERIFY(page->comboItems->stringList().isEmpty());
        QVERIFY(page->comboOptions.isEmpty());
        QCOMPARE(page->articles->Count(), 0);
        QVERIFY(page->store->Feeds().isEmpty());
        QVERIFY(!page->timer.isActive());
        QVERIFY(!page->initialized);
        QCOMPARE(page->currentView, 0);
        QVERIFY(page->contentLoaded);
        QVERIFY(!page->currentArticle);
        QVERIFY(!shown(page->ReaderOverlay));
        QVERIFY(!page->ReaderWebView->engineView());
        QCOMPARE(f.server.requests().size(), 0);
        // The markup's element names are the objects' names.
        QCOMPARE(page->objectName(), QStringLiteral("PageRoot"));
        // These names are looked up as object names, and a missing one is printed by the check.
        // Renaming an element in the page means changing it here too.
        for (const char *name : {"ArticlesView", "FeedsView", "SettingsView", "ReaderOverlay", "ReaderWebView",
                                 "ReaderTitle", "NavFeed", "NavFeeds", "NavSettings", "AccentColorToggle",
                                 "RefreshIntervalCombo", "LiveTileToggle", "VersionText", "MyFeedsPanel",
                                 "DiscoverPanel", "ManualPanel", "FeedStatusText", "AddUrlBox", "AddUrlButton",
                                 "SearchRing", "SearchStatusText", "SearchResultsList", "SearchBox", "SearchButton",
                                 "MyFeedsList", "FeedsMineTab", "FeedsDiscoverTab", "FeedsManualTab", "LoadingRing",
                                 "StatusText", "ArticlesList", "FeedSourceCombo", "RefreshButton"})
            QVERIFY2(page->findChild<QWidget *>(QString::fromLatin1(name)), name);
        // Off (0), 15, 30 (the third), 60 and 120 minutes.
        QStringList tags;
        // The order matters to other tests, which select by index: entry 1 is 15 minutes, entry 3
        // is 60, and entry 2 is the default of 30.
        for (int i = 0; i < page->RefreshIntervalCombo->count(); ++i)
            tags.append(page->RefreshIntervalCombo->itemData(i, MainPage::TagRole).toString());
        QCOMPARE(tags, sl({"0", "15", "30", "60", "120"}));
    }

    void initialisationFillsTheControlsAndLoadsOnce()
    {
        PageFixture f;
        // Beta is stored before alpha on purpose: the chooser must sort them the other way round,
        // and the merged article list shows the stored order where two articles have the same
        // time.
        f.writeFeeds({{QStringLiteral("Beta"), QStringLiteral("/b")}, {QStringLiteral("alpha"), QStringLiteral("/a")}});
        f.serveFeed(QStringLiteral("/a"), QStringLiteral("alpha"), {QStringLiteral("a1")});
        f.serveFeed(QStringLiteral("/b"), QStringLiteral("Beta"), {QStringLiteral("b1"), QStringLiteral("b2")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        QCOMPARE(page->VersionText->text(), QStringLiteral("Tolvane 2.0 \u2014 build 22. Jun 2026"));
        // "Tolvane 2.0 " is 12 characters long, at indices 0 to 11, so the dash is at 12. Naming
        // its code point pins down the long dash, which is easily mistaken for a shorter one.
        QCOMPARE(page->VersionText->text().at(12), QChar(0x2014));
        // A plain comparison by character code would put "Beta" first, because capital B comes
        // before small a. The expected order therefore also shows that case is ignored.
        QCOMPARE(comboTexts(*page), sl({"All", "alpha", "Beta"}));
        QCOMPARE(page->FeedSourceCombo->currentIndex(), 0);
        QCOMPARE(page->MyFeedsList->rows().size(), 2);
        QVERIFY(shown(page->MyFeedsPanel));
        QVERIFY(!shown(page->DiscoverPanel));
        QVERIFY(!shown(page->ManualPanel));
        // Compares pointers, not colours: the button has to hold the shared accent brush itself,
        // so that a later change of that brush's colour reaches the button.
        QCOMPARE(page->FeedsMineTab->Background(), Platform::BrushPtr(f.accent));
        QVERIFY(page->AccentColorToggle->IsOn());
        QVERIFY(page->LiveTileToggle->IsOn());
        // With nothing stored, the switches come up on and the interval stands at entry 2, which
        // is 30 minutes.
        QCOMPARE(page->RefreshIntervalCombo->currentIndex(), 2);
        // One load of every feed, merged newest first.
        QCOMPARE(f.server.hitCount(QStringLiteral("/a")), 1);
        // One request per feed shows that filling the chooser during initialisation did not start
        // a second load through its selection handler.
        QCOMPARE(f.server.hitCount(QStringLiteral("/b")), 1);
        // rssOf() dates the first item of every feed 12:00 and the second 11:00. So b1 and a1 tie
        // and b2 comes last; in the tie, Beta's article comes first, as Beta does in feeds.json.
        QCOMPARE(f.articleTitles(), sl({"b1", "a1", "b2"}));
        // The controls were set before the page counted as initialised: their
        // handlers saved none of the defaults.
        QVERIFY(!f.settings().HasKey(QStringLiteral("useSystemAccent")));
        QVERIFY(!f.settings().HasKey(QStringLiteral("refreshIntervalMinutes")));
        QVERIFY(!f.settings().HasKey(QStringLiteral("liveTileEnabled")));
        QVERIFY(g_escaped.isEmpty());
    }

    void viewsAndTabsSwitchPanelsAndBrushes()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // The three brushes are kept as pointers before any switching, so the comparisons below
        // test for the same object and not just for an equal colour.
        const Platform::BrushPtr accent = f.accent;
        const Platform::BrushPtr nav = MainPage::NavInactiveBrush;
        const Platform::BrushPtr tab = MainPage::TabInactiveBrush;

        QTest::mouseClick(page->NavFeeds, Qt::LeftButton);
        QCOMPARE(page->currentView, 1);
        QVERIFY(!shown(page->ArticlesView));
        QVERIFY(shown(page->FeedsView));
        QVERIFY(!shown(page->SettingsView));
        QCOMPARE(page->NavFeeds->Background(), accent);
        QCOMPARE(page->NavFeed->Background(), nav);
        QCOMPARE(page->NavSettings->Background(), nav);
        QCOMPARE(colorOf(nav), Platform::ColorHelper::FromArgb(255, 0x11, 0x11, 0x11));
        // The feed chooser and the Refresh button belong to the articles view and are hidden in
        // the other two.
        QVERIFY(!shown(page->FeedSourceCombo));
        QVERIFY(!shown(page->RefreshButton));

        QTest::mouseClick(page->FeedsManualTab, Qt::LeftButton);
        QVERIFY(shown(page->ManualPanel));
        QVERIFY(!shown(page->MyFeedsPanel));
        QCOMPARE(page->FeedsManualTab->Background(), accent);
        QCOMPARE(page->FeedsMineTab->Background(), tab);
        QCOMPARE(page->FeedsDiscoverTab->Background(), tab);
        QCOMPARE(colorOf(tab), Platform::ColorHelper::FromArgb(255, 0x33, 0x33, 0x33));

        // The second pass clicks the view that is already open: choosing it again must leave it
        // shown and its button marked.
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(page->NavSettings, Qt::LeftButton);
            QCOMPARE(page->currentView, 2);
            QVERIFY(shown(page->SettingsView));
            QVERIFY(!shown(page->FeedsView));
            QCOMPARE(page->NavSettings->Background(), accent);
        }
        QTest::mouseClick(page->NavFeed, Qt::LeftButton);
        QCOMPARE(page->currentView, 0);
        QVERIFY(shown(page->ArticlesView));
        QVERIFY(shown(page->FeedSourceCombo));
        QVERIFY(shown(page->RefreshButton));

        // A tab switch while another view shows changes the tab only.
        page->ShowFeedsTab(1);
        QCOMPARE(page->currentView, 0);
        QVERIFY(!shown(page->FeedsView));
        QVERIFY(shown(page->DiscoverPanel));
        // The tab picked while the feeds view was hidden is the one that shows when the view
        // opens; opening it does not go back to the first tab.
        QTest::mouseClick(page->NavFeeds, Qt::LeftButton);
        QVERIFY(shown(page->DiscoverPanel));
        QCOMPARE(page->FeedsDiscoverTab->Background(), accent);
        // The inactive brushes are one object each, whatever the switching.
        QCOMPARE(MainPage::NavInactiveBrush.get(), nav.get());
        // The feeds view is open here, so both of these buttons are inactive and must share one
        // brush object.
        QCOMPARE(page->NavFeed->Background().get(), page->NavSettings->Background().get());
    }

    void headerKeepsItsHeightInEveryView()
    {
        // The chooser and Refresh go in the other views; the navigation below must not move.
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        QWidget *header = page->FeedSourceCombo->parentWidget();
        // activate() applies a pending layout at once, and processing events delivers the resizes
        // that follow from it. Without both, the measurements could still be those of the previous
        // view.
        const auto layoutNow = [page] {
            page->layout()->activate();
            QCoreApplication::processEvents();
        };
        layoutNow();
        const int height = header->height();
        // Mapped to the page, because the button's own y is relative to its parent and would not
        // change if the whole bar moved.
        const int navTop = page->NavFeed->mapTo(page, QPoint()).y();
        QVERIFY(height >= page->FeedSourceCombo->height());
        // Ends with view 0, so the way back to the articles view, where the chooser and Refresh
        // appear again, is measured as well.
        for (int view : {1, 2, 0}) {
            page->ShowMainView(view);
            layoutNow();
            QCOMPARE(shown(page->FeedSourceCombo), view == 0);
            QCOMPARE(header->height(), height);
            QCOMPARE(page->NavFeed->mapTo(page, QPoint()).y(), navTop);
        }
    }

    void intervalChoiceAtStart_data()
    {
        QTest::addColumn<int>("stored"); // -1: nothing stored
        QTest::addColumn<int>("index");
        // 64 bits wide because the largest row needs it: 100,000 minutes are 6,000,000,000 ms,
        // while an int ends at 2,147,483,647.
        QTest::addColumn<qint64>("timerMs"); // 0: stopped
        QTest::newRow("nothing stored") << -1 << 2 << qint64(30 * 60'000);
        QTest::newRow("off") << 0 << 0 << qint64(0);
        QTest::newRow("15") << 15 << 1 << qint64(15 * 60'000);
        QTest::newRow("120") << 120 << 4 << qint64(120 * 60'000);
        // The chooser and the timer part ways here: no entry has the tag 45, so the chooser falls
        // back to entry 2, but the timer still runs at the stored 45 minutes, 2,700,000 ms.
        QTest::newRow("45 is no choice") << 45 << 2 << qint64(45 * 60'000);
        // A negative value stops the timer as 0 does, but the chooser shows the default entry and
        // not "off", since no tag matches -5.
        QTest::newRow("negative") << -5 << 2 << qint64(0);
        // Longer than the timer can count (about 24.8 days): the longest wait it can.
        QTest::newRow("beyond the timer's range") << 100'000 << 2 << qint64(INT_MAX);
    }
    void intervalChoiceAtStart()
    {
        QFETCH(int, stored);
        QFETCH(int, index);
        QFETCH(qint64, timerMs);
        PageFixture f;
        f.writeFeeds({});
        // -1 stands for a missing key and is never stored. This keeps "nothing stored", which
        // gives 30 minutes, apart from a stored 0, which gives "off".
        if (stored != -1)
            f.settings().Insert(QStringLiteral("refreshIntervalMinutes"), qint32(stored));
        QVERIFY(f.start());
        QCOMPARE(f.page->RefreshIntervalCombo->currentIndex(), index);
        // An expected 0 means that the timer does not run at all; its interval is compared just
        // for the rows in which it runs.
        QCOMPARE(f.page->timer.isActive(), timerMs > 0);
        if (timerMs > 0)
            QCOMPARE(qint64(f.page->timer.interval()), timerMs);
        // Nothing was saved by the selection that initialisation made.
        QCOMPARE(f.settings().HasKey(QStringLiteral("refreshIntervalMinutes")), stored != -1);
    }

    void intervalChoiceBeforeAndAfterInitialisation()
    {
        PageFixture f;
        f.writeFeeds({});
        MainPage *page = f.create();
        // Before initialisation the choice only drives the timer.
        page->RefreshIntervalCombo->setCurrentIndex(3);
        // Entry 3 has the tag 60: 60 minutes of 60,000 ms are 3,600,000 ms.
        QCOMPARE(page->timer.interval(), 60 * 60 * 1000);
        QVERIFY(page->timer.isActive());
        // The page is not initialised yet, so the handler must not save. Otherwise a selection
        // made while the page is being set up would replace the user's stored choice.
        QVERIFY(!f.settings().HasKey(QStringLiteral("refreshIntervalMinutes")));

        QVERIFY(f.start());
        QCOMPARE(page->RefreshIntervalCombo->currentIndex(), 2); // the stored default overwrote it
        QCOMPARE(page->timer.interval(), 30 * 60 * 1000);

        page->RefreshIntervalCombo->setCurrentIndex(1);
        // Polled, so the test also holds if the timer is changed a little after the selection call
        // returns.
        QTRY_COMPARE(page->timer.interval(), 15 * 60 * 1000);
        QCOMPARE(f.settings().GetInt32(QStringLiteral("refreshIntervalMinutes")), 15);
        QVERIFY(page->timer.isActive());

        page->RefreshIntervalCombo->setCurrentIndex(0);
        // "Off" has to be saved as a real 0. If the key were missing, the next start would take
        // the default of 30 minutes and refresh again.
        QCOMPARE(f.settings().GetInt32(QStringLiteral("refreshIntervalMinutes")), 0);
        QTRY_VERIFY(!page->timer.isActive());
        QVERIFY2(g_escaped.isEmpty(), qPrintable(g_escaped.join(u'\n')));
    }

    void accentSwitch()
    {
        PageFixture f;
        f.writeFeeds({});
        MainPage *page = f.create();
        // Before initialisation the switch saves and applies nothing.
        page->AccentColorToggle->SetIsOn(true);
        QVERIFY(!f.settings().HasKey(QStringLiteral("useSystemAccent")));
        // The fixture's brush starts as (1, 2, 3), which is neither the system accent nor the
        // page's default colour, so either of them being applied too early would show.
        QCOMPARE(f.accent->color(), Platform::ColorHelper::FromArgb(255, 1, 2, 3));

        QVERIFY(f.start());
        // Nothing is stored, and the switch counts as on by default, so initialisation gives the
        // brush the palette's highlight colour.
        QCOMPARE(f.accent->color(), fromQColor(SystemAccent));

        // Opens the view that holds the switch, so that the click reaches a visible control. It
        // also makes NavSettings the selected button that is looked at below.
        QTest::mouseClick(page->NavSettings, Qt::LeftButton);
        QTest::mouseClick(page->AccentColorToggle, Qt::LeftButton);
        QVERIFY(!page->AccentColorToggle->IsOn());
        QCOMPARE(f.settings().GetBoolean(QStringLiteral("useSystemAccent")), false);
        QCOMPARE(f.accent->color(), MainPage::DefaultAccentColor);
        QCOMPARE(f.accent->color(), Platform::ColorHelper::FromArgb(255, 0, 0x78, 0xD7));
        // The selected navigation and tab buttons hold the brush, and paint its colour.
        QCOMPARE(page->NavSettings->Background(), Platform::BrushPtr(f.accent));
        QCOMPARE(page->FeedsMineTab->Background(), Platform::BrushPtr(f.accent));
        // Drawn afresh from the widget, so this shows what the button paints after the brush
        // changed colour in place, without a new brush having been set.
        const QImage pixels = page->NavSettings->grab().toImage();
        // The sample is taken 3 pixels below the top edge, where the background has to show.
        QCOMPARE(pixels.pixelColor(pixels.width() / 2, 3), QColor(0, 0x78, 0xD7));

        // On again: the desktop's accent at that moment.
        const QColor later(0x20, 0xA0, 0x60);
        // The highlight is changed while the switch is off, so the new colour can reach the brush
        // only by being read again when the switch goes on. The next PageFixture sets its own
        // highlight.
        QPalette pal = QApplication::palette();
        pal.setColor(QPalette::Highlight, later);
        QApplication::setPalette(pal);
        page->AccentColorToggle->SetIsOn(true);
        QCOMPARE(f.settings().GetBoolean(QStringLiteral("useSystemAccent")), true);
        QCOMPARE(f.accent->color(), fromQColor(later));
    }

    void accentSwitchWithABrushThatIsNotSolid()
    {
        PageFixture f;
        f.writeFeeds({});
        // Starting with the switch off makes the SetIsOn(true) below a real change, which runs the
        // handler, and leaves the fixture's brush at the default accent.
        f.settings().Insert(QStringLiteral("useSystemAccent"), false);
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        const auto other = std::make_shared<OtherBrush>();
        // Replaces the resource after initialisation, so the handler has to look the brush up
        // again; a pointer kept from the start would still lead to the fixture's brush.
        Platform::applicationResources().Insert(QStringLiteral("AppAccentBrush"), other);
        page->AccentColorToggle->SetIsOn(true);
        QCOMPARE(f.settings().GetBoolean(QStringLiteral("useSystemAccent")), true);
        QCOMPARE(f.accent->color(), MainPage::DefaultAccentColor); // the old brush is untouched
        QCOMPARE(page->NavFeed->Background(), Platform::BrushPtr(other)); // repainted anyway
    }

    void accentSwitchWhoseSettingCannotBeWritten()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        QTest::mouseClick(page->NavSettings, Qt::LeftButton);
        const Platform::Color before = f.accent->color();
        // A folder where the settings file belongs makes every write of it fail.
        const QString file = f.data.settingsFile();
        // The file has to go first, because a folder cannot be made where a file of that name
        // exists. That this succeeds also shows that the settings were stored at this path before.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        QTest::mouseClick(page->AccentColorToggle, Qt::LeftButton);
        // The failure is reported and the program goes on; the colour stays.
        QCOMPARE(g_escaped.size(), 1);
        QVERIFY2(g_escaped.first().startsWith(QStringLiteral("AccentColorToggle_Toggled: ")),
                 qPrintable(g_escaped.first()));
        // The unchanged colour fixes the order of steps in the handler: the setting is saved
        // first, and the brush is changed after that has worked. A failed save must not leave the
        // screen showing something that is lost at the next start.
        QCOMPARE(f.accent->color(), before);
        // rmdir removes empty folders only, so nothing may have been written into it in the
        // meantime. It also clears the path for the settings file.
        QVERIFY(QDir().rmdir(file));
    }

    void chooserOrderAndReselection()
    {
        PageFixture f;
        // The feeds are stored out of order, and two cases are hard by design: titles that differ
        // only in case, and a feed named "All" like the chooser's fixed first entry.
        f.writeFeeds({{QStringLiteral("gamma"), QStringLiteral("/g")},
                      {QStringLiteral("Alpha"), QStringLiteral("/A")},
                      {QStringLiteral("beta"), QStringLiteral("/b")},
                      {QStringLiteral("alpha"), QStringLiteral("/a")},
                      {QStringLiteral("All"), QStringLiteral("/all")}});
        for (const char *path : {"/g", "/A", "/b", "/a", "/all"}) {
            const QString p = QString::fromLatin1(path);
            f.serveFeed(p, p, {p + QStringLiteral(" item")});
        }
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        const QStringList texts = comboTexts(*page);
        // Five feeds plus the fixed entry "All".
        QCOMPARE(texts.size(), 6);
        QCOMPARE(texts.at(0), QStringLiteral("All"));
        // Case is ignored: the two alphas sit together, in either order.
        const QSet<QString> alphas{texts.at(2), texts.at(3)};
        QCOMPARE(alphas, (QSet<QString>{QStringLiteral("Alpha"), QStringLiteral("alpha")}));
        // The feed named "All" sorts before the two alphas, since l comes before p at the third
        // letter, and so stands right below the fixed entry of the same name.
        QCOMPARE(texts.at(1), QStringLiteral("All"));
        QCOMPARE(texts.mid(4), sl({"beta", "gamma"}));
        // comboOptions holds the feeds alone and must stay in step with the texts, one place
        // behind them, or a selection would load the wrong feed.
        for (int i = 0; i < page->comboOptions.size(); ++i)
            QCOMPARE(page->comboOptions.at(i)->Title(), texts.at(i + 1));

        const int hitsBefore = int(f.server.requests().size());
        QSignalSpy changes(page->FeedSourceCombo, &QComboBox::currentIndexChanged);
        // Rebuilding empties and refills the chooser, which moves its current index.
        // suppressComboEvents has to be set during this and cleared again afterwards; if it stayed
        // set, the user's next choice would be ignored.
        page->RebuildFeedCombo(QStringLiteral("alpha"));
        QVERIFY(changes.count() > 0); // the rebuild raised selection events...
        QVERIFY(!page->LoadingRing->IsActive()); // ...and none of them loaded
        QVERIFY(!page->suppressComboEvents);
        QCOMPARE(page->FeedSourceCombo->currentText(), QStringLiteral("alpha"));
        // Finding the earlier selection respects case although sorting does not: "Alpha" and
        // "alpha" each come back as themselves.
        page->RebuildFeedCombo(QStringLiteral("Alpha"));
        QCOMPARE(page->FeedSourceCombo->currentText(), QStringLiteral("Alpha"));
        // Null, empty and unknown titles fall back to entry 0. "All" goes there as well and not to
        // the feed of that name at entry 1.
        for (const QString &title : {QString(), QString(QLatin1String("")), QStringLiteral("gone"), QStringLiteral("All")}) {
            page->RebuildFeedCombo(title);
            QCOMPARE(page->FeedSourceCombo->currentIndex(), 0);
        }
        // Leaves time for a request that a rebuild might have started to arrive, so that the
        // unchanged count means something.
        QTest::qWait(50);
        QCOMPARE(int(f.server.requests().size()), hitsBefore);

        // A choice by the user loads that feed.
        page->FeedSourceCombo->setCurrentIndex(5);
        // Entry 5 is gamma, after All, All, the two alphas and beta. The ring is already turning
        // when the selection call returns.
        QVERIFY(page->LoadingRing->IsActive());
        QVERIFY(f.waitLoaded());
        QCOMPARE(f.articleTitles(), sl({"/g item"}));
        QCOMPARE(page->GetSelectedFeedTitle(), QStringLiteral("gamma"));
        // No selection counts as "All". The wait at the end lets a load that this change may have
        // started finish.
        page->FeedSourceCombo->setCurrentIndex(-1);
        QCOMPARE(page->GetSelectedFeedTitle(), QStringLiteral("All"));
        QVERIFY(f.waitLoaded());
    }

    void compareFeedTitles()
    {
        const auto feed = [](const QString &title) {
            auto f = std::make_shared<Models::FeedSource>();
            f->SetTitle(title);
            return f;
        };
        // The result 0 means equal but for case, so the comparison alone does not decide the order
        // of "abc" and "ABC".
        QCOMPARE(MainPage::CompareFeedTitles(feed(QStringLiteral("abc")), feed(QStringLiteral("ABC"))), 0);
        QVERIFY(MainPage::CompareFeedTitles(feed(QStringLiteral("apple")), feed(QStringLiteral("Banana"))) < 0);
        // A null title sorts before an empty one, although QString's == calls the two equal. The
        // comparison has to tell them apart itself, and it also has to accept a null title on
        // either side.
        QVERIFY(MainPage::CompareFeedTitles(feed(QString()), feed(QLatin1String(""))) < 0);
        QVERIFY(MainPage::CompareFeedTitles(feed(QStringLiteral("a")), feed(QString())) > 0);
        QCOMPARE(MainPage::CompareFeedTitles(feed(QString()), feed(QString())), 0);
    }

    void loadOutcomes_data()
    {
        // Names the world that the test builds: "none" has no feeds, "failing" has an empty feed
        // and one that answers 404, and "good" has one feed with two items.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("choose"); // chooser entry after start; -1: stay on All
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("status"); // empty: hidden; ends with "…": prefix
        QTest::newRow("no feeds") << QStringLiteral("none") << -1 << QStringList() << QStringLiteral("No feeds yet. Add one from the Feeds tab.");
        // Under "All", a failing feed is not reported by itself; with no articles from any feed,
        // the text is the same as for feeds that are just empty.
        QTest::newRow("all feeds fail or are empty") << QStringLiteral("failing") << -1 << QStringList() << QStringLiteral("No articles found.");
        QTest::newRow("one feed without entries") << QStringLiteral("failing") << 1 << QStringList() << QStringLiteral("No articles found.");
        // Chooser order is All, Empty, Gone, so entry 2 is the feed that answers 404. For a single
        // feed the reason follows on the second line.
        QTest::newRow("one feed that fails") << QStringLiteral("failing") << 2 << QStringList()
                                              << QStringLiteral("Could not load this feed.\nHTTP 404 Not Found");
        QTest::newRow("one feed") << QStringLiteral("good") << 1 << sl({"x1", "x2"}) << QStringLiteral("");
    }
    void loadOutcomes()
    {
        QFETCH(QString, setup);
        QFETCH(int, choose);
        QFETCH(QStringList, titles);
        QFETCH(QString, status);
        PageFixture f;
        if (setup == QLatin1String("none")) {
            f.writeFeeds({});
        } else if (setup == QLatin1String("failing")) {
            f.writeFeeds({{QStringLiteral("Empty"), QStringLiteral("/empty")}, {QStringLiteral("Gone"), QStringLiteral("/gone")}});
            f.serveFeed(QStringLiteral("/empty"), QStringLiteral("Empty"), {});
            f.server.route(QStringLiteral("/gone"), TestHttpServer::Response::status_(404, "Not Found"));
        } else {
            f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
            f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x1"), QStringLiteral("x2")});
        }
        // A tile from an earlier run, to see whether a load touches it.
        Platform::Files::replaceAtomically(f.tileFile(), "<tile>old</tile>");
        // Ends after the first load, which covers all feeds. Rows that choose an entry start a
        // second load, and the checks below then look at the result of that one.
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        if (choose >= 0) {
            page->FeedSourceCombo->setCurrentIndex(choose);
            QVERIFY(f.waitLoaded());
        }
        QCOMPARE(f.articleTitles(), titles);
        QVERIFY(!page->LoadingRing->IsActive());
        // The status text is visible exactly when the row expects some text; a load that brought
        // articles leaves it hidden.
        QCOMPARE(shown(page->StatusText), !status.isEmpty());
        if (!status.isEmpty())
            QCOMPARE(page->StatusText->text(), status);
        // The live tile is on: the first article goes there, an empty list clears it.
        if (titles.isEmpty())
            QVERIFY(!QFile::exists(f.tileFile()));
        else
            QVERIFY(f.tileXml().contains(titles.first().toUtf8()));
    }

    void liveTileOffLeavesTheTileAlone()
    {
        PageFixture f;
        // Stored before the page starts, because the first load would otherwise already replace
        // the tile.
        f.settings().Insert(QStringLiteral("liveTileEnabled"), false);
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x1")});
        Platform::Files::replaceAtomically(f.tileFile(), "<tile>old</tile>");
        QVERIFY(f.start());
        QCOMPARE(f.articleTitles(), sl({"x1"}));
        QCOMPARE(f.tileXml(), QByteArray("<tile>old</tile>"));
        // Now the feed has no items. With the live tile on, an empty list removes the tile file,
        // so this covers the second way in which a load could touch it.
        f.server.route(QStringLiteral("/x"), TestHttpServer::Response::ok(rssOf(QStringLiteral("X"), {})));
        f.page->RefreshButton_Click();
        QVERIFY(f.waitLoaded());
        QVERIFY(f.articleTitles().isEmpty());
        QCOMPARE(f.tileXml(), QByteArray("<tile>old</tile>"));
    }

    void aLoadWithArticlesHidesAnEarlierStatus()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.server.route(QStringLiteral("/x"), TestHttpServer::Response::status_(500, "Internal Server Error"));
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // The single feed is chosen because a failure is named only there; under "All" the status
        // would read "No articles found."
        page->FeedSourceCombo->setCurrentIndex(1);
        QVERIFY(f.waitLoaded());
        QVERIFY(shown(page->StatusText));
        QVERIFY(page->StatusText->text().startsWith(QStringLiteral("Could not load this feed.\n")));
        auto slow = TestHttpServer::Response::ok(rssOf(QStringLiteral("X"), {QStringLiteral("back")}));
        // The delay keeps the load running long enough for the two checks right after the click to
        // see its start and not its result.
        slow.delayMs = 200;
        f.server.route(QStringLiteral("/x"), slow);
        QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
        // The old message has to go when the load begins, not when it ends, or the error would
        // stand beside the turning ring.
        QVERIFY(!shown(page->StatusText)); // hidden from the start of the load
        QVERIFY(page->LoadingRing->IsActive());
        QVERIFY(f.waitLoaded());
        QVERIFY(!shown(page->StatusText));
        QCOMPARE(f.articleTitles(), sl({"back"}));
    }

    void overlappingLoadsEndWithTheLastToComplete()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("Slow"), QStringLiteral("/slow")}, {QStringLiteral("Fast"), QStringLiteral("/fast")}});
        f.serveFeed(QStringLiteral("/fast"), QStringLiteral("Fast"), {QStringLiteral("f1"), QStringLiteral("f2")});
        f.serveFeed(QStringLiteral("/slow"), QStringLiteral("Slow"), {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // Set after start(), so the first load is quick and only the one chosen next is held back
        // for 800 ms. The titles stay the same.
        f.serveFeed(QStringLiteral("/slow"), QStringLiteral("Slow"), {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}, 800);
        // Chooser order: All, Fast, Slow.
        page->FeedSourceCombo->setCurrentIndex(2); // slow load starts
        page->FeedSourceCombo->setCurrentIndex(1); // fast load starts and ends first
        QTRY_COMPARE(f.articleTitles(), sl({"f1", "f2"}));
        // Loads share one ring and are not counted, so it stands still here while the slow one is
        // under way. For that reason the next check polls the titles and does not use
        // waitLoaded().
        QVERIFY(!page->LoadingRing->IsActive()); // the first to end stops the ring
        // A later choice does not cancel an earlier load: the slow one still puts its articles in
        // the list, and its first article on the tile, when it ends.
        QTRY_COMPARE_WITH_TIMEOUT(f.articleTitles(), sl({"s1", "s2", "s3"}), 5000);
        QVERIFY(f.tileXml().contains("s1"));
    }

    void timerLoadsOnlyInTheArticlesViewWithTheReaderClosed()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x1")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // Counts requests on the server, so a load is noticed even if it brings the same articles
        // again.
        const auto hits = [&] { return f.server.hitCount(QStringLiteral("/x")); };
        QCOMPARE(hits(), 1);
        page->ShowMainView(1);
        // Calls the tick handler directly, so the test need not wait for the interval. Of the
        // three ticks, one falls in the feeds view, one in the settings and one in the articles
        // view with the reader open; none may load.
        page->RefreshTimer_Tick();
        page->ShowMainView(2);
        page->RefreshTimer_Tick();
        page->ShowMainView(0);
        page->OpenReader(page->articles->At(0));
        page->RefreshTimer_Tick();
        QTest::qWait(100);
        QCOMPARE(hits(), 1);
        page->ReaderBack_Click();
        // The real timer, made quick.
        page->timer.start(20);
        // Two requests in total: the one from the start and at least one from the timer, now that
        // the reader is closed.
        QTRY_VERIFY(hits() >= 2);
        // Stopped before the wait, since a tick every 20 ms would keep starting loads and the ring
        // might not come to rest.
        page->timer.stop();
        QVERIFY(f.waitLoaded());
    }

    void aNewListStartsAtItsTop()
    {
        // The list view kept its scroll position across a change of its items, so
        // another feed's list opened where the last one had been left.
        PageFixture f;
        f.writeFeeds({{QStringLiteral("Long"), QStringLiteral("/long")}, {QStringLiteral("Short"), QStringLiteral("/short")}});
        QStringList longTitles, shortTitles;
        // Both lists have to be taller than the view. If the second one fitted, its scroll bar
        // could only be at 0 and the check would prove nothing.
        for (int i = 0; i < 40; ++i)
            longTitles.append(QStringLiteral("long %1").arg(i));
        for (int i = 0; i < 12; ++i)
            shortTitles.append(QStringLiteral("short %1").arg(i));
        f.serveFeed(QStringLiteral("/long"), QStringLiteral("Long"), longTitles);
        f.serveFeed(QStringLiteral("/short"), QStringLiteral("Short"), shortTitles);
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        QScrollBar *bar = page->ArticlesList->verticalScrollBar();
        // Events are processed first so that the view has laid out its new rows; before that the
        // bar has no range to scroll. The check makes sure that the list really was moved from its
        // top.
        const auto scrollToEnd = [&] {
            QCoreApplication::processEvents();
            page->ArticlesList->scrollToBottom();
            QTRY_VERIFY(bar->value() > 0);
        };
        // Chooser: All, Long, Short.
        page->FeedSourceCombo->setCurrentIndex(1);
        QVERIFY(f.waitLoaded());
        scrollToEnd();
        page->FeedSourceCombo->setCurrentIndex(2);
        QVERIFY(f.waitLoaded());
        // Lets a late layout or scroll settle, so that a position put back after the load would be
        // seen.
        QTest::qWait(50);
        QVERIFY(bar->maximum() > 0); // the short list is still longer than the view
        QCOMPARE(bar->value(), 0);
        // Looks at the row that is actually drawn in the top corner, in addition to the value of
        // the scroll bar.
        QCOMPARE(page->ArticlesList->indexAt(QPoint(10, 10)).row(), 0);

        // Removing the feed shown gives the list of all feeds: it starts at its top too.
        scrollToEnd();
        QWidget *shortRow = nullptr;
        // Rows are recognised by the text of their first label, which shows the feed's title, and
        // not by position, as the order of the rows is not what is tested here.
        for (QWidget *row : page->MyFeedsList->rows()) {
            if (row->findChild<QLabel *>()->text() == QLatin1String("Short"))
                shortRow = row;
        }
        QVERIFY(shortRow);
        // The handler is given the button of the row and works out from it which feed to remove,
        // so it has to be the button inside the matching row.
        page->RemoveFeed_Click(shortRow->findChild<Button *>(QStringLiteral("removeFeedButton")));
        QTRY_COMPARE(page->FeedSourceCombo->currentIndex(), 0);
        QVERIFY(f.waitLoaded());
        QTest::qWait(50);
        // With Short removed, "All" consists of Long's 40 articles, in the order in which they
        // were served.
        QCOMPARE(f.articleTitles(), longTitles);
        QCOMPARE(bar->value(), 0);
    }

    void theLoadingRingCoversNoText_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("640x480") << QSize(640, 480);
        QTest::newRow("1000x720") << QSize(1000, 720);
    }

    void theLoadingRingCoversNoText()
    {
        QFETCH(QSize, size);
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("A title long enough to run under the middle of the card")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        page->resize(size);
        // The first load is over by now. This one takes 400 ms, so the ring is still turning while
        // the positions are measured.
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("again")}, 400);
        QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
        QVERIFY(page->LoadingRing->IsActive());
        // Applies the new window size right away; otherwise the rectangles could be those of the
        // size used at creation.
        page->layout()->activate();
        QCoreApplication::processEvents();
        // Brings widgets with different parents into the page's coordinates, the only way their
        // rectangles can be compared.
        const auto onPage = [page](const QWidget *w) { return QRect(w->mapTo(page, QPoint()), w->size()); };
        const QRect ring = onPage(page->LoadingRing);
        QVERIFY(page->LoadingRing->isVisible());
        QVERIFY(page->rect().contains(ring));
        const QRect card = page->ArticlesList->visualRect(page->articles->index(0));
        // An empty rectangle intersects nothing, so without this check the next one would pass
        // even if there were no card.
        QVERIFY(!card.isEmpty());
        // visualRect() counts from the list's viewport, so the card is moved by the viewport's
        // place on the page before it is compared with the ring.
        QVERIFY(!ring.intersects(card.translated(page->ArticlesList->viewport()->mapTo(page, QPoint()))));
        for (const QWidget *w : {static_cast<const QWidget *>(page->findChild<QLabel *>(QStringLiteral("appTitle"))),
                                 static_cast<const QWidget *>(page->FeedSourceCombo),
                                 static_cast<const QWidget *>(page->RefreshButton)})
            QVERIFY2(!ring.intersects(onPage(w)), qPrintable(w->objectName()));
        QVERIFY(f.waitLoaded());
    }

    void chooserListsOpenInsideTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("640x480") << QSize(640, 480);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void chooserListsOpenInsideTheWindow()
    {
        QFETCH(QSize, size);
        PageFixture f;
        const QString longTitle = QStringLiteral("A feed whose title goes on and on, far wider than any chooser could be");
        // No routes are served for these feeds. Only their titles matter, and start() waits for
        // the load to end, not for it to succeed.
        f.writeFeeds({{longTitle, QStringLiteral("/a")}, {longTitle + QStringLiteral(" too"), QStringLiteral("/b")}});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        page->resize(size);
        for (int view : {0, 2}) {
            page->ShowMainView(view);
            page->layout()->activate();
            QCoreApplication::processEvents();
            // The articles view has the feed chooser with its very wide titles; the settings view
            // has the interval chooser.
            QComboBox *combo = view == 0 ? page->FeedSourceCombo : page->RefreshIntervalCombo;
            combo->showPopup();
            // The popup is a window of its own with a position in screen coordinates. The page's
            // rectangle is therefore mapped to the screen below before the two are compared.
            QWidget *popup = combo->view()->window();
            QTRY_VERIFY(popup->isVisible());
            const QRect window(page->mapToGlobal(QPoint()), page->size());
            QVERIFY2(window.contains(popup->geometry()),
                     qPrintable(combo->objectName() + QStringLiteral(": %1,%2 %3x%4")
                                                          .arg(popup->x()).arg(popup->y())
                                                          .arg(popup->width()).arg(popup->height())));
            // Closed before the view changes, so that the popup of a chooser that is now hidden
            // does not stay open over the next one.
            combo->hidePopup();
        }
    }

    void aPageThatGoesWithWorkUnderWayTouchesNothing()
    {
        // Destroying the page's services resumes their waiting coroutines there and
        // then, while the page is half gone.
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x1")});
        // Points the feed search at the fixture's own server, so the search below can be delayed
        // and stays on this machine.
        QVERIFY(f.start(QStringLiteral("http://127.0.0.1:%1").arg(f.server.port())));
        MainPage *page = f.page.get();
        // Two seconds is far longer than the test runs, so the refresh, the search and the adding
        // of a feed are all still waiting for an answer when the page goes.
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x2")}, 2000);
        auto slowSearch = TestHttpServer::Response::ok("{\"results\":[]}", "application/json");
        slowSearch.delayMs = 2000;
        f.server.route(QStringLiteral("/v3/search/feeds"), slowSearch);
        page->RefreshButton_Click();
        page->SearchBox->setText(QStringLiteral("news"));
        page->SearchButton_Click();
        page->AddUrlBox->setText(f.feedUrl(QStringLiteral("/x")));
        page->AddUrlButton_Click();
        // Long enough for the requests to get under way, short enough that none of the delayed
        // answers has come.
        QTest::qWait(100);
        QVERIFY(page->LoadingRing->IsActive());
        QVERIFY(page->SearchRing->IsActive());
        // Resets the page directly. The fixture's destructor would first wait for the ring to
        // stop, which is just what must not happen here.
        f.page.reset();
        // Keeps the event loop running after the page is gone, so that a continuation that still
        // reaches for it gets the chance to fail here and not in a later test.
        QTest::qWait(300);
        QVERIFY2(g_escaped.isEmpty(), qPrintable(g_escaped.join(u'\n')));
    }

    void refreshKeys()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x1")});
        QVERIFY(f.start());
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        // The keys are sent to the list and not to the page, so this also shows that they work
        // while a child has the focus.
        f.page->ArticlesList->setFocus();
        QTest::keyClick(f.page->ArticlesList, Qt::Key_F5);
        QVERIFY(f.waitLoaded());
        QTest::keyClick(f.page->ArticlesList, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(f.waitLoaded());
        // One load from the start, one from F5 and one from Ctrl+R.
        QCOMPARE(f.server.hitCount(QStringLiteral("/x")), 3);
    }

    void readerPage_data()
    {
        QTest::addColumn<Models::ArticlePtr>("article");
        // In these texts %1 stands for the encoded feed name and date, which the test fills in
        // from the article itself.
        QTest::addColumn<QString>("expectedTail"); // after the head literal
        const QString date = QStringLiteral("22.06.2026 ");
        // Content goes into the page as markup, with its attributes unchanged, and takes the place
        // of the summary, whose text "unused" must not appear.
        QTest::newRow("content used as received")
            << makeArticle(QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("<p onclick=x>Body <b>bold</b></p>"), QStringLiteral("unused"))
            << QStringLiteral("T</h1><div class='meta'>%1</div><p onclick=x>Body <b>bold</b></p></div></body></html>");
        QTest::newRow("no content, no summary")
            << makeArticle(QStringLiteral("T"), QStringLiteral("F"), QString(), QString())
            << QStringLiteral("T</h1><div class='meta'>%1</div><p></p></div></body></html>");
        // The content is empty but not null, and it still gives way to the summary. The summary is
        // plain text, so its <, & and quotes have to be encoded.
        QTest::newRow("summary encoded")
            << makeArticle(QStringLiteral("T"), QStringLiteral("F"), QLatin1String(""), QStringLiteral("a < b & \"c\""))
            << QStringLiteral("T</h1><div class='meta'>%1</div><p>") + Platform::Html::HtmlEncode(QStringLiteral("a < b & \"c\""))
                   + QStringLiteral("</p></div></body></html>");
        // Title and feed name come from the feed and are text, never markup: encoded, a script
        // element in a title is shown as written.
        QTest::newRow("markup in title and feed name")
            << makeArticle(QStringLiteral("<script>x</script>"), QStringLiteral("A&B"), QStringLiteral("c"), QString())
            << Platform::Html::HtmlEncode(QStringLiteral("<script>x</script>")) + QStringLiteral("</h1><div class='meta'>%1</div>c</div></body></html>");
        // With a null feed name, the line below the heading still has to match what FeedAndDate()
        // gives for such an article.
        QTest::newRow("no feed name")
            << makeArticle(QStringLiteral("T"), QString(), QStringLiteral("c"), QString())
            << QStringLiteral("T</h1><div class='meta'>%1</div>c</div></body></html>");
        Q_UNUSED(date);
    }
    void readerPage()
    {
        QFETCH(Models::ArticlePtr, article);
        QFETCH(QString, expectedTail);
        const QString html = MainPage::BuildReaderHtml(*article);
        // The fixed part of the page, up to and including the opening h1 tag, is 607 characters
        // long for an article without a link. Changing the page's head or its styles changes this
        // length, and the number is used twice here.
        const QString head = html.left(607);
        QVERIFY(head.startsWith(QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8' />")));
        QVERIFY(head.endsWith(QStringLiteral("<body><div class='wrap'><h1>")));
        QVERIFY(head.contains(QStringLiteral("img{max-width:100%;height:auto;border-radius:6px;}")));
        QCOMPARE(html.mid(607), expectedTail.arg(Platform::Html::HtmlEncode(article->FeedAndDate())));
    }

    void readerPageTakesTheArticleAddressAsItsBase_data()
    {
        QTest::addColumn<QString>("link");
        // The element is expected whole, so the quotes around the address and the closing of the
        // tag are compared too.
        QTest::addColumn<QString>("base"); // empty: no base element
        QTest::newRow("web address")
            << QStringLiteral("https://news.example/2026/06/story.html?id=7#top")
            << QStringLiteral("<base href='https://news.example/2026/06/story.html?id=7#top' />");
        // Two steps protect the attribute. The address is first written in URL form, which turns
        // the double quote and the angle brackets into %22, %3C and %3E; HTML encoding then deals
        // with the ' and & that remain. An unencoded ' would end the single-quoted attribute.
        QTest::newRow("quotes and markup stay inside the attribute")
            << QStringLiteral("http://news.example/a'b\"c<d>e&f")
            << QStringLiteral("<base href='")
                   + Platform::Html::HtmlEncode(QStringLiteral("http://news.example/a'b%22c%3Cd%3Ee&f"))
                   + QStringLiteral("' />");
        // This and the next three rows give no base element: it takes an absolute http or https
        // address, and relative links, other schemes and a missing link do not qualify.
        QTest::newRow("relative") << QStringLiteral("/2026/story.html") << QString();
        QTest::newRow("local file") << QStringLiteral("file:///etc/hostname") << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("none") << QString() << QString();
    }
    void readerPageTakesTheArticleAddressAsItsBase()
    {
        QFETCH(QString, link);
        QFETCH(QString, base);
        const QString html = MainPage::BuildReaderHtml(
            *makeArticle(QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("<img src='p.png'>"), QString(), link));
        // The same article without a link serves as the reference for what the page looks like
        // when no base is written.
        const QString withoutBase = MainPage::BuildReaderHtml(
            *makeArticle(QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("<img src='p.png'>"), QString()));
        if (base.isEmpty()) {
            QCOMPARE(html, withoutBase);
        } else {
            // In the head, and nothing else changed.
            QVERIFY(html.contains(base + QStringLiteral("</head>")));
            // Taking the element out again must give exactly the reference page, which shows that
            // the link affects nothing else.
            QCOMPARE(QString(html).remove(base), withoutBase);
        }
    }

    void readerLoadsRelativePicturesFromTheArticlesSiteAndStaysOnItsPage()
    {
        PageFixture f;
        f.writeFeeds({});
        const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
        f.server.route(QStringLiteral("/2026/pics/one.gif"), TestHttpServer::Response::ok(gif, "image/gif"));
        f.server.route(QStringLiteral("/moved"), TestHttpServer::Response::ok("<p>elsewhere</p>", "text/html"));
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // No route exists for this address. It is only the base from which the page's relative
        // addresses are worked out.
        const QString link = f.server.url(QStringLiteral("/2026/story.html")).toString();
        // The content holds three ways of leaving the page: a refresh after one second, a link and
        // a form. It also holds a picture, which must still load.
        page->OpenReader(makeArticle(
            QStringLiteral("Story"), QStringLiteral("F"),
            QStringLiteral("<meta http-equiv='refresh' content='1; url=/moved'>"
                           "<img id='img' src='pics/one.gif'><a id='a' href='../about.html'>about</a>"
                           "<form id='form' action='/moved'><input name='q'></form>"),
            QString(), link));
        QWebEngineView *engine = page->ReaderWebView->engineView();
        QVERIFY(engine);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(engine, QStringLiteral("document.readyState")), QStringLiteral("complete"),
                                  10'000);
        // Taken once the document is complete, as the address that the reader must still have at
        // the end.
        const QUrl readerPage = engine->url();
        QCOMPARE(readerPage.scheme(), Platform::WebView::urlScheme());
        // The picture came from the article's site, at the address relative to the article.
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(engine, QStringLiteral("String(document.getElementById('img').naturalWidth)")),
                                  QStringLiteral("1"), 10'000);
        // "pics/one.gif" against /2026/story.html gives /2026/pics/one.gif. Against the reader's
        // own address, the request would not have reached this server.
        QCOMPARE(f.server.hitCount(QStringLiteral("/2026/pics/one.gif")), 1);

        // A relative link goes to the browser at its full address; the reader stays.
        evaluate(engine, QStringLiteral("document.getElementById('a').click(); 'x'"));
        QTRY_COMPARE_WITH_TIMEOUT(g_launched.size(), 1, 10'000);
        // "../about.html" goes up from /2026/ and gives /about.html. The browser needs this full
        // address, since it knows nothing of the article the link stood in.
        QCOMPARE(g_launched.first(), f.server.url(QStringLiteral("/about.html")));
        // Neither the refresh nor the form take the reader to the site.
        evaluate(engine, QStringLiteral("document.getElementById('form').submit(); 'x'"));
        // Longer than the one second after which the refresh in the content would go off, so both
        // it and the form have had their chance.
        QTest::qWait(1500);
        QCOMPARE(engine->url(), readerPage);
        QCOMPARE(f.server.hitCount(QStringLiteral("/moved")), 0);
        QCOMPARE(f.server.hitCount(QStringLiteral("/about.html")), 0);
        // An unchanged address alone could hide a replaced document, so the heading is read again
        // as well.
        QCOMPARE(evaluate(engine, QStringLiteral("document.querySelector('h1').textContent")), QStringLiteral("Story"));
        // Still locked down.
        QWebEngineSettings *s = engine->page()->settings();
        QVERIFY(!s->testAttribute(QWebEngineSettings::JavascriptEnabled));
        QVERIFY(!s->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    }

    void readerOpensInTheWebViewAndCloses()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("Tom & <Jerry>")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // The web engine view is not made until an article is opened, so a start without reading
        // does not pay for it.
        QVERIFY(!page->ReaderWebView->engineView());
        const QRect first = page->ArticlesList->visualRect(page->articles->index(0));
        // Clicks on the viewport, because that is what visualRect() counts from.
        QTest::mouseClick(page->ArticlesList->viewport(), Qt::LeftButton, {}, first.center());
        QVERIFY(shown(page->ReaderOverlay));
        // The reader has to hold the very article object from the list, not a copy of it.
        QCOMPARE(page->currentArticle, page->articles->At(0));
        QCOMPARE(page->ReaderTitle->text(), QStringLiteral("Tom & <Jerry>")); // plain text
        QCOMPARE(page->currentView, 0);
        QWebEngineView *engine = page->ReaderWebView->engineView();
        QVERIFY(engine); // made on the first open
        QTRY_VERIFY_WITH_TIMEOUT(engine->url().scheme() == Platform::WebView::urlScheme(), 10'000);
        // The script gives an empty text while there is no heading yet, so polling can go on
        // during loading. The result shows that the markup characters in the title were encoded
        // once and came out as written.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(engine, QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")),
            QStringLiteral("Tom & <Jerry>"), 10'000);

        // The back button of the reader.
        QTest::mouseClick(page->readerBackButton(), Qt::LeftButton);
        // Closing does three things: it hides the overlay, replaces the article's page by the
        // blank one so that nothing of it goes on running, and lets go of the article.
        QVERIFY(!shown(page->ReaderOverlay));
        QCOMPARE(page->ReaderWebView->currentHtml(), MainPage::BlankPage);
        QVERIFY(!page->currentArticle);
        // Closing a closed reader shows the blank page again.
        page->ReaderBack_Click();
        QCOMPARE(page->ReaderWebView->currentHtml(), MainPage::BlankPage);
        QVERIFY(!page->currentArticle);
    }

    void readerShowsALargeArticleThenASmallOne()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // About 3 MB of markup and non-ASCII text, well past what a data: address holds.
        const QString paragraph = QStringLiteral("<p class='x'>Grüße aus Köln – „ein Absatz“ mit <b>Markup</b> "
                                                 "und <a href='https://example.com/a?b=c&amp;d=e'>Link</a>.</p>");
        // Measured in UTF-8 bytes, as letters like ü take more than one. The division rounds down,
        // and the added 1 brings the total above 3,000,000.
        const int paragraphs = 3'000'000 / int(paragraph.toUtf8().size()) + 1;
        const QString content = paragraph.repeated(paragraphs) + QStringLiteral("<p id='end'>Ende</p>");
        QVERIFY(content.toUtf8().size() > 3'000'000);
        const QString title = QStringLiteral("Große Geschichte & <mehr>");
        page->OpenReader(makeArticle(title, QStringLiteral("F"), content, QString()));
        QWebEngineView *engine = page->ReaderWebView->engineView();
        QVERIFY(engine);
        const QString heading = QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''");
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(engine, heading), title, 20'000);
        // All of it arrives, up to the last paragraph (the heading shows while the rest still streams in).
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(engine, QStringLiteral("document.readyState")), QStringLiteral("complete"),
                                  20'000);
        // Counts the paragraphs in the finished document, which would reveal a gap in the middle
        // that the heading and the last paragraph could not.
        QCOMPARE(evaluate(engine, QStringLiteral("String(document.querySelectorAll('p.x').length)")),
                 QString::number(paragraphs));
        QCOMPARE(evaluate(engine, QStringLiteral("document.getElementById('end').textContent")), QStringLiteral("Ende"));

        // The next article replaces it.
        const QUrl large = engine->url();
        // Opened without closing the reader first, so the small article has to displace the large
        // one in the same engine view.
        page->OpenReader(makeArticle(QStringLiteral("Klein"), QStringLiteral("F"), QStringLiteral("<p>kurz</p>"), QString()));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(engine, heading), QStringLiteral("Klein"), 10'000);
        // Another article means another address; with the same one, the engine could take the
        // second page for the first.
        QVERIFY(engine->url() != large);
        // The content has a single paragraph, so a larger number would mean that parts of the
        // first article were left over.
        QCOMPARE(evaluate(engine, QStringLiteral("String(document.querySelectorAll('p').length)")), QStringLiteral("1"));
    }

    void backRequests()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        auto *back = Platform::SystemNavigationManager::GetForCurrentView();
        const auto article = makeArticle(QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("c"), QString());

        // Starts in the settings view, to tell closing the reader apart from going back to the
        // articles view.
        page->ShowMainView(2);
        page->OpenReader(article);
        // One request takes one step, with the reader first. The answer tells whether the page
        // used the request; the second goes back to the articles view, and the third is left to
        // the system.
        QVERIFY(back->RequestBack());
        QVERIFY(!shown(page->ReaderOverlay));
        QVERIFY(!page->currentArticle);
        QCOMPARE(page->currentView, 2); // the view under the reader stays
        QVERIFY(back->RequestBack());
        QCOMPARE(page->currentView, 0);
        QVERIFY(shown(page->ArticlesView));
        QVERIFY(!back->RequestBack()); // articles view, reader closed: the system's

        // The keyboard's Escape is a back request too.
        QVERIFY(QTest::qWaitForWindowExposed(page));
        page->ShowMainView(1);
        // The search box has the focus, so the key has to get past a text field before it counts
        // as a back request.
        page->SearchBox->setFocus();
        QTest::keyClick(page->SearchBox, Qt::Key_Escape);
        QCOMPARE(page->currentView, 0);
    }

    void closingTheReaderFocusesTheArticleList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier);
        // Key 0 is no key: the test then clicks the reader's back button instead.
        QTest::newRow("back button") << 0 << Qt::KeyboardModifiers();
    }
    void closingTheReaderFocusesTheArticleList()
    {
        // Not the feed chooser, where the next arrow key would change the feed.
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        PageFixture f;
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("x1"), QStringLiteral("x2")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // Keyboard focus exists only in an active window; before that, focusWidget() would not
        // name the control that is expected.
        QApplication::setActiveWindow(page);
        QVERIFY(QTest::qWaitForWindowActive(page));
        page->ArticlesList->setFocus();
        // Row 1 and not 0, so that a list whose selection was reset to the top would be noticed
        // after closing.
        page->ArticlesList->setCurrentIndex(page->articles->index(1));
        QTest::keyClick(page->ArticlesList, Qt::Key_Return);
        QVERIFY(shown(page->ReaderOverlay));
        // Opening the reader has to move the focus into it. If it stayed in the list, the arrow
        // keys would go on moving through the articles underneath.
        QVERIFY(page->ReaderOverlay->isAncestorOf(QApplication::focusWidget()));
        if (key)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        else
            QTest::mouseClick(page->readerBackButton(), Qt::LeftButton);
        QVERIFY(!shown(page->ReaderOverlay));
        // Compares with the list itself, so the focus returns to where the user was reading and
        // the arrow keys work there at once.
        QCOMPARE(QApplication::focusWidget(), page->ArticlesList);
        QCOMPARE(page->ArticlesList->currentIndex().row(), 1);
        QCOMPARE(page->FeedSourceCombo->currentIndex(), 0);
    }

    void openInBrowser_data()
    {
        QTest::addColumn<bool>("hasArticle");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("launched");
        // Only absolute http and https addresses are handed on. The rows below cover those that
        // are not: an empty, a relative and a malformed link, and schemes that would open a file,
        // a script or another program.
        QTest::newRow("https") << true << QStringLiteral("https://example.com/story?id=1") << true;
        QTest::newRow("http") << true << QStringLiteral("http://example.com/") << true;
        // The button is clicked without an article having been opened, so the handler has to cope
        // with there being no current article.
        QTest::newRow("no article") << false << QStringLiteral("") << false;
        QTest::newRow("empty link") << true << QStringLiteral("") << false;
        QTest::newRow("relative") << true << QStringLiteral("/story/1") << false;
        QTest::newRow("malformed") << true << QStringLiteral("http://exa mple.com:port/") << false;
        QTest::newRow("local file") << true << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("script") << true << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("other program") << true << QStringLiteral("ms-settings:privacy") << false;
    }
    void openInBrowser()
    {
        QFETCH(bool, hasArticle);
        QFETCH(QString, link);
        QFETCH(bool, launched);
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        if (hasArticle)
            page->OpenReader(makeArticle(QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("c"), QString(), link));
        QTest::mouseClick(page->openInBrowserButton(), Qt::LeftButton);
        // Leaves a moment for a launch that happens through the event loop, so a count of 0 is not
        // just read too early.
        QTest::qWait(20);
        QCOMPARE(g_launched.size(), launched ? 1 : 0);
        if (launched)
            QCOMPARE(g_launched.first(), QUrl(link));
        QCOMPARE(shown(page->ReaderOverlay), hasArticle); // the reader stays open
        // A link that is not opened is an ordinary outcome and must not be reported as a failure.
        QVERIFY(g_escaped.isEmpty());
    }
};

// Widgets, the palette and the web view need a full QApplication, which this main creates.
QTEST_MAIN(TestMainPage)
#include "tst_mainpage.moc"
