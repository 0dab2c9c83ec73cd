#include "platform/ui/engine/ReaderEngine.h"

#include <QBuffer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace Tolvane::Platform {

namespace {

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

class ReaderPage : public QWebEnginePage {
public:
    ReaderPage(QWebEngineProfile *profile, const ReaderEngineSetup &setup, QObject *parent)
        : QWebEnginePage(profile, parent), m_scheme(setup.scheme), m_openLink(setup.openLink)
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
            m_openLink(url);
            return false;
        }
        const QString scheme = url.scheme().toLower();
        // The view itself only ever shows its own pages; a meta refresh or a form
        // in an article must not take it anywhere else (least of all to a file).
        if (isMainFrame)
            return scheme == m_scheme || url == QUrl(QStringLiteral("about:blank"));
        // Embedded frames may show web content, nothing local.
        return scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || url == QUrl(QStringLiteral("about:blank"));
    }

    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override
    {
        return {};
    }

private:
    QString m_scheme;
    std::function<void(const QUrl &)> m_openLink;
};


// The scheme must be known before the engine starts, which is when the first
// profile is made; loading the module comes before that.
void registerScheme(const QString &name)
{
    const QByteArray bytes = name.toLatin1();
    if (QWebEngineUrlScheme::schemeByName(bytes).name() == bytes)
        return;
    QWebEngineUrlScheme scheme(bytes);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // No flags. A secure scheme would make the articles' plain-http pictures
    // mixed content; a local one may not load remote pictures at all here
    // (LocalContentCanAccessRemoteUrls is off) and would be let near local
    // resources; nothing else needs to fetch the page across origins.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

class WebEngineReader : public ReaderEngine {
public:
    WebEngineReader(QWidget *parent, const ReaderEngineSetup &setup)
    {
        registerScheme(setup.scheme);
        // Off the record: nothing of the articles' sites (cookies, cache) is kept on disk.
        m_profile = new QWebEngineProfile();
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_schemeHandler = new ReaderSchemeHandler;
        m_profile->installUrlSchemeHandler(setup.scheme.toLatin1(), m_schemeHandler);
        m_view = new QWebEngineView(parent);
        m_view->setPage(new ReaderPage(m_profile, setup, m_view));
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
    }

    ~WebEngineReader() override
    {
        // The page must go before its profile, the profile before its scheme handler.
        delete m_view;
        delete m_profile;
        delete m_schemeHandler;
    }

    QWebEngineView *view() const override { return m_view; }
    QWidget *widget() const override { return m_view; }

    void show(const QUrl &url, const QByteArray &html) override
    {
        m_schemeHandler->setPage(url, html);
        m_view->load(url);
    }

private:
    QWebEngineProfile *m_profile = nullptr;
    ReaderSchemeHandler *m_schemeHandler = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace

} // namespace Tolvane::Platform

extern "C" Tolvane::Platform::ReaderEngine *tolvane_create_reader_engine(QWidget *parent,
                                                                        const Tolvane::Platform::ReaderEngineSetup &setup)
{
    return new Tolvane::Platform::WebEngineReader(parent, setup);
}
