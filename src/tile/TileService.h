#pragma once

#include "models/Article.h"

#include <QCoroTask>
#include <QString>

namespace Tolvane::Platform { class XmlDocument; }

namespace Tolvane::Services {

// The live tile and its periodic background task.
class TileService {
public:
    TileService() = delete;

    static inline const QString TaskName = QStringLiteral("Tolvane.LiveTileUpdate");

    // Puts the article on the tile; null or a blank title clears it.
    static void UpdateTile(Models::ArticlePtr article);
    static Platform::XmlDocument BuildTileXml(const Models::Article &article);
    static QString EscapeXml(const QString &text);

    static QCoro::Task<> RegisterTileTaskAsync(qint32 minutes);
    static void UnregisterTileTask();
    // Fire-and-forget; swallows every failure.
    static void ConfigureLiveTileTask();
    // The body of ConfigureLiveTileTask, for callers that want to know when it is
    // done (tests); never fails.
    static QCoro::Task<> configureLiveTileTaskAsync();
    static QCoro::Task<> RefreshLiveTileAsync();
};

} // namespace Tolvane::Services
