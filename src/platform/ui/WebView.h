#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QWebEngineView;

namespace Tolvane::Platform {

class ReaderEngine;

// Shows HTML given as a string. The web engine (three helper processes, about
// 100 MB) is loaded and created the first time the view is shown with a page
// to show, never before. The engine is locked down for outside content: page scripts off,
// no access to local files, every permission request denied, no new windows, and
// a click on a link opens it in the system browser (http and https only) instead
// of navigating the view. Images load.
//
// The page is served from memory under the view's own URL scheme, not as a
// data: URL, which the engine caps at 2 MB once percent-encoded.
class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // The scheme the pages are served under.
    static const QString &urlScheme();
    // What the web engine takes only before it starts, for a process started by
    // root: the engine refuses to run its sandbox as root and would end the
    // program at its first page, so it runs without (as QTWEBENGINE_DISABLE_SANDBOX
    // does), which is said once on stderr. Every program that shows a WebView
    // calls it first.
    static void prepareApplication();
    // Whether the engine's sandbox has to be turned off: only for root, and only
    // when the environment has not already decided.
    static bool sandboxMustBeDisabled(unsigned effectiveUserId, const QByteArray &disableSandboxVariable,
                                      const QByteArray &chromiumFlags);

    void NavigateToString(const QString &html);

    // The last page given to NavigateToString (null before the first).
    const QString &currentHtml() const { return m_html; }
    // The engine's view, or null while it has not been created.
    QWebEngineView *engineView() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createEngine();
    void showCurrentPage();

    QString m_html;
    // Every page shown gets a new address, so the view navigates each time.
    quint64 m_pageNumber = 0;
    std::unique_ptr<ReaderEngine> m_engine;
};

} // namespace Tolvane::Platform
