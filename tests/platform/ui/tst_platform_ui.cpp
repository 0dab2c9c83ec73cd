/*
 * Tests the widgets and desktop services of the platform layer by showing real widgets, sending
 * them input and looking at signals, painted pixels or the loaded web page. Launches are caught by
 * recordLaunch, which init installs in place of the function that opens addresses, so a test can
 * count them and no browser starts. The web view tests follow one pattern: show the view, give it
 * a page, wait for the load, then ask the document through evaluate. Both helpers run the event
 * loop, since loading and scripts answer asynchronously.
 */
#include "platform/ui/Button.h"
#include "platform/ui/ItemsControl.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/SystemNavigationManager.h"
#include "platform/ui/ToggleSwitch.h"
#include "platform/ui/WebView.h"

#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Tolvane;
using namespace Tolvane::Platform;

namespace {
// Shared by the recorder and the tests. It is a global because recordLaunch is a plain function
// and has nowhere else to keep what it saw; init empties it before each row.
QList<QUrl> g_launched;
// Returning true reports the address as opened, which is the result the launcher test expects for
// accepted addresses.
bool recordLaunch(const QUrl &url)
{
    g_launched.append(url);
    return true;
}

// Runs script in the page's own world (page scripts are off) and gives its result.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    // Stays an invalid QVariant if the script gives no answer in time. It then reads as an empty
    // string or 0, so the comparisons in the tests fail on it.
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    // The answer comes through the event loop, so the loop must run while waiting. It runs in
    // turns of up to 20 ms, to notice soon that the answer is there, and for ten seconds at most.
    QDeadlineTimer deadline(10'000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

// Call this straight after starting a load: the signal arrives through the event loop, so a spy
// made before the loop runs again does not miss it. The result is false on a time-out and also
// when the page reports a failed load; the order of the two conditions keeps first() off an empty
// list.
bool waitForLoad(QWebEngineView *view)
{
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    return loaded.wait(15'000) && loaded.first().first().toBool();
}
} // namespace

class TestPlatformUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each row, so the number of launches starts from zero every time.
    void init() { g_launched.clear(); Launcher::setOpenUrlFunction(&recordLaunch); }
    void cleanup() { Launcher::setOpenUrlFunction(nullptr); }

    void toggleSwitchRaisesToggledWhenSetFromCodeAndOnlyOnChange()
    {
        ToggleSwitch toggle;
        QSignalSpy toggled(&toggle, &ToggleSwitch::Toggled);
        QVERIFY(!toggle.IsOn());
        // The switch is already off, so setting it off again changes nothing and must stay silent.
        toggle.SetIsOn(false);
        QCOMPARE(toggled.count(), 0);
        // The handler sees the new value while the setter runs.
        bool seen = false;
        // The value is read inside the handler, so this fails if the signal is sent before the new
        // state is stored.
        connect(&toggle, &ToggleSwitch::Toggled, this, [&] { seen = toggle.IsOn(); });
        toggle.SetIsOn(true);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(seen);
        // The click lands in the middle of the widget, so the widget needs a real size first.
        toggle.resize(toggle.sizeHint());
        toggle.show();
        QTest::mouseClick(&toggle, Qt::LeftButton);
        // A click turns the switch from on to off and counts as the second change: one signal from
        // code, one from the mouse.
        QVERIFY(!toggle.IsOn());
        QCOMPARE(toggled.count(), 2);
    }

    // Buttons hold the brush itself, not a copy of its colour. A brush changed in one place
    // therefore shows in each button that uses it, without setting the background again.
    void buttonsSharingABrushPaintItsCurrentColour()
    {
        auto brush = std::make_shared<SolidColorBrush>(ColorHelper::FromArgb(255, 200, 0, 0));
        Button a, b;
        a.SetBackground(brush);
        b.SetBackground(brush);
        a.resize(80, 40);
        // The point is in the middle near the top edge, away from the corners, and the button has
        // no text, so the pixel shows the plain background.
        QCOMPARE(a.grab().toImage().pixelColor(40, 4), QColor(200, 0, 0));
        brush->setColor(ColorHelper::FromArgb(255, 0, 0, 200));
        QCOMPARE(a.grab().toImage().pixelColor(40, 4), QColor(0, 0, 200));
        // Both buttons must return the very same brush object; equal colours would not be enough.
        QCOMPARE(a.Background().get(), b.Background().get());
    }

    void disabledButtonTextStaysLegible_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("keepsDisabledColour");
        // Grey disabled text would be as bright as the darkened green.
        QTest::newRow("followed green") << QColor(0x4C, 0xD9, 0x64) << false;
        // On this dark fill the grey can be read, so the colour from the palette has to be kept.
        QTest::newRow("plain dark") << QColor(44, 44, 48) << true;
    }
    void disabledButtonTextStaysLegible()
    {
        QFETCH(QColor, background);
        QFETCH(bool, keepsDisabledColour);
        const QColor disabledText(0x7a, 0x7a, 0x80);
        Button button;
        QPalette pal = button.palette();
        // The palette is set explicitly so that the result does not depend on the desktop's theme.
        pal.setColor(QPalette::Active, QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
        button.setPalette(pal);
        button.SetBackground(std::make_shared<SolidColorBrush>(
            ColorHelper::FromArgb(255, background.red(), background.green(), background.blue())));
        button.setText(QStringLiteral("\u2713 Done"));
        button.resize(120, 48);
        button.setEnabled(false);
        const QImage image = button.grab().toImage();
        // Taken left of the centred text at half height: this is the fill as painted in the
        // disabled state, which can differ from the brush.
        const QColor fill = image.pixelColor(6, 24);
        // A ratio of 1 means no contrast at all. The search keeps the pixel that stands out most,
        // which is the core of a letter stroke and not its blended edge.
        double best = 1.0;
        QColor glyph = fill;
        // The margin of 8 pixels on each side keeps the button's border and corners out of the
        // search.
        for (int y = 8; y < 40; ++y) {
            for (int x = 8; x < 112; ++x) {
                const double ratio = contrastRatio(image.pixelColor(x, y), fill);
                if (ratio > best) {
                    best = ratio;
                    glyph = image.pixelColor(x, y);
                }
            }
        }
        // Below a ratio of 3 to 1 the text counts as illegible, whichever colour the button
        // picked.
        QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("contrast %1").arg(best)));
        // A ratio close to 1 says that the glyph has practically the disabled colour; a small
        // difference is allowed for smoothing. The green row is left out, since there the button
        // may choose another colour.
        if (keepsDisabledColour)
            QVERIFY(contrastRatio(glyph, disabledText) < 1.2);
    }

    void secondPressOfADoubleClickCountsOnlyWhereTheFirstLanded_data()
    {
        QTest::addColumn<bool>("ownFirstPress");
        QTest::addColumn<int>("msBetween");
        QTest::addColumn<int>("clicks");
        // The system's own interval is asked for, because it differs between desktops and the last
        // row must lie just beyond it.
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QTest::newRow("double-click on the button") << true << 100 << 2;
        // The button receives the second press of a pair without having had the first, as happens
        // when a click elsewhere brings it under the pointer. Neither press may count.
        QTest::newRow("first press on another widget") << false << 100 << 0;
        // With an interval of 400 ms the second press comes 500 ms after the first. The earlier
        // click stands, the late double-click press is ignored, so the total is 1.
        QTest::newRow("own press too long ago") << true << interval + 100 << 1;
    }
    void secondPressOfADoubleClickCountsOnlyWhereTheFirstLanded()
    {
        QFETCH(bool, ownFirstPress);
        QFETCH(int, msBetween);
        QFETCH(int, clicks);
        Button button;
        button.resize(80, 40);
        button.show();
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        const QPointF at(40, 20);
        // Events are built by hand because the test has to send a double-click press without a
        // first press and choose the time stamps, so no real waiting is needed.
        const auto send = [&](QEvent::Type type, quint64 timestamp) {
            // The held buttons describe the state after the event, so a release of the left button
            // reports none.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, button.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            event.setTimestamp(timestamp);
            QApplication::sendEvent(&button, &event);
        };
        const quint64 start = 10'000;
        if (ownFirstPress) {
            send(QEvent::MouseButtonPress, start);
            send(QEvent::MouseButtonRelease, start + 20);
        }
        // Qt sends the second press of a pair as a double-click event in place of a press. In the
        // first row it comes at 10,100 and its release at 10,120.
        send(QEvent::MouseButtonDblClick, start + quint64(msBetween));
        send(QEvent::MouseButtonRelease, start + quint64(msBetween) + 20);
        QCOMPARE(clicked.count(), clicks);
    }

    void itemsControlMakesOneRowPerItem()
    {
        ItemsControl list;
        // The template makes the row widget with the given parent, which then owns it; the list
        // needs no particular widget type.
        list.SetItemTemplate([](const QVariant &item, QWidget *parent) {
            auto *edit = new QLineEdit(item.toString(), parent);
            return edit;
        });
        list.SetItemsSource(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(list.rows().size(), 2);
        QCOMPARE(qobject_cast<QLineEdit *>(list.rows().at(1))->text(), QStringLiteral("b"));
        // Having no source is different from having an empty list: the rows go, and the source
        // reads back as absent.
        list.SetItemsSource(std::nullopt);
        QVERIFY(list.rows().isEmpty());
        QVERIFY(!list.ItemsSource().has_value());
    }

    void launcherHandsOverOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("launched");
        QTest::newRow("https") << "https://example.com/a?b=c" << true;
        // QUrl turns the scheme into lower case when it parses, so this is the same scheme as
        // http.
        QTest::newRow("http upper case") << "HTTP://example.com/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "ms-settings:network" << false;
        // The scheme is right but nothing stands between the second and third slash, so there is
        // no host to open.
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("relative") << "/a/b" << false;
    }
    void launcherHandsOverOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, launched);
        const bool result = Testing::wait(Launcher::LaunchUriAsync(QUrl(address)));
        QCOMPARE(result, launched);
        // The recorder is checked as well as the result: a refused address must never get as far
        // as the function that opens it.
        QCOMPARE(g_launched.size(), launched ? 1 : 0);
    }

    void backGesturesRaiseOneBackRequest_data()
    {
        QTest::addColumn<int>("kind"); // 0 key, 1 mouse
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("isBack");
        QTest::newRow("Escape") << 0 << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Alt+Left") << 0 << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
        QTest::newRow("Back key") << 0 << int(Qt::Key_Back) << int(Qt::NoModifier) << true;
        QTest::newRow("mouse back button") << 1 << int(Qt::BackButton) << int(Qt::NoModifier) << true;
        QTest::newRow("plain Left") << 0 << int(Qt::Key_Left) << int(Qt::NoModifier) << false;
        // An extra modifier makes it a different shortcut, so the modifiers have to match and not
        // just the key.
        QTest::newRow("Ctrl+Escape") << 0 << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false;
        QTest::newRow("left mouse button") << 1 << int(Qt::LeftButton) << int(Qt::NoModifier) << false;
    }
    void backGesturesRaiseOneBackRequest()
    {
        QFETCH(int, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, isBack);
        // The manager is obtained from a static function and outlives this test, so a connection
        // left on it would still be there in the next row.
        auto *manager = SystemNavigationManager::GetForCurrentView();
        int requests = 0;
        bool handle = true;
        const auto connection = connect(manager, &SystemNavigationManager::BackRequested, this,
                                        [&](QObject *, BackRequestedEventArgs &args) {
                                            // The arguments carry the answer back to the sender:
                                            // what the handler sets decides whether the gesture
                                            // ends here.
                                            ++requests;
                                            args.SetHandled(handle);
                                        });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The line edit sits two levels deep, so an unhandled gesture passes through several
        // widgets. Counting it again at each one would give more than one request.
        auto *inner = new QWidget(&window);
        auto *edit = new QLineEdit(inner);
        layout->addWidget(inner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Key events are sent to the line edit, which uses Left and some other keys itself; the
        // gesture has to be recognised before or despite that.
        edit->setFocus();
        // Runs twice: first with a handler that accepts the request, then with one that leaves it.
        // The break at the end stops it after the second round.
        for (handle = true; ; handle = false) {
            requests = 0;
            if (kind == 0)
                QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            else
                QTest::mouseClick(edit, Qt::MouseButton(key));
            // Once per gesture, also when nobody handles it and it travels up the widgets.
            QCOMPARE(requests, isBack ? 1 : 0);
            if (!handle)
                break;
        }
        // The handler refers to local variables of this function, so it must not be called once
        // they are gone.
        disconnect(connection);
    }

    void webViewCreatesTheEngineOnlyWhenShownWithAPage()
    {
        // Making the web engine is costly, so both conditions have to hold first: the view is
        // visible and it has a page.
        WebView view;
        view.resize(400, 300);
        view.NavigateToString(QStringLiteral("<p>x</p>"));
        QVERIFY(!view.engineView()); // not shown yet
        QWidget other;
        // Declared after its parent, so it is destroyed first and takes itself off the parent's
        // list; the other way round the parent would delete an object on the stack.
        WebView unused(&other);
        other.show();
        QVERIFY(!unused.engineView()); // shown, but nothing to show
        // The page given before is kept and loaded now, without a second call of NavigateToString.
        view.show();
        QVERIFY(view.engineView());
        QVERIFY(waitForLoad(view.engineView()));
        QCOMPARE(evaluate(view.engineView(), QStringLiteral("document.body.innerText")).toString(),
                 QStringLiteral("x"));
    }

    void webViewServesOnlyItsCurrentPage()
    {
        WebView view;
        view.resize(400, 300);
        // Here the view is shown first and gets its page afterwards, the reverse of the test
        // above. Either order must lead to an engine.
        view.show();
        view.NavigateToString(QStringLiteral("<p>one</p>"));
        // The engine view is made once and kept, so this pointer serves for the pages that follow.
        QWebEngineView *engine = view.engineView();
        QVERIFY(engine);
        QVERIFY(waitForLoad(engine));
        // Kept so that the address of the first page can be asked for again after it has been
        // replaced.
        const QUrl first = engine->url();
        QCOMPARE(first.scheme(), WebView::urlScheme());
        // The same page again is a new address too, so the view really loads it.
        for (int i = 0; i < 2; ++i) {
            const QUrl before = engine->url();
            view.NavigateToString(QStringLiteral("<p>two</p>"));
            QVERIFY(waitForLoad(engine));
            QVERIFY(engine->url() != before);
            QCOMPARE(engine->url().scheme(), WebView::urlScheme());
            QCOMPARE(evaluate(engine, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("two"));
        }

        // Neither an earlier page nor any other address of the scheme is served.
        QUrl other;
        other.setScheme(WebView::urlScheme());
        // A path that looks like a file on the system must not be looked up there.
        other.setPath(QStringLiteral("/etc/hostname"));
        for (const QUrl &url : {first, other}) {
            // Made before load() so that the spy sees the end of this load and not that of an
            // earlier one.
            QSignalSpy loaded(engine, &QWebEngineView::loadFinished);
            engine->load(url);
            QVERIFY(loaded.wait(15'000));
            QCOMPARE(loaded.first().first().toBool(), false);
            QVERIFY(evaluate(engine, QStringLiteral("document.body ? document.body.innerText : ''")).toString()
                    != QStringLiteral("one"));
        }
        // After two refused loads the view must still take a new page as usual.
        view.NavigateToString(QStringLiteral("<p>three</p>"));
        QVERIFY(waitForLoad(engine));
        QCOMPARE(evaluate(engine, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("three"));
    }

    void webViewStaysOnItsPageWhateverTheArticleAsks()
    {
        Testing::TestHttpServer server;
        server.route(QStringLiteral("/moved"), Testing::TestHttpServer::Response::ok("<p>elsewhere</p>", "text/html"));
        WebView view;
        view.resize(400, 300);
        view.show();
        const QString targets[] = {QStringLiteral("file:///etc/hostname"), server.url(QStringLiteral("/moved")).toString()};
        for (const QString &target : targets) {
            // The refresh with zero delay needs no script, so turning scripts off does not stop
            // it; the view has to refuse the navigation itself.
            view.NavigateToString(QStringLiteral("<html><head><meta http-equiv='refresh' content='0; url=%1'></head>"
                                                 "<body><p id='p'>article</p></body></html>").arg(target));
            QWebEngineView *engine = view.engineView();
            QVERIFY(engine);
            QVERIFY(waitForLoad(engine));
            QTest::qWait(1500); // time for a refresh to happen
            QCOMPARE(engine->url().scheme(), WebView::urlScheme());
            QCOMPARE(evaluate(engine, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("article"));
        }
        // The web address must not even be requested, as a hit would tell its server that the
        // article was opened.
        QCOMPARE(server.hitCount(QStringLiteral("/moved")), 0);
    }

    void webViewIsLockedDownForOutsideContent()
    {
        Testing::TestHttpServer server;
        // A 1x1 GIF, to see that pictures still load.
        const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
        server.route(QStringLiteral("/pixel.gif"), Testing::TestHttpServer::Response::ok(gif, "image/gif"));

        WebView view;
        view.resize(500, 400);
        view.show();
        // This address gets no route: the test only counts whether anybody asked for it.
        const QString link = server.url(QStringLiteral("/elsewhere")).toString();
        // Both addresses are filled in by one arg() call, so text that looks like a placeholder in
        // the first is left alone when the second goes in. %2 stands in two places and both get
        // the link.
        view.NavigateToString(QStringLiteral("<html><body><h1 id='h'>Head</h1>"
                                             "<script>document.getElementById('h').textContent='script ran';</script>"
                                             "<img id='img' src='%1'>"
                                             "<a id='a' href='%2'>link</a>"
                                             "<a id='f' href='file:///etc/hostname'>file</a>"
                                             "<a id='w' href='%2' target='_blank'>new window</a></body></html>")
                                  .arg(server.url(QStringLiteral("/pixel.gif")).toString(), link));
        QWebEngineView *engine = view.engineView();
        QVERIFY(engine);
        QVERIFY(waitForLoad(engine));
        QWebEngineSettings *s = engine->page()->settings();
        QVERIFY(!s->testAttribute(QWebEngineSettings::JavascriptEnabled));
        QVERIFY(!s->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
        // Pictures from the web still have to load with this setting off, as the check on the
        // image below shows.
        QVERIFY(!s->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
        QVERIFY(!s->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
        QVERIFY(s->testAttribute(QWebEngineSettings::AutoLoadImages));
        // The page's own script did not run.
        QCOMPARE(evaluate(engine, QStringLiteral("document.getElementById('h').textContent")).toString(),
                 QStringLiteral("Head"));
        // The picture loaded, from the server.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(engine, QStringLiteral("document.getElementById('img').naturalWidth")).toInt() == 1, 10'000);
        QCOMPARE(server.hitCount(QStringLiteral("/pixel.gif")), 1);

        // A click on a link goes to the browser, and the reader stays on its page.
        const QUrl before = engine->url();
        // The click is sent from the separate script world, which shares the document but not the
        // page's scripts. The trailing true gives the script a plain result to return.
        evaluate(engine, QStringLiteral("document.getElementById('a').click(); true"));
        // The script returns before the navigation has been decided, so the launch has to be
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(g_launched.size(), 1, 10'000);
        QCOMPARE(g_launched.first(), QUrl(link));
        // Time for a navigation to show, in case the click had been both launched and followed.
        QTest::qWait(300);
        QCOMPARE(engine->url(), before);
        QCOMPARE(evaluate(engine, QStringLiteral("document.getElementById('h').textContent")).toString(),
                 QStringLiteral("Head"));
        // A link to a local file is neither launched nor followed; a new window neither.
        evaluate(engine, QStringLiteral("document.getElementById('f').click(); true"));
        evaluate(engine, QStringLiteral("document.getElementById('w').click(); true"));
        QTest::qWait(500);
        // Still the one launch from the first link. The new window has the same web address as
        // that link, so it is the target attribute that makes the difference.
        QCOMPARE(g_launched.size(), 1);
        QCOMPARE(engine->url(), before);
        QCOMPARE(server.hitCount(QStringLiteral("/elsewhere")), 0);
    }
};

// Widgets need a full QApplication, unlike the other platform tests, which run without a GUI.
QTEST_MAIN(TestPlatformUi)
#include "tst_platform_ui.moc"
