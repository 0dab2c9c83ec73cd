// The page's feed actions: search and follow, add by address, remove, and the
// live-tile switch.
#include "PageFixture.h"

#include "platform/Storage.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/background/CommandRunner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ItemsControl.h"
#include "platform/ui/ToggleSwitch.h"
#include "platform/ui/WebView.h"
#include "tile/TileService.h"
#include "ui/ArticleListModel.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QStringListModel>
#include <QUrlQuery>

using namespace Tolvane;
using namespace Tolvane::Testing;
using Platform::Button;

namespace {

// Collects failures that leave the page's handlers, as "what: message". It is global because the
// hook is a plain function and has no test object to write to. Tests expect it empty, or holding
// exactly one entry where an escaping failure is part of the behaviour checked.
QStringList g_escaped;
void recordEscaped(const QString &what, const QString &message)
{
    g_escaped.append(what + QStringLiteral(": ") + message);
}

QStringList sl(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// isHidden() rather than isVisible(): it tells whether the widget itself was hidden. A label on a
// view or tab that is not in front still counts as shown, so tests need not bring its view up
// first.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}

// The page colours its status messages through the label's palette, so reading the WindowText role
// gives the colour the user sees.
QColor statusColor(const MainPage &page)
{
    return page.FeedStatusText->palette().color(QPalette::WindowText);
}
// Compared exactly with the palette colours the page sets. If the page's colours change, these two
// have to change with them.
const QColor Success(0x4C, 0xD9, 0x64);
const QColor Failure(0xFF, 0x6B, 0x6B);

// Every command the background-task stand-in issues succeeds, and is recorded.
class RecordingRunner : public Platform::CommandRunner {
public:
    // The arguments are taken by value so that the coroutine frame owns them. The body never
    // awaits anything, so the command is recorded and finished in one go.
    QCoro::Task<Platform::CommandResult> run(QString program, QStringList arguments) override
    {
        commands.append(program + u' ' + arguments.join(u' '));
        Platform::CommandResult result;
        result.started = true;
        result.exitCode = 0;
        co_return result;
    }
    // One line per command, program and arguments joined by spaces. liveTileSwitch looks at it to
    // show that nothing was issued before the page was initialised.
    QStringList commands;
};

QByteArray hitJson(const QString &feedUrl, const QString &title, const QString &website = {})
{
    QByteArray json = "{\"feedId\":\"feed/" + feedUrl.toUtf8() + "\"";
    if (!title.isNull())
        json += ",\"title\":\"" + title.toUtf8() + "\"";
    json += ",\"website\":\"" + website.toUtf8() + "\",\"description\":\"About " + title.toUtf8()
            + "\",\"subscribers\":1200}";
    return json;
}

// Joins the hits with a comma before each one but the first. An empty list gives {"results":[]},
// the answer of a search that found nothing.
QByteArray resultsJson(const QList<QByteArray> &hits)
{
    QByteArray json = "{\"results\":[";
    for (int i = 0; i < hits.size(); ++i)
        json += (i ? "," : "") + hits.at(i);
    return json + "]}";
}

// The follow button of the search hit in that row.
Button *followButton(const MainPage &page, int row)
{
    // Found by object name inside the row widget. The row must exist, since at() does not check
    // for the caller. Tests call this afresh after each step instead of keeping the pointer,
    // because a refreshed list may have new row widgets.
    return page.SearchResultsList->rows().at(row)->findChild<Button *>(QStringLiteral("followButton"));
}
Button *removeButton(const MainPage &page, int row)
{
    return page.MyFeedsList->rows().at(row)->findChild<Button *>(QStringLiteral("removeFeedButton"));
}

// A folder where the feed list's temporary file must go makes every save fail.
void breakSaving(PageFixture &f)
{
    // Once a directory has that name, the temporary file cannot be opened for writing. Tests call
    // this after the page has started, so the saved feeds load normally and only later saves fail.
    QDir().mkpath(f.data.localFolder() + QStringLiteral("/feeds.json.tmp"));
}

// The page's controls that cannot be reached: outside the window or outside
// their scroll area once scrolled to, or buttons squeezed below their text.
QStringList unreachableControls(MainPage *page)
{
    // Positions and sizes mean nothing until the layouts have run, for example after a resize or a
    // change of view. Activating the layout and handling the posted events brings the geometry up
    // to date before it is measured.
    page->layout()->activate();
    QCoreApplication::processEvents();
    QStringList faults;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QComboBox *>(w) && !qobject_cast<QLineEdit *>(w))
            continue;
        // Parts of a box or chooser (a line edit's clear button) go with it.
        if (qobject_cast<QLineEdit *>(w->parentWidget()) || qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        // Visibility is asked relative to the page, so controls on views and tabs not in front are
        // left out, whether or not the window itself is on screen. The caller has to switch views
        // and call again to cover them.
        if (!w->isVisibleTo(page))
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(w);
        // Buttons in list rows share an object name, so the text is added to tell in the failure
        // message which kind of control is meant.
        const QString name = w->objectName() + (button ? u' ' + button->text() : QString());
        // Climbs from the control to its nearest scroll area and stops there. A control without
        // one falls through to the window check below.
        for (QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                // Scrolls just far enough, with no margin, as a user would at best. It can move
                // the horizontal bar as well as the vertical one, which is why the horizontal
                // value is looked at afterwards. The areas are left scrolled when the function
                // returns.
                area->ensureWidgetVisible(w, 0, 0);
                // The whole control must fit in the viewport, not just a part of it. A row wider
                // than the viewport pushes its button out and fails here.
                if (!area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size())))
                    faults.append(name + QStringLiteral(": outside its scroll area"));
                // Without a horizontal scroll bar nobody scrolls sideways to it.
                if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && area->horizontalScrollBar()->value() != 0)
                    faults.append(name + QStringLiteral(": only reached by scrolling sideways"));
                break;
            }
        }
        // Measured after the scrolling above, so a control far down a list is judged by where it
        // ends up and not by where it was.
        if (!page->rect().contains(QRect(w->mapTo(page, QPoint()), w->size())))
            faults.append(name + QStringLiteral(": outside the window"));
        // A button can lie fully inside the window and still be squeezed so that its text is cut
        // off. Its own size hint is the measure for that.
        if (button && button->width() < button->sizeHint().width())
            faults.append(name + QStringLiteral(": narrower than it asks"));
    }
    return faults;
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it. A slot
// ending in _data fills the table for the test of the same name, which then runs once per row.
// Each test builds its own PageFixture, so feeds, settings and server routes do not carry over
// between tests. The usual order is to write the feeds, set the routes, start the page and only
// then act on it.
class TestMainPageFeeds : public QObject {
    Q_OBJECT
private:
    // The base address the page is given for its search service. The page adds the search path
    // itself, and that is the path routed below.
    QString searchBase(const PageFixture &f) const { return QStringLiteral("http://127.0.0.1:%1").arg(f.server.port()); }
    const QString searchPath = QStringLiteral("/v3/search/feeds");

