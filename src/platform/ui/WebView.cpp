#include "platform/ui/WebView.h"

#include "platform/ui/Launcher.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

namespace Tolvane::Platform {

// Answers the view's requests on its scheme: the current page from memory,
// nothing else (earlier pages, other paths) at all.
class ReaderSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void setPage(const QUrl &url, const QByteArray &bytes)
    {
        m_url = url;
        m_bytes = bytes;
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (m_url.isEmpty() || job->requestUrl().adjusted(QUrl::RemoveFragment) != m_url) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the device on its own thread until the job ends; the
        // buffer holds its own (shared) copy of the bytes.
        auto *buffer = new QBuffer;
        buffer->setData(m_bytes);
        buffer->open(QIODevice::ReadOnly);
        connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }

private:
    QUrl m_url;
    QByteArray m_bytes;
};

namespace {

class ReaderPage : public QWebEnginePage {
public:
    ReaderPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
        QWebEngineSettings *s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        setBackgroundColor(Qt::black);

        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The article is outside content: its links belong in the browser, and
        // the reader keeps showing the article.
        if (type == NavigationTypeLinkClicked) {
            Launcher::launchUri(url);
            return false;
        }
        const QString scheme = url.scheme().toLower();
        // The view itself only ever shows its own pages; a meta refresh or a form
        // in an article must not take it anywhere else (least of all to a file).
        if (isMainFrame)
            return scheme == WebView::urlScheme() || url == QUrl(QStringLiteral("about:blank"));
        // Embedded frames may show web content, nothing local.
        return scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || url == QUrl(QStringLiteral("about:blank"));
    }

    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override
    {
        return {};
    }
};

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

WebView::~WebView()
{
    // The page must go before its profile, the profile before its scheme handler.
    delete m_view;
    m_view = nullptr;
    delete m_profile;
    m_profile = nullptr;
    delete m_schemeHandler;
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
    if (sandboxMustBeDisabled(::geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
                              qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "tolvane: running as root: the article view runs without the web engine's sandbox\n");
    }
    // The web view shares OpenGL contexts with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QByteArray name = urlScheme().toLatin1();
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // No flags. A secure scheme would make the articles' plain-http pictures
    // mixed content; a local one may not load remote pictures at all here
    // (LocalContentCanAccessRemoteUrls is off) and would be let near local
    // resources; nothing else needs to fetch the page across origins.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

void WebView::NavigateToString(const QString &html)
{
    m_html = html;
    if (m_view)
        showCurrentPage();
    else if (isVisible())
        createEngine();
}

void WebView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_view && !m_html.isNull())
        createEngine();
}

void WebView::createEngine()
{
    // Off the record: nothing of the articles' sites (cookies, cache) is kept on disk.
    m_profile = new QWebEngineProfile();
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_schemeHandler = new ReaderSchemeHandler;
    m_profile->installUrlSchemeHandler(urlScheme().toLatin1(), m_schemeHandler);
    m_view = new QWebEngineView(this);
    m_view->setPage(new ReaderPage(m_profile, m_view));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    layout()->addWidget(m_view);
    showCurrentPage();
}

void WebView::showCurrentPage()
{
    QUrl url;
    url.setScheme(urlScheme());
    url.setPath(QStringLiteral("/page/%1").arg(++m_pageNumber));
    m_schemeHandler->setPage(url, m_html.toUtf8());
    m_view->load(url);
}

} // namespace Tolvane::Platform
