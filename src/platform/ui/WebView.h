#pragma once

#include <QString>
#include <QWidget>

class QWebEngineView;
class QWebEngineProfile;

namespace Tolvane::Platform {

// Shows HTML given as a string. The web engine (three helper processes, about
// 100 MB) is created the first time the view is shown with a page to show,
// never before. The engine is locked down for outside content: page scripts off,
// no access to local files, every permission request denied, no new windows, and
// a click on a link opens it in the system browser (http and https only) instead
// of navigating the view. Images load.
class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    void NavigateToString(const QString &html);

    // The last page given to NavigateToString (null before the first).
    const QString &currentHtml() const { return m_html; }
    // The engine's view, or null while it has not been created.
    QWebEngineView *engineView() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createEngine();

    QString m_html;
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace Tolvane::Platform