    // A page whose search service answers with these hits (delay for queries containing "slow").
    bool startWithSearch(PageFixture &f, const QList<QByteArray> &hits, const QList<QByteArray> &slowHits = {})
    {
        // The handler lives on in the server after this function returns, so it copies the hit
        // lists. The word in the query picks the answer: "slow" gets slowHits after 600 ms, "wait"
        // gets the normal hits after 300 ms, and anything else gets the normal hits without delay.
        // The route has to be in place before the page starts.
        f.server.route(searchPath, [hits, slowHits](const TestHttpServer::Request &request) {
            const QString query = QUrlQuery(request.query).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
            auto response = TestHttpServer::Response::ok(resultsJson(query.contains(QLatin1String("slow")) ? slowHits : hits),
                                                         "application/json");
            if (query.contains(QLatin1String("slow")))
                response.delayMs = 600;
            if (query.contains(QLatin1String("wait")))
                response.delayMs = 300;
            return response;
        });
        return f.start(searchBase(f));
    }

    // Counts requests that reached the server, not searches the page has finished. Tests use it to
    // show that a key or a blank text sent nothing.
    int searches(const PageFixture &f) const { return f.server.hitCount(searchPath); }

private Q_SLOTS:
    void init()
    {
        // Cleared before the hook is set, so an entry left by one test is not counted in the next.
        g_escaped.clear();
        Platform::setEscapedFailureHook(&recordEscaped);
    }
    // Runs after failed tests too, so the hook does not stay set once a test is over.
    void cleanup() { Platform::setEscapedFailureHook(nullptr); }

