/*
 * Fetches pictures by URL, crops them to one fixed size on a worker and keeps them in a
 * cost-limited cache. A lookup never waits: it returns the cached pixmap or an empty one, and may
 * queue a load. Each load that ends while the cache lives starts the next, and imageReady tells
 * callers to ask again. m_known holds queued and running URLs, m_failed those not to retry.
 */
#include "ui/ThumbnailCache.h"

#include "platform/Async.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

namespace Tolvane {

namespace {
constexpr int MaxParallelLoads = 6;
constexpr int MaxQueued = 200;
constexpr qsizetype MaxImageBytes = 8 * 1024 * 1024;

// Decodes and crops the picture to fill the box, off the UI thread.
QImage decodeToFill(QByteArray bytes, QSize box)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // For a 100x60 box, a 4000x3000 picture is decoded at 200x150, scaled to 100x75, then cropped
    // from y = 7.
    if (original.isValid() && (original.width() > 4 * box.width() || original.height() > 4 * box.height())) {
        // Let the decoder shrink large pictures on the way in: much cheaper.
        reader.setScaledSize(original.scaled(box * 2, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((image.width() - box.width()) / 2, (image.height() - box.height()) / 2, box.width(),
                     box.height());
    return image.copy(crop).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

ThumbnailCache::ThumbnailCache(Platform::NetworkAccess &network, QSize size, QObject *parent)
    : QObject(parent), m_size(size), m_network(network)
{
    m_cache.setMaxCost(48 * 1024); // KiB
}

ThumbnailCache::~ThumbnailCache()
{
    *m_alive = false;
}

QPixmap ThumbnailCache::get(const QString &url)
{
    if (url.isEmpty())
        return {};
    if (const QPixmap *hit = m_cache.object(url))
        return *hit;
    if (m_failed.contains(url) || m_known.contains(url))
        return {};
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_failed.insert(url);
        return {};
    }
    m_known.insert(url);
    // Newest asks first: they are what is on screen now.
    m_queue.prepend(url);
    // Dropped URLs also leave m_known, or a later get() could never queue them again.
    while (m_queue.size() > MaxQueued)
        m_known.remove(m_queue.takeLast());
    pump();
    return {};
}

void ThumbnailCache::pump()
{
    while (m_running < MaxParallelLoads && !m_queue.isEmpty()) {
        // Counted before the call, since load() may finish at once and re-enter pump().
        ++m_running;
        ++m_loadsStarted;
        Platform::FireAndForget(load(m_queue.takeFirst(), m_alive), "thumbnail load");
    }
}

QCoro::Task<> ThumbnailCache::load(QString url, std::shared_ptr<bool> alive)
{
    QImage image;
    try {
        const Platform::HttpResponse response = co_await m_network.get(QUrl(url), {});
        // The cache may have died during the wait, so the flag is checked before m_size is read.
        if (!*alive)
            co_return;
        if (response.body.size() <= MaxImageBytes) {
            const QSize box = m_size;
            const QByteArray bytes = response.body;
            const auto work = [bytes, box] { return decodeToFill(bytes, box); };
            image = co_await Platform::runOffThread(work);
        }
    } catch (...) {
        // A picture that cannot be had leaves its place empty.
    }
    if (!*alive)
        co_return;
    // Failures and oversized bodies arrive here too, so their slot is freed.
    --m_running;
    m_known.remove(url);
    if (image.isNull()) {
        m_failed.insert(url);
    } else {
        // Cost is in KiB, at least 1: 100x60 at 4 bytes per pixel gives 23.
        const int costKiB = qMax<qsizetype>(1, image.sizeInBytes() / 1024);
        m_cache.insert(url, new QPixmap(QPixmap::fromImage(std::move(image))), costKiB);
        Q_EMIT imageReady(url);
    }
    pump();
}

} // namespace Tolvane
