/*
 * Checks that the engine's sandbox is switched off for root when neither the variable nor a flag
 * has decided it, and that a page then loads. The decision is tested as a plain function over a
 * table and through its effect on the environment, which prepareApplication leaves behind before
 * the application object exists. The page test reads that effect and, when run as root, goes on to
 * a real load.
 */
#include "platform/ui/WebView.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <unistd.h>

using Tolvane::Platform::WebView;

// Started without QTWEBENGINE_DISABLE_SANDBOX, as a user (or a container) starts
// the program; the engine's helpers must still come up when that user is root.
class TestWebViewSandbox : public QObject {
    Q_OBJECT
public:
    // QTEST_MAIN calls this before it creates the application. The variable is cleared first, or a
    // value inherited from the shell would decide instead.
    static void initMain()
    {
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        WebView::prepareApplication();
    }

private Q_SLOTS:
    void sandboxIsTurnedOffOnlyForRoot_data()
    {
        QTest::addColumn<unsigned>("user");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("root") << 0u << QByteArray() << QByteArray() << true;
        QTest::newRow("root, other engine flags") << 0u << QByteArray() << QByteArray("--disable-gpu") << true;
        QTest::newRow("root, variable already set") << 0u << QByteArray("1") << QByteArray() << false;
        // An empty array that is not null means a variable set to nothing, which counts as a
        // decision; QByteArray() means unset.
        QTest::newRow("root, variable set empty") << 0u << QByteArray("") << QByteArray() << false;
        QTest::newRow("root, flag already given") << 0u << QByteArray() << QByteArray("--disable-gpu --no-sandbox")
                                                  << false;
        QTest::newRow("a user") << 1000u << QByteArray() << QByteArray() << false;
    }

    void sandboxIsTurnedOffOnlyForRoot()
    {
        QFETCH(unsigned, user);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, flags);
        QFETCH(bool, disabled);
        QCOMPARE(WebView::sandboxMustBeDisabled(user, variable, flags), disabled);
    }

    void pageShowsWithoutTheVariableGiven()
    {
        if (::geteuid() != 0) {
            QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
            QSKIP("the sandbox stays on for a user, where it may not work in this machine");
        }
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
        WebView view;
        view.resize(400, 300);
        view.show();
        view.NavigateToString(QStringLiteral("<p>article</p>"));
        QVERIFY(view.engineView());
        QSignalSpy loaded(view.engineView(), &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(20'000));
        QCOMPARE(loaded.first().first().toBool(), true);
        // The renderer is alive: the page has its text.
        QString text;
        // The text arrives later through the callback, so the comparison below keeps the event
        // loop running until then.
        view.engineView()->page()->toPlainText([&text](const QString &t) { text = t; });
        QTRY_COMPARE_WITH_TIMEOUT(text, QStringLiteral("article"), 10'000);
    }
};

QTEST_MAIN(TestWebViewSandbox)
#include "tst_webview_sandbox.moc"
