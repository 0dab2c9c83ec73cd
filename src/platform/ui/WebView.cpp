#include "platform/ui/WebView.h"

#include "platform/ui/Launcher.h"
#include "platform/ui/engine/ReaderEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QtDebug>

#include <cstdio>
#include <unistd.h>

QT_BEGIN_NAMESPACE
// Qt's own setter, the one QGuiApplication uses for AA_ShareOpenGLContexts and
// the web engine for itself.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace Tolvane::Platform {

namespace {

// The web engine draws through an OpenGL context shared with Qt's, which must
// exist before the engine's library is loaded. Asked for with
// AA_ShareOpenGLContexts, Qt makes it while it makes the application object,
// and so loads the GL driver (some 20 MB, most of it the driver's shader
// compiler) into every start; made here, it comes with the reader.
void ensureGlobalShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Set also when it could not be created (no GL at all): the engine then
    // draws without the GPU, where without any context it would crash.
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        delete QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
    });
}

// The engine module lies in ../lib/tolvane beside an installed program, else in
// the build tree, where the program, the tests and the benchmarks run from it.
CreateReaderEngineFunction loadReaderEngine()
{
    static const CreateReaderEngineFunction create = []() -> CreateReaderEngineFunction {
        ensureGlobalShareContext();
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

bool WebView::sandboxMustBeDisabled(unsigned effectiveUserId, const QByteArray &disableSandboxVariable,
                                    const QByteArray &chromiumFlags)
{
    if (effectiveUserId != 0 || !disableSandboxVariable.isNull())
        return false;
    return !chromiumFlags.split(' ').contains(QByteArrayLiteral("--no-sandbox"));
}

void WebView::prepareApplication()
{
    // Read by the engine when it starts, so it has to be in place before that.
    // (The shared OpenGL context and the page scheme come when the engine is
    // loaded, see createEngine.)
    if (sandboxMustBeDisabled(::geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
                              qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "tolvane: running as root: the article view runs without the web engine's sandbox\n");
    }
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
