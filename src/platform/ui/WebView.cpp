#include "platform/ui/WebView.h"

#include "platform/ui/Launcher.h"
#include "platform/ui/engine/ReaderEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QVBoxLayout>
#include <QtDebug>

namespace Tolvane::Platform {

namespace {

// The engine module lies in ../lib/tolvane beside an installed program, else in
// the build tree, where the program, the tests and the benchmarks run from it.
CreateReaderEngineFunction loadReaderEngine()
{
    static const CreateReaderEngineFunction create = []() -> CreateReaderEngineFunction {
        const QStringList candidates{
            QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/tolvane/") + QStringLiteral(TOLVANE_READER_ENGINE_FILE),
            QStringLiteral(TOLVANE_READER_ENGINE_BUILD_PATH),
        };
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path);
            if (auto function = reinterpret_cast<CreateReaderEngineFunction>(library.resolve("tolvane_create_reader_engine")))
                return function;
            qWarning().noquote() << "The reader's web engine could not be loaded:" << library.errorString();
            return nullptr;
        }
        qWarning().noquote() << "The reader's web engine is not installed; looked for" << candidates.join(QStringLiteral(", "));
        return nullptr;
    }();
    return create;
}

} // namespace

WebView::WebView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

WebView::~WebView() = default;

QWebEngineView *WebView::engineView() const
{
    return m_engine ? m_engine->view() : nullptr;
}

const QString &WebView::urlScheme()
{
    static const QString scheme = QStringLiteral("tolvane-reader");
    return scheme;
}

void WebView::prepareApplication()
{
    // The web view shares OpenGL contexts with the window. (The page scheme is
    // registered when the engine is loaded, before it starts.)
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebView::NavigateToString(const QString &html)
{
    m_html = html;
    if (m_engine)
        showCurrentPage();
    else if (isVisible())
        createEngine();
}

void WebView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_engine && !m_html.isNull())
        createEngine();
}

void WebView::createEngine()
{
    const CreateReaderEngineFunction create = loadReaderEngine();
    if (!create)
        return;
    ReaderEngineSetup setup;
    setup.scheme = urlScheme();
    setup.openLink = [](const QUrl &url) { Launcher::launchUri(url); };
    m_engine.reset(create(this, setup));
    layout()->addWidget(m_engine->widget());
    showCurrentPage();
}

void WebView::showCurrentPage()
{
    QUrl url;
    url.setScheme(urlScheme());
    url.setPath(QStringLiteral("/page/%1").arg(++m_pageNumber));
    m_engine->show(url, m_html.toUtf8());
}

} // namespace Tolvane::Platform
