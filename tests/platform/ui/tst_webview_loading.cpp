#include "platform/ui/WebView.h"

#include <QApplication>
#include <QFile>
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
        QVERIFY(!mapped("libQt6WebEngineCore"));
        Platform::WebView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Platform::WebView hidden;
        hidden.NavigateToString(QStringLiteral("<p>never shown</p>"));
        QVERIFY(!hidden.engineView());
        QVERIFY(!mapped("libQt6WebEngineCore"));
        QVERIFY(!mapped("tolvane_webengine"));

        view.NavigateToString(QStringLiteral("<p>first</p>"));
        QVERIFY(view.engineView());
        QVERIFY(mapped("tolvane_webengine"));
        QVERIFY(mapped("libQt6WebEngineCore"));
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
