#include "platform/ui/WebView.h"

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>

using namespace Tolvane;

namespace {
// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}
} // namespace

// This program, like tolvane, does not link the web engine: the reader loads it.
class TestWebViewLoading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void engineIsLoadedOnlyForTheFirstPageShown()
    {
        // Neither the engine nor a GL driver comes with the start.
        QVERIFY(!mapped("libQt6WebEngineCore"));
        QVERIFY(!QOpenGLContext::globalShareContext());
        Platform::WebView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Platform::WebView hidden;
        hidden.NavigateToString(QStringLiteral("<p>never shown</p>"));
        QVERIFY(!hidden.engineView());
        QVERIFY(!mapped("libQt6WebEngineCore"));
        QVERIFY(!mapped("tolvane_webengine"));
        QVERIFY(!QOpenGLContext::globalShareContext());

        view.NavigateToString(QStringLiteral("<p>first</p>"));
        QVERIFY(view.engineView());
        QVERIFY(mapped("tolvane_webengine"));
        QVERIFY(mapped("libQt6WebEngineCore"));
        // The engine loaded this late still serves and shows the page.
        QWidget *engine = view.findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(engine);
        QSignalSpy loaded(engine, SIGNAL(loadFinished(bool)));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);
    }
};

int main(int argc, char **argv)
{
    Platform::WebView::prepareApplication();
    QApplication app(argc, argv);
    TestWebViewLoading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview_loading.moc"
