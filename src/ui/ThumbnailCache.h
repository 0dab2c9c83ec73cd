#pragma once

#include "platform/Network.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

namespace Tolvane {

// Small pictures from the web (article thumbnails, feed icons), loaded in the
// background through the given network access (which must outlive the cache) and
// kept in memory, scaled to the size they are shown at. Asking never blocks: a picture not here yet is fetched and
// imageReady tells when it has come.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    ThumbnailCache(Platform::NetworkAccess &network, QSize size, QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The picture, or a null pixmap while it loads or when it cannot be had.
    QPixmap get(const QString &url);
    QSize size() const { return m_size; }

    int loadsStarted() const { return m_loadsStarted; }

Q_SIGNALS:
    void imageReady(const QString &url);

private:
    void pump();
    QCoro::Task<> load(QString url, std::shared_ptr<bool> alive);

    QSize m_size;
    Platform::NetworkAccess &m_network;
    QCache<QString, QPixmap> m_cache;
    QSet<QString> m_failed;
    QSet<QString> m_known; // queued or loading
    QStringList m_queue;
    int m_running = 0;
    int m_loadsStarted = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Tolvane
