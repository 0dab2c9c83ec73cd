// Frame time of the article list while it scrolls through thousands of articles,
// half of them with thumbnails served from a loopback server.
#include "platform/DateTime.h"
#include "support/TestHttpServer.h"
#include "ui/ArticleDelegate.h"
#include "ui/ArticleListModel.h"
#include "ui/ThumbnailCache.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>

using namespace Tolvane;

// Takes the number of articles and of frames as optional arguments. It fills the list once and
// times that, then scrolls up and down, timing each frame, and prints percentiles at the end.
int main(int argc, char **argv)
{
    // Has to happen before the QApplication is constructed, which loads the platform plugin. A
    // platform chosen by the caller is kept; otherwise the offscreen one allows a run without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int frames = argc > 2 ? QByteArray(argv[2]).toInt() : 3000;

    QImage picture(640, 400, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the picture is encoded below.
        QPainter p(&picture);
        QLinearGradient g(0, 0, 640, 400);
        g.setColorAt(0, QColor(30, 90, 160));
        g.setColorAt(1, QColor(200, 120, 40));
        p.fillRect(picture.rect(), g);
    }
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 85);
    }
    Testing::TestHttpServer server;
    // The lambda holds its own copy of the bytes and answers each request with the same picture.
    server.route(QStringLiteral("/img"), [jpeg](const Testing::TestHttpServer::Request &) {
        return Testing::TestHttpServer::Response::ok(jpeg, "image/jpeg");
    });

    const QString summary = QStringLiteral(
        "The council met on Tuesday evening to discuss the new cycle lanes along the river, the budget for the "
        "library and the long-delayed repairs of the old bridge, which residents have asked about for years.");
    QList<Models::ArticlePtr> list;
    QDateTime when = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_shared<Models::Article>();
        a->SetTitle(QStringLiteral("Headline number %1: something happened somewhere and people want to read about it")
                        .arg(i));
        a->SetFeedTitle(QStringLiteral("Feed %1").arg(i % 20));
        // One minute apart and newest first: article 60 is an hour older than article 0.
        a->SetPublishedDate(when.addSecs(-60 * i));
        a->SetSummary(summary);
        // Even numbers get a picture. The number in the query makes each address different, so the
        // articles do not share a single thumbnail address.
        if (i % 2 == 0)
            a->SetImageUrl(server.url(QStringLiteral("/img?%1").arg(i)).toString());
        list.append(a);
    }

    QListView view;
    QPalette pal = view.palette();
    pal.setColor(QPalette::Base, QColor(0x1a, 0x1a, 0x1c));
    pal.setColor(QPalette::Window, QColor(0x0b, 0x0b, 0x0c));
    pal.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    view.setPalette(pal);
    view.setStyleSheet(QStringLiteral(
        "QListView { background: #0b0b0c; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: #3a3a3f; border-radius: 4px; min-height: 32px; }"));
    ArticleListModel model;
    Platform::NetworkAccess network;
    // Takes network, which is declared before it and therefore outlives it.
    ThumbnailCache thumbnails(network, QSize(ArticleDelegate::Thumb, ArticleDelegate::Thumb));
    view.setModel(&model);
    // setItemDelegate does not take ownership; the view as parent is what deletes the delegate.
    view.setItemDelegate(new ArticleDelegate(&thumbnails, &view));
    // Lets the view measure one row and assume it for the rest, instead of asking for the size of
    // thousands.
    view.setUniformItemSizes(true);
    // Makes the scroll bar count pixels. With per-item scrolling, the step of 90 below would mean
    // 90 rows.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // qOverload<>() selects the update() without arguments; it schedules a paint of the whole
    // viewport, done in a later pass of the event loop.
    QObject::connect(&thumbnails, &ThumbnailCache::imageReady, view.viewport(), qOverload<>(&QWidget::update));
    view.resize(1000, 720);
    view.show();
    // Gets the work of showing the window out of the way before the clock starts.
    app.processEvents();

    QElapsedTimer fill;
    fill.start();
    model.AppendRange(list);
    // repaint() paints before it returns. update() would only queue the paint, and the clock would
    // miss it.
    view.viewport()->repaint();
    const double fillMs = fill.nsecsElapsed() / 1e6;

    QScrollBar *bar = view.verticalScrollBar();
    const int step = 90; // px per frame: a brisk fling
    std::vector<double> ms;
    ms.reserve(frames);
    int value = 0;
    int direction = 1;
    for (int f = 0; f < frames; ++f) {
        value += direction * step;
        // Turns round at either end and clamps to the range. With a maximum of 1000, 990 + 90 =
        // 1080 becomes 1000, and the next frame goes to 910.
        if (value >= bar->maximum() || value <= 0) {
            direction = -direction;
            value = std::clamp(value, 0, bar->maximum());
        }
        // The clock covers moving the bar and painting. Events handled after it is read, such as
        // arriving thumbnails, do not count towards the frame.
        QElapsedTimer t;
        t.start();
        bar->setValue(value);
        view.viewport()->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
        // Let thumbnails arrive between frames, as the event loop would.
        app.processEvents();
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // Picks the value at position p in the sorted times: of 3000 frames, 0.99 gives index 2970.
    // The min() keeps the index within the vector for p = 1.
    const auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, size_t(p * sorted.size()))]; };
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("articles %d, frames %d, step %d px, viewport %dx%d\n", count, frames, step,
                view.viewport()->width(), view.viewport()->height());
    std::printf("fill list + first paint: %.2f ms\n", fillMs);
    std::printf("frame ms: mean %.3f  p50 %.3f  p95 %.3f  p99 %.3f  max %.3f\n", sum / ms.size(), pct(0.5),
                pct(0.95), pct(0.99), sorted.back());
    std::printf("thumbnail loads started: %d\n", thumbnails.loadsStarted());
    return 0;
}
