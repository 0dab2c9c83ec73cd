#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QWebEngineView;
class QWidget;

namespace Tolvane::Platform {

// The web engine behind WebView. It is a module of its own, loaded when the
// reader first shows a page: linked into the program, the engine's library and
// the Qt Quick libraries it pulls in would cost every start more than 10 MB and
// some 25 ms of loading, also when no article is ever opened.
class ReaderEngine {
public:
    virtual ~ReaderEngine() = default;
    // The engine's view (the same object as widget()).
    virtual QWebEngineView *view() const = 0;
    virtual QWidget *widget() const = 0;
    // Serves the bytes as the page at the address under the engine's scheme and
    // shows it.
    virtual void show(const QUrl &url, const QByteArray &html) = 0;
};

struct ReaderEngineSetup {
    QString scheme;                           // the scheme the pages are served under
    std::function<void(const QUrl &)> openLink; // a link the user clicked
};

using CreateReaderEngineFunction = ReaderEngine *(*)(QWidget *parent, const ReaderEngineSetup &setup);

} // namespace Tolvane::Platform

// The module's one entry point.
extern "C" Tolvane::Platform::ReaderEngine *tolvane_create_reader_engine(QWidget *parent,
                                                                        const Tolvane::Platform::ReaderEngineSetup &setup);