    // A real search comes first, so that there is one row to lose. The blank ones must neither
    // reach the server nor clear that row.
    void blankSearchChangesNothing()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(startWithSearch(f, {hitJson(QStringLiteral("https://a.example/rss"), QStringLiteral("A"))}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("news"));
        page->SearchButton_Click();
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 1);
        // Three blank texts, each tried with the button and with Return, make six attempts. The
        // server's count must stay at the one real search.
        for (const char *blank : {"", "   ", "\t\n"}) {
            page->SearchBox->setText(QString::fromLatin1(blank));
            QTest::mouseClick(page->SearchButton, Qt::LeftButton);
            QTest::keyClick(page->SearchBox, Qt::Key_Return);
        }
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
        // request sent by mistake time to arrive and be counted.
        QTest::qWait(50);
        QCOMPARE(searches(f), 1);
        QCOMPARE(page->SearchResultsList->rows().size(), 1);
        QVERIFY(page->SearchButton->isEnabled());
    }

    void enterSearchesOtherKeysDoNot()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(startWithSearch(f, {}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("news"));
        // Space is typed into the text and Tab moves the focus on. Neither may start a search,
        // even though the box holds a text worth searching for.
        QTest::keyClick(page->SearchBox, Qt::Key_Space);
        QTest::keyClick(page->SearchBox, Qt::Key_Tab);
        QTest::qWait(50);
        QCOMPARE(searches(f), 0);
        QTest::keyClick(page->SearchBox, Qt::Key_Return);
        QTRY_COMPARE(searches(f), 1);
        // Return and Enter on the number pad are different key codes in Qt, so each is tried on
        // its own.
        QTest::keyClick(page->SearchBox, Qt::Key_Enter);
        QTRY_COMPARE(searches(f), 2);
        QTRY_VERIFY(page->SearchButton->isEnabled());
    }

    void hitsAlreadyFollowedShowAsFollowed()
    {
        PageFixture f;
        // The saved address differs from the first hit's in the case of its scheme, host and path.
        // The hit must still be recognised as followed, so the comparison has to ignore case
        // throughout.
        f.writeFeeds({{QStringLiteral("A"), QString(), QStringLiteral("HTTPS://A.EXAMPLE/Rss")}});
        QVERIFY(startWithSearch(f, {hitJson(QStringLiteral("https://a.example/rss"), QStringLiteral("A")),
                                    hitJson(QStringLiteral("https://b.example/rss"), QStringLiteral("B"))}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("example"));
        page->SearchButton_Click();
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 2);
        // The row's model object travels in the button's "Tag" property. The value is typed, so
        // reading it as another type would give a null pointer.
        const auto a = followButton(*page, 0)->property("Tag").value<Models::FeedSearchResultPtr>();
        QVERIFY(a->IsSubscribed());
        QCOMPARE(followButton(*page, 0)->text(), QStringLiteral("\u2713"));
        QVERIFY(!followButton(*page, 0)->isEnabled());
        QCOMPARE(followButton(*page, 1)->text(), QStringLiteral("+"));
        QVERIFY(followButton(*page, 1)->isEnabled());
        QVERIFY(!shown(page->SearchStatusText));
    }

    void searchWithoutHitsAndFailedSearch_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral("No feeds found for \"tech news\".");
        const QString failed = QStringLiteral("Could not reach the feed search.");
        QTest::newRow("no hits") << QStringLiteral("empty") << none;
        QTest::newRow("service unreachable") << QStringLiteral("dead") << failed;
        QTest::newRow("status 500") << QStringLiteral("500") << failed;
        QTest::newRow("answer not JSON") << QStringLiteral("html") << failed;
    }
    void searchWithoutHitsAndFailedSearch()
    {
        QFETCH(QString, service);
        QFETCH(QString, message);
        PageFixture f;
        f.writeFeeds({});
        if (service == QLatin1String("dead")) {
            // A loopback port nobody listens on any more.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            // Listening for a moment gets a port number that is free on this machine. Once the
            // probe is closed, connecting to that port is refused.
            const QString base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
            QVERIFY(f.start(base));
        } else {
            // The broken answer comes once; the next search gets an answer without hits.
            auto first = std::make_shared<bool>(true);
            // The flag is held by a shared pointer so that copies of the handler share it, and so
            // that it outlives this block.
            f.server.route(searchPath, [first, service](const TestHttpServer::Request &) {
                // std::exchange returns the old value and leaves false behind, so only the first
                // request can be broken. For "500", request one gets the error status and request
                // two the empty list. For "empty", even the first request gets the empty list.
                const bool broken = std::exchange(*first, false) && service != QLatin1String("empty");
                if (broken && service == QLatin1String("500"))
                    return TestHttpServer::Response::status_(500, "Internal Server Error", R"({"results":[]})");
                if (broken)
                    return TestHttpServer::Response::ok("<html><body>Maintenance</body></html>", "text/html");
                return TestHttpServer::Response::ok(R"({"results":[]})", "application/json");
            });
            QVERIFY(f.start(searchBase(f)));
        }
        MainPage *page = f.page.get();
        // Taken before any search, because a failed one recolours the label. The check after it
        // makes sure that the later comparisons can tell the two colours apart.
        const QColor ownColour = page->SearchStatusText->palette().color(QPalette::WindowText);
        QVERIFY(ownColour != Failure);
        // The message quotes "tech news" without the blanks and the tab, so the text must be
        // trimmed before it is used.
        page->SearchBox->setText(QStringLiteral("  tech news \t"));
        page->SearchButton_Click();
        // The button is enabled again when the search has ended, whatever its outcome. That makes
        // it the one signal that suits all four rows. Ten seconds replace the usual five, since a
        // failing request may take longer.
        QTRY_VERIFY_WITH_TIMEOUT(page->SearchButton->isEnabled(), 10'000);
        QVERIFY(shown(page->SearchStatusText));
        QCOMPARE(page->SearchStatusText->text(), message);
        const bool failed = service != QLatin1String("empty");
        QCOMPARE(page->SearchStatusText->palette().color(QPalette::WindowText), failed ? Failure : ownColour);
        QVERIFY(!page->SearchRing->IsActive());
        QVERIFY(page->SearchResultsList->rows().isEmpty());

        // An answer without hits after a failure is told in the label's own colour again.
        if (failed && service != QLatin1String("dead")) {
            // The box still holds the same text, and the server now answers properly. The "dead"
            // row is left out because its service has no server that could recover.
            page->SearchButton_Click();
            // Waiting for the second request first makes sure that the checks below see the result
            // of this search and not what the first one left.
            QTRY_COMPARE_WITH_TIMEOUT(searches(f), 2, 10'000);
            QTRY_VERIFY_WITH_TIMEOUT(page->SearchButton->isEnabled(), 10'000);
            QCOMPARE(page->SearchStatusText->text(), QStringLiteral("No feeds found for \"tech news\"."));
            QCOMPARE(page->SearchStatusText->palette().color(QPalette::WindowText), ownColour);
        }
    }

    void ringAndButtonWhileSearching()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(startWithSearch(f, {hitJson(QStringLiteral("https://a.example/rss"), QStringLiteral("A"))}));
        MainPage *page = f.page.get();
        // The query "none" matches neither delay word, so its answer comes at once and fills the
        // list. The next search then has old results to clear.
        page->SearchBox->setText(QStringLiteral("none"));
        page->SearchButton_Click();
        QTRY_VERIFY(page->SearchButton->isEnabled());
        page->SearchBox->setText(QStringLiteral("wait"));
        // The answer takes 300 ms, so the four checks that follow run while the search is still
        // open. They do not wait, so the page has to change all of this during the click itself.
        QTest::mouseClick(page->SearchButton, Qt::LeftButton);
        QVERIFY(page->SearchRing->IsActive());
        QVERIFY(!page->SearchButton->isEnabled());
        QVERIFY(!shown(page->SearchStatusText));
        // The old results are taken away when the search starts, not when its answer comes. The
        // item source is then unset, which is not the same as holding an empty list.
        QVERIFY(!page->SearchResultsList->ItemsSource().has_value());
        QTRY_VERIFY(page->SearchButton->isEnabled());
        QVERIFY(!page->SearchRing->IsActive());
        QCOMPARE(page->SearchResultsList->rows().size(), 1);
    }

    // The two answers are told apart by their row counts: one hit for "fast", two for "slow".
    // "Last" here means last to arrive. The search typed first is answered 600 ms later, so its
    // two rows replace the single row of the newer one.
    void overlappingSearchesShowTheLastAnswer()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(startWithSearch(f, {hitJson(QStringLiteral("https://fast.example/rss"), QStringLiteral("Fast"))},
                                {hitJson(QStringLiteral("https://slow.example/rss"), QStringLiteral("Slow")),
                                 hitJson(QStringLiteral("https://slow2.example/rss"), QStringLiteral("Slow 2"))}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("slow"));
        // Return is used because the first search disables the button, so a second search could
        // not be started with it.
        QTest::keyClick(page->SearchBox, Qt::Key_Return);
        page->SearchBox->setText(QStringLiteral("fast"));
        QTest::keyClick(page->SearchBox, Qt::Key_Return); // the box is not blocked
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 1);
        QVERIFY(page->SearchButton->isEnabled()); // the first to end enabled it
        // The slow answer is still on its way when the single row appears. It is not dropped, and
        // its two hits end up in the list.
        QTRY_COMPARE_WITH_TIMEOUT(page->SearchResultsList->rows().size(), 2, 5000);
    }

    void followAHit()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("Old"), QStringLiteral("/old")}});
        f.serveFeed(QStringLiteral("/old"), QStringLiteral("Old"), {QStringLiteral("o1")});
        f.serveFeed(QStringLiteral("/new"), QStringLiteral("New"), {QStringLiteral("n1")});
        QVERIFY(startWithSearch(f, {hitJson(f.feedUrl(QStringLiteral("/new")), QStringLiteral("New Feed")),
                                    hitJson(QStringLiteral("https://untitled.example/rss"), QString())}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("feeds"));
        page->SearchButton_Click();
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 2);

        QTest::mouseClick(followButton(*page, 0), Qt::LeftButton);
        QTRY_COMPARE(page->FeedStatusText->text(), QStringLiteral("Added \"New Feed\"."));
        QCOMPARE(statusColor(*page), Success);
        QCOMPARE(page->MyFeedsList->rows().size(), 2);
        // The new feed was added after "Old" but stands before it, so the chooser is ordered by
        // title and not by when a feed was added. "All" stays in front.
        QCOMPARE(page->comboItems->stringList(), sl({"All", "New Feed", "Old"}));
        QCOMPARE(followButton(*page, 0)->text(), QStringLiteral("\u2713"));
        QVERIFY(!followButton(*page, 0)->isEnabled());
        // Following a feed also loads the articles again. The new feed's article must turn up
        // without the user refreshing.
        QVERIFY(f.waitLoaded());
        QVERIFY(f.articleTitles().contains(QStringLiteral("n1")));

        // A hit without a title.
        QTest::mouseClick(followButton(*page, 1), Qt::LeftButton);
        // The answer had no title key at all. The message then quotes an empty title, and
        // following goes on as usual.
        QTRY_COMPARE(page->FeedStatusText->text(), QStringLiteral("Added \"\"."));
        QVERIFY(f.waitLoaded());
        QVERIFY(g_escaped.isEmpty());
    }

    void followAHitFollowedMeanwhile()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(startWithSearch(f, {hitJson(QStringLiteral("https://a.example/rss"), QStringLiteral("A"))}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("a"));
        page->SearchButton_Click();
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 1);
        // Adds the feed through the store, behind the page's back, so the search row still offers
        // to follow it. The capital A in the host also shows that the store ignores case when it
        // looks for duplicates.
        QVERIFY(Testing::wait(page->store->AddFeedAsync(QStringLiteral("A"), QStringLiteral("https://A.example/rss"), {})));
        QTest::mouseClick(followButton(*page, 0), Qt::LeftButton);
        // Checked straight after the click without waiting: the refusal has to come before
        // anything is awaited.
        QCOMPARE(page->FeedStatusText->text(), QStringLiteral("You already follow \"A\"."));
        QCOMPARE(statusColor(*page), Failure);
        // The hit keeps its unfollowed state even though the feed is in the store, because this
        // click did not add it. The store still holds one feed, not two.
        QVERIFY(!followButton(*page, 0)->property("Tag").value<Models::FeedSearchResultPtr>()->IsSubscribed());
        QCOMPARE(page->store->Feeds().size(), 1);
    }

    void aFailedSaveWhileFollowingIsShownAndContained()
    {
        PageFixture f;
        f.writeFeeds({});
        QVERIFY(startWithSearch(f, {hitJson(QStringLiteral("https://a.example/rss"), QStringLiteral("A"))}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("a"));
        page->SearchButton_Click();
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 1);
        // Placed after the search has filled the list, so that the only thing that fails is the
        // save caused by the follow click.
        breakSaving(f);
        QTest::mouseClick(followButton(*page, 0), Qt::LeftButton);
        QTRY_COMPARE(page->FeedStatusText->text(), MainPage::SaveFailedText);
        QCOMPARE(statusColor(*page), Failure);
        QCOMPARE(g_escaped.size(), 1); // reported, and the program goes on
        // The hit is marked as followed only after a successful save. The button therefore stays
        // enabled and the user can try again.
        QVERIFY(!followButton(*page, 0)->property("Tag").value<Models::FeedSearchResultPtr>()->IsSubscribed());
        QVERIFY(followButton(*page, 0)->isEnabled());
    }

    void addByAddress_data()
    {
        QTest::addColumn<QString>("typed"); // "{}" is replaced by the server's address
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("added");
        // The blanks around the address must be trimmed before it is fetched. In all five rows
        // "error" is the opposite of "added": a refusal is told in the failure colour, a success
        // empties the box.
        QTest::newRow("a feed") << QStringLiteral("  {}/feed.xml ") << QStringLiteral("Added \"Typed Feed\".") << false << true;
        QTest::newRow("a page that announces one") << QStringLiteral("{}/page.html") << QStringLiteral("Added \"Announced\".") << false << true;
        QTest::newRow("a page without feeds") << QStringLiteral("{}/plain.html") << QStringLiteral("No feed found at that address.") << true << false;
        QTest::newRow("a dead address") << QStringLiteral("{}/missing") << QStringLiteral("No feed found at that address.") << true << false;
        QTest::newRow("already followed") << QStringLiteral("{}/old.xml") << QStringLiteral("You already follow that feed.") << true << false;
    }
    void addByAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, error);
        QFETCH(bool, added);
        PageFixture f;
        f.serveFeed(QStringLiteral("/feed.xml"), QStringLiteral("Typed Feed"), {QStringLiteral("t1")});
        // The channel's own title differs from the one in the page's link element. The expected
        // message says "Announced", which shows that the link's title is used for the new feed.
        f.serveFeed(QStringLiteral("/announced.xml"), QStringLiteral("Announced Channel"), {QStringLiteral("a1")});
        f.serveFeed(QStringLiteral("/old.xml"), QStringLiteral("Old"), {QStringLiteral("o1")});
        f.server.route(QStringLiteral("/page.html"), TestHttpServer::Response::ok(
            "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" title=\"Announced\" href=\"/announced.xml\"></head></html>", "text/html"));
        f.server.route(QStringLiteral("/plain.html"), TestHttpServer::Response::ok("<html><head><title>x</title></head></html>", "text/html"));
        f.server.route(QStringLiteral("/missing"), TestHttpServer::Response::status_(404, "Not Found"));
        // The followed address is stored in capitals and typed in small letters. It must still be
        // recognised as the same feed.
        f.writeFeeds({{QStringLiteral("Old"), QString(), f.feedUrl(QStringLiteral("/old.xml")).toUpper()}});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        const QString text = QString(typed).replace(QStringLiteral("{}"), QStringLiteral("http://127.0.0.1:%1").arg(f.server.port()));
        page->AddUrlBox->setText(text);
        QTest::mouseClick(page->AddUrlButton, Qt::LeftButton);
        // These three checks do not wait. The progress message and the disabled button must be
        // there as soon as the click returns, before the server has answered.
        QCOMPARE(page->FeedStatusText->text(), QStringLiteral("Resolving feed\u2026"));
        QCOMPARE(statusColor(*page), Success);
        QVERIFY(!page->AddUrlButton->isEnabled());
        QTRY_VERIFY(page->AddUrlButton->isEnabled());
        QCOMPARE(page->FeedStatusText->text(), message);
        QCOMPARE(statusColor(*page), error ? Failure : Success);
        // After a refusal the text stays exactly as typed, so the user can correct it. Only a feed
        // that was added empties the box.
        QCOMPARE(page->AddUrlBox->text(), added ? QString() : text);
        QCOMPARE(page->store->Feeds().size(), added ? 2 : 1);
        QCOMPARE(page->MyFeedsList->rows().size(), added ? 2 : 1);
        // The chooser has one entry more than there are feeds, because "All" comes first: two
        // feeds make three entries, one feed makes two.
        QCOMPARE(page->comboItems->rowCount(), added ? 3 : 2);
        QVERIFY(f.waitLoaded());
        QVERIFY(g_escaped.isEmpty());
    }

    void addByAddressBlankOrFailingSave()
    {
        PageFixture f;
        f.serveFeed(QStringLiteral("/feed.xml"), QStringLiteral("Typed Feed"), {QStringLiteral("t1")});
        f.writeFeeds({});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        page->AddUrlBox->setText(QStringLiteral("   "));
        QTest::keyClick(page->AddUrlBox, Qt::Key_Return);
        QCOMPARE(page->FeedStatusText->text(), QString());
        QVERIFY(page->AddUrlButton->isEnabled());
        // No feeds are followed, so loading the articles sends no request either. A count of zero
        // therefore shows that the blank text was not looked up.
        QCOMPARE(f.server.requests().size(), 0);

        breakSaving(f);
        const QString address = f.feedUrl(QStringLiteral("/feed.xml"));
        page->AddUrlBox->setText(address);
        QTest::keyClick(page->AddUrlBox, Qt::Key_A); // other keys do nothing
        QCOMPARE(page->FeedStatusText->text(), QString());
        // The A key was typed into the box and changed the address, so the text is set again
        // before the real attempt.
        page->AddUrlBox->setText(address);
        QTest::keyClick(page->AddUrlBox, Qt::Key_Return);
        // This way of adding deals with the failed save itself and has its own message. Nothing
        // reaches the hook, as the last check shows, whereas a failed save while following a hit
        // is reported there once.
        QTRY_COMPARE(page->FeedStatusText->text(), QStringLiteral("Could not add that feed."));
        QCOMPARE(statusColor(*page), Failure);
        QVERIFY(page->AddUrlButton->isEnabled());
        QCOMPARE(page->AddUrlBox->text(), address);
        // The store kept the feed in memory: a second try says so.
        QTest::keyClick(page->AddUrlBox, Qt::Key_Return);
        QTRY_COMPARE(page->FeedStatusText->text(), QStringLiteral("You already follow that feed."));
        QVERIFY(g_escaped.isEmpty());
    }

    void removeFeeds()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("A"), QStringLiteral("/a")}, {QStringLiteral("B"), QStringLiteral("/b")},
                      {QStringLiteral("Same"), QStringLiteral("/s1")}, {QStringLiteral("Same"), QStringLiteral("/s2")}});
        for (const char *p : {"/a", "/b", "/s1", "/s2"})
            f.serveFeed(QString::fromLatin1(p), QString::fromLatin1(p), {QString::fromLatin1(p) + QStringLiteral(" item")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // Finds a feed's row by its address, since two of the feeds share a title and rows move up
        // after each removal. It gives -1 when no row matches, which must not be passed on to
        // removeButton.
        const auto rowOf = [&](const QString &path) {
            for (int i = 0; i < page->MyFeedsList->rows().size(); ++i) {
                if (removeButton(*page, i)->property("Tag").value<Models::FeedSourcePtr>()->Url() == f.feedUrl(path))
                    return i;
            }
            return -1;
        };
        // Another feed goes: the selection stays.
        page->FeedSourceCombo->setCurrentIndex(2); // All, A, B, Same, Same
        QVERIFY(f.waitLoaded());
        QCOMPARE(page->GetSelectedFeedTitle(), QStringLiteral("B"));
        QTest::mouseClick(removeButton(*page, rowOf(QStringLiteral("/a"))), Qt::LeftButton);
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 3);
        QCOMPARE(page->GetSelectedFeedTitle(), QStringLiteral("B"));
        QVERIFY(f.waitLoaded());
        // The list holds only B's article, so the articles were loaded for the kept selection and
        // not for all feeds.
        QCOMPARE(f.articleTitles(), sl({"/b item"}));
        // The selected feed goes: back to All.
        QTest::mouseClick(removeButton(*page, rowOf(QStringLiteral("/b"))), Qt::LeftButton);
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 2);
        QCOMPARE(page->FeedSourceCombo->currentIndex(), 0);
        QVERIFY(f.waitLoaded());
        // A feed of the same title as the selected one goes: back to All too.
        page->FeedSourceCombo->setCurrentIndex(1);
        QVERIFY(f.waitLoaded());
        // comboOptions has no entry for "All", so its element 0 belongs to chooser index 1. The
        // order of two equal titles is not assumed: the selected address is read, and the other
        // feed is the one removed.
        const QString selectedUrl = page->comboOptions.at(0)->Url();
        const QString otherPath = selectedUrl == f.feedUrl(QStringLiteral("/s1")) ? QStringLiteral("/s2") : QStringLiteral("/s1");
        QTest::mouseClick(removeButton(*page, rowOf(otherPath)), Qt::LeftButton);
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 1);
        // The selection is remembered by title, which cannot tell the two feeds apart. The page
        // therefore goes back to "All" although the selected feed itself is still there.
        QCOMPARE(page->FeedSourceCombo->currentIndex(), 0);
        QVERIFY(f.waitLoaded());
        QCOMPARE(page->store->Feeds().size(), 1);

        // A button without a feed, or a sender that is no button: nothing.
        QPushButton bare;
        page->RemoveFeed_Click(&bare);
        bare.setProperty("Tag", QStringLiteral("not a feed"));
        page->RemoveFeed_Click(&bare);
        QLabel notAButton;
        // The label carries a real feed, so only its not being a button can stop the removal.
        notAButton.setProperty("Tag", QVariant::fromValue(page->store->Feeds().first()));
        page->RemoveFeed_Click(&notAButton);
        QTest::qWait(50);
        QCOMPARE(page->store->Feeds().size(), 1);
        QVERIFY(g_escaped.isEmpty());
    }

    void focusStaysWhereTheWorkIs()
    {
        // Each of these buttons disappears or is disabled under the focus; focus must
        // not fall through to the navigation.
        PageFixture f;
        f.writeFeeds({{QStringLiteral("A"), QStringLiteral("/a")}, {QStringLiteral("B"), QStringLiteral("/b")}});
        for (const char *p : {"/a", "/b", "/n1", "/n2", "/typed"})
            f.serveFeed(QString::fromLatin1(p), QString::fromLatin1(p), {QString::fromLatin1(p) + QStringLiteral(" item")});
        QVERIFY(startWithSearch(f, {hitJson(f.feedUrl(QStringLiteral("/n1")), QStringLiteral("N1")),
                                    hitJson(f.feedUrl(QStringLiteral("/n2")), QStringLiteral("N2"))}));
        MainPage *page = f.page.get();
        // Qt reports a focus widget only for the active window, so without these two lines the
        // focus checks below could not work.
        QApplication::setActiveWindow(page);
        QVERIFY(QTest::qWaitForWindowActive(page));
        // A widget on a hidden view cannot take the focus, so the feeds view, and later each tab,
        // is brought up before its buttons are used.
        page->NavFeeds_Click();

        // Removing: the next row's button, then the last one's, then the tab.
        page->FeedsMineTab_Click();
        removeButton(*page, 0)->setFocus();
        // The space key presses the button that has the focus, as a keyboard user would. The
        // button is gone or disabled afterwards, which is what makes the focus move.
        QTest::keyClick(removeButton(*page, 0), Qt::Key_Space);
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 1);
        QCOMPARE(QApplication::focusWidget(), removeButton(*page, 0));
        // Each removal and each follow loads the articles again. Waiting here keeps one step's
        // loading from running into the next.
        QVERIFY(f.waitLoaded());
        QTest::keyClick(removeButton(*page, 0), Qt::Key_Space);
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 0);
        QCOMPARE(QApplication::focusWidget(), page->FeedsMineTab);
        QVERIFY(f.waitLoaded());

        // Searching and following: the box, the next hit, then the box.
        page->FeedsDiscoverTab_Click();
        page->SearchBox->setText(QStringLiteral("feeds"));
        page->SearchButton->setFocus();
        QTest::keyClick(page->SearchButton, Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), page->SearchBox);
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 2);
        followButton(*page, 0)->setFocus();
        QTest::keyClick(followButton(*page, 0), Qt::Key_Space);
        QTRY_VERIFY(!followButton(*page, 0)->isEnabled());
        QCOMPARE(QApplication::focusWidget(), followButton(*page, 1));
        QVERIFY(f.waitLoaded());
        QTest::keyClick(followButton(*page, 1), Qt::Key_Space);
        QTRY_VERIFY(!followButton(*page, 1)->isEnabled());
        QCOMPARE(QApplication::focusWidget(), page->SearchBox);
        QVERIFY(f.waitLoaded());

        // Adding by address with the button: the address box.
        page->FeedsManualTab_Click();
        page->AddUrlBox->setText(f.feedUrl(QStringLiteral("/typed")));
        page->AddUrlButton->setFocus();
        QTest::keyClick(page->AddUrlButton, Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), page->AddUrlBox);
        QTRY_VERIFY(page->AddUrlButton->isEnabled());
        // A and B were removed, and N1, N2 and the typed address were added, which leaves three.
        QCOMPARE(page->store->Feeds().size(), 3);
        QCOMPARE(QApplication::focusWidget(), page->AddUrlBox);
        QVERIFY(f.waitLoaded());
        QVERIFY(g_escaped.isEmpty());
    }

    void aDoubleClickOnRemoveRemovesOneFeed()
    {
        // The first click rebuilds the list, so the next feed's button is where the
        // pointer is when the second press of the double-click comes.
        PageFixture f;
        f.writeFeeds({{QStringLiteral("A"), QStringLiteral("/a")}, {QStringLiteral("B"), QStringLiteral("/b")}});
        f.serveFeed(QStringLiteral("/a"), QStringLiteral("A"), {QStringLiteral("a1")});
        f.serveFeed(QStringLiteral("/b"), QStringLiteral("B"), {QStringLiteral("b1")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        const QPointF at = QRectF(removeButton(*page, 0)->rect()).center();
        // The events are built by hand so that each gets a chosen timestamp and goes to a chosen
        // widget. On a release no button is held any more, so the held state is empty although the
        // left button caused the event.
        const auto send = [&at](QWidget *target, QEvent::Type type, quint64 timestamp) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            event.setTimestamp(timestamp);
            QApplication::sendEvent(target, &event);
        };
        send(removeButton(*page, 0), QEvent::MouseButtonPress, 10'000);
        send(removeButton(*page, 0), QEvent::MouseButtonRelease, 10'050);
        // The second half of the double-click must meet the rebuilt list, so the test waits for
        // it. Row 0 is B's from here on.
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 1);
        // This comes 150 ms after the first press. Qt widgets treat a double-click event as a
        // press unless told otherwise, so the release that follows would click B's button and
        // remove B too.
        send(removeButton(*page, 0), QEvent::MouseButtonDblClick, 10'150);
        send(removeButton(*page, 0), QEvent::MouseButtonRelease, 10'200);
        QVERIFY(f.waitLoaded());
        // Gives a second removal started by mistake time to finish before the feeds are counted.
        QTest::qWait(100);
        QCOMPARE(page->store->Feeds().size(), 1);
        QCOMPARE(page->store->Feeds().first()->Title(), QStringLiteral("B"));
        QCOMPARE(page->MyFeedsList->rows().size(), 1);
    }

    void aFailedSaveWhileRemovingIsShownAndContained()
    {
        PageFixture f;
        f.writeFeeds({{QStringLiteral("A"), QStringLiteral("/a")}});
        f.serveFeed(QStringLiteral("/a"), QStringLiteral("A"), {QStringLiteral("a1")});
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        // Set after the start, so the row is there to be clicked and only the save that follows
        // the removal fails.
        breakSaving(f);
        QTest::mouseClick(removeButton(*page, 0), Qt::LeftButton);
        QTRY_COMPARE(page->FeedStatusText->text(), MainPage::SaveFailedText);
        QCOMPARE(statusColor(*page), Failure);
        QCOMPARE(g_escaped.size(), 1);
        QCOMPARE(page->MyFeedsList->rows().size(), 1); // the lists were not refreshed
    }

    void everyControlIsReachableInASmallWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("640x480") << QSize(640, 480);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void everyControlIsReachableInASmallWindow()
    {
        // Long titles and addresses without a place to break used to widen their rows
        // until the Remove and follow buttons were cut off or gone.
        QFETCH(QSize, size);
        PageFixture f;
        const QString longTitle = QStringLiteral("A feed whose title goes on and on, far wider than any row could be");
        // 125 characters with no place to break. The feed's row and the search hit for the same
        // address both have to cope with it.
        const QString longPath = QStringLiteral("/") + QString(120, u'x') + QStringLiteral(".xml");
        f.writeFeeds({{QStringLiteral("Short"), QStringLiteral("/s")}, {longTitle, longPath},
                      {QStringLiteral("Another"), QStringLiteral("/a")}});
        const QByteArray longWord = QByteArray(150, 'w');
        QVERIFY(startWithSearch(f, {hitJson(f.feedUrl(QStringLiteral("/h1")), longTitle, QString::fromLatin1("https://" + longWord + ".example.com/")),
                                    hitJson(f.feedUrl(longPath), QString::fromLatin1(longWord))}));
        MainPage *page = f.page.get();
        page->SearchBox->setText(QStringLiteral("news"));
        page->SearchButton_Click();
        QTRY_COMPARE(page->SearchResultsList->rows().size(), 2);
        // The search is done before the window shrinks, so the rows are already filled with long
        // texts when the layout has to fit the new size.
        QTRY_VERIFY(!page->SearchRing->IsActive());
        page->resize(size);

        for (int view : {0, 1, 2}) {
            page->ShowMainView(view);
            // Only view 1 has tabs, so the other views are measured once. Each call to
            // unreachableControls sees just the view and tab in front, which is why the loops walk
            // through all of them.
            for (int tab : view == 1 ? QList<int>{0, 1, 2} : QList<int>{0}) {
                page->ShowFeedsTab(tab);
                const QStringList faults = unreachableControls(page);
                QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("view %1 tab %2: ").arg(view).arg(tab)
                                                      + faults.join(QStringLiteral("; "))));
            }
        }
        // Besides the views, the reader has to fit as well. Its article has just a title, with a
        // word of 150 letters that cannot be wrapped at a space.
        auto article = std::make_shared<Models::Article>();
        article->SetTitle(longTitle + u' ' + QString::fromLatin1(longWord));
        page->OpenReader(article);
        const QStringList faults = unreachableControls(page);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("reader: ") + faults.join(QStringLiteral("; "))));
    }

    void aRemovalKeepsTheRowsAroundItInView()
    {
        // Hiding the old rows sent the focus of the pressed button down through
        // every row after it, and the list scrolled along to its end.
        PageFixture f;
        QList<FeedEntry> feeds;
        // Twenty rows are more than fit in the 800x600 window, so the list really scrolls. The
        // check on the bar's maximum makes sure of it.
        for (int i = 0; i < 20; ++i)
            feeds.append({QStringLiteral("Feed %1").arg(i), QStringLiteral("/f%1").arg(i)});
        f.writeFeeds(feeds);
        QVERIFY(f.start());
        MainPage *page = f.page.get();
        page->resize(800, 600);
        page->ShowMainView(1);
        page->layout()->activate();
        QCoreApplication::processEvents();
        auto *area = page->findChild<QScrollArea *>(QStringLiteral("myFeedsScroll"));
        QVERIFY(area);
        QScrollBar *bar = area->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Starting in the middle leaves room in both directions, so a jump to the start or the end
        // would show in the bar's value.
        bar->setValue(bar->maximum() / 2);
        // True only when the whole row lies in the viewport; a row cut off at the edge does not
        // count.
        const auto inView = [&](int row) {
            QWidget *w = page->MyFeedsList->rows().at(row);
            return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
        };
        // Picks the second row that is fully in view, so that it has a visible neighbour on each
        // side. If row 7 is the first fully visible one, the loop stops at 8, and rows 7, 8 and 9
        // are the ones watched.
        int row = 1;
        while (!inView(row - 1))
            ++row;
        QVERIFY(inView(row + 1));
        // The texts are kept rather than the widgets, because the rows may be rebuilt by the
        // removal.
        const QString before = page->MyFeedsList->rows().at(row - 1)->findChild<QLabel *>()->text();
        const QString after = page->MyFeedsList->rows().at(row + 1)->findChild<QLabel *>()->text();
        const int value = bar->value();
        Button *remove = removeButton(*page, row);
        // The pressed button must hold the focus when its row goes, since it was the moving focus
        // that made the list scroll.
        remove->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(page->MyFeedsList->rows().size(), 19);
        page->layout()->activate();
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), value);
        QCOMPARE(page->MyFeedsList->rows().at(row - 1)->findChild<QLabel *>()->text(), before);
        // The row that followed the removed one moves up and takes its index, while the row before
        // it keeps its own.
        QCOMPARE(page->MyFeedsList->rows().at(row)->findChild<QLabel *>()->text(), after);
        QVERIFY(inView(row - 1));
        QVERIFY(inView(row));
        QVERIFY(g_escaped.isEmpty());
    }

    void liveTileSwitch()
    {
        PageFixture f;
        // The test keeps its own reference to the runner so that it can read the recorded
        // commands. The runner and the unit folder are global settings of the platform layer. They
        // are replaced before the page exists and put back at the end.
        const auto runner = std::make_shared<RecordingRunner>();
        Platform::setCommandRunner(runner);
        // The timer files go into the test's own data folder, so the user's real units are not
        // touched.
        const QString units = f.data.path() + QStringLiteral("/units");
        QDir().mkpath(units);
        Platform::BackgroundTasks::setUnitFolder(units);
        // Registering runs in the background, so the queue is drained before looking for the timer
        // file. Without the wait, an old state could be taken for the answer.
        const auto registered = [&] {
            (void)Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
            return QFile::exists(units + u'/' + Platform::BackgroundTasks::unitBaseName(Services::TileService::TaskName)
                                 + QStringLiteral(".timer"));
        };
        f.settings().Insert(QStringLiteral("liveTileEnabled"), false);
        f.writeFeeds({{QStringLiteral("X"), QStringLiteral("/x")}});
        f.serveFeed(QStringLiteral("/x"), QStringLiteral("X"), {QStringLiteral("newest"), QStringLiteral("older")});
        // Creates the page without initialising it, which start() does further down. In between, a
        // change of the switch must not count as the user's choice.
        MainPage *page = f.create();

        // Before initialisation the switch saves and registers nothing.
        page->LiveTileToggle->SetIsOn(true);
        QTest::qWait(50);
        QCOMPARE(f.settings().GetBoolean(QStringLiteral("liveTileEnabled")), false);
        QVERIFY(!registered());
        QVERIFY(runner->commands.isEmpty());

        QVERIFY(f.start());
        // The start puts the switch back to the saved value, which is still off. Doing so must not
        // write a tile either.
        QVERIFY(!page->LiveTileToggle->IsOn());
        QVERIFY(!QFile::exists(f.tileFile()));

        // On: registered, and the first article goes to the tile.
        QTest::mouseClick(page->LiveTileToggle, Qt::LeftButton);
        // The setting is saved during the click and needs no waiting, while the tile is written
        // later.
        QCOMPARE(f.settings().GetBoolean(QStringLiteral("liveTileEnabled")), true);
        QTRY_VERIFY(QFile::exists(f.tileFile()));
        QVERIFY(f.tileXml().contains("newest"));
        QVERIFY(registered());

        // Off: unregistered, and the tile cleared.
        QTest::mouseClick(page->LiveTileToggle, Qt::LeftButton);
        QCOMPARE(f.settings().GetBoolean(QStringLiteral("liveTileEnabled")), false);
        QTRY_VERIFY(!QFile::exists(f.tileFile()));
        QVERIFY(!registered());

        // A change of the interval registers the task even with the tile off.
        page->RefreshIntervalCombo->setCurrentIndex(3);
        QTRY_VERIFY(registered());
        // The fourth entry of the chooser stands for 60 minutes.
        QCOMPARE(f.settings().GetInt32(QStringLiteral("refreshIntervalMinutes")), 60);

        // On with an empty article list: registered, tile cleared.
        f.server.route(QStringLiteral("/x"), TestHttpServer::Response::ok(rssOf(QStringLiteral("X"), {})));
        page->RefreshButton_Click();
        QVERIFY(f.waitLoaded());
        // The tile was already cleared when the switch went off. A file is put there by hand so
        // that its disappearance shows that switching on with no articles clears the tile.
        Platform::Files::replaceAtomically(f.tileFile(), "<tile/>");
        page->LiveTileToggle->SetIsOn(true);
        QTRY_VERIFY(!QFile::exists(f.tileFile()));
        QVERIFY(registered());
        QVERIFY(g_escaped.isEmpty());

        (void)Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
        // Work still queued has been waited for just above, so no late command can reach the
        // restored folder or the default runner.
        Platform::BackgroundTasks::setUnitFolder({});
        Platform::setCommandRunner(nullptr);
    }
};

// Supplies a main function with a QApplication, which the widgets need. The class with Q_OBJECT is
// defined in a source file, so its generated moc code has to be included at the end.
QTEST_MAIN(TestMainPageFeeds)
#include "tst_mainpage_feeds.moc"
