/*
 * Turns one article into the application's tile and keeps a background task registered or removed
 * to match the live tile setting. A refresh loads the feeds through its own DataService, fetches
 * their articles and hands the first to UpdateTile, which gets its markup from BuildTileXml.
 * Configuration reads the setting and goes either to RegisterTileTaskAsync, which itself removes
 * earlier registrations first, or straight to UnregisterTileTask. Both recognise the task by
 * TaskName alone, so that name has to stay the same between registering and removing.
 */
#include "tile/TileService.h"

#include "feeds/FeedService.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/tile/TileUpdates.h"
#include "store/DataService.h"

#include <QtDebug>
#include <algorithm>

namespace Tolvane::Services {

using Platform::BackgroundAccessStatus;
using Platform::TileUpdateManager;

void TileService::UpdateTile(Models::ArticlePtr article)
{
    auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
    // A null article is the way to ask for an empty tile; a blank title counts the same, as each
    // binding needs a title to show.
    if (!article || Platform::isBlank(article->Title())) {
        updater.Clear();
        return;
    }
    // A title XML cannot carry, or a tile file that cannot be replaced, leaves the
    // previous tile in place; the caller carries on.
    try {
        // The whole document is built before the updater is called, so a failure in building it
        // never reaches Update.
        Platform::TileNotification notification(BuildTileXml(*article));
        updater.Update(notification);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The tile was not updated:" << Platform::errorMessage(e);
    } catch (...) {
        qWarning() << "The tile was not updated";
    }
}

Platform::XmlDocument TileService::BuildTileXml(const Models::Article &article)
{
    const QString title = EscapeXml(article.Title());
    // This and the image stay empty when the article lacks the value, so the concatenation below
    // drops the whole element rather than emit an empty one.
    QString feedLine;
    if (!article.FeedTitle().isEmpty())
        feedLine = QStringLiteral("<text hint-style=\"captionSubtle\">") + EscapeXml(article.FeedTitle())
            + QStringLiteral("</text>");
    QString image;
    if (!article.ImageUrl().isEmpty())
        image = QStringLiteral("<image placement=\"background\" hint-overlay=\"60\" src=\"") + EscapeXml(article.ImageUrl())
            + QStringLiteral("\" />");

    const QString xml =
        QStringLiteral("<tile><visual branding=\"name\"><binding template=\"TileMedium\" branding=\"none\">"
                       "<text hint-style=\"body\" hint-wrap=\"true\" hint-maxLines=\"5\">")
        + title + QStringLiteral("</text></binding><binding template=\"TileWide\">") + image + feedLine
        + QStringLiteral("<text hint-style=\"base\" hint-wrap=\"true\" hint-maxLines=\"3\">") + title
        + QStringLiteral("</text></binding><binding template=\"TileLarge\">") + feedLine
        + QStringLiteral("<text hint-style=\"subtitle\" hint-wrap=\"true\" hint-maxLines=\"6\">") + title
        + QStringLiteral("</text></binding></visual></tile>");

    Platform::XmlDocument document;
    document.LoadXml(xml);
    return document;
}

QString TileService::EscapeXml(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    QString escaped = text;
    // The ampersand must go first: "a<b" becomes "a&lt;b", but replacing ampersands last would
    // turn that into "a&amp;lt;b". Quotes are escaped too because the image address sits inside a
    // quoted attribute.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return escaped;
}

QCoro::Task<> TileService::RegisterTileTaskAsync(qint32 minutes)
{
    const BackgroundAccessStatus status = co_await Platform::BackgroundExecutionManager::RequestAccessAsync();
    // A denial returns before anything is removed, so an existing registration stays as it was.
    if (status == BackgroundAccessStatus::DeniedBySystemPolicy || status == BackgroundAccessStatus::DeniedByUser)
        co_return;

    // From here to Register nothing suspends, so overlapping calls leave one registration.
    const qint32 freshness = std::max(minutes, 15);
    UnregisterTileTask();
    Platform::BackgroundTaskBuilder builder;
    builder.SetName(TaskName);
    // The lower bound of 15 also keeps the cast sound: 5 gives 15 and 60 stays 60, while an
    // unbounded -1 would wrap to 4294967295.
    builder.SetTrigger(Platform::TimeTrigger(quint32(freshness), false));
    builder.AddCondition(Platform::SystemCondition(Platform::SystemConditionType::InternetAvailable));
    const Platform::BackgroundTaskRegistration registration = builder.Register();

    // The user manager takes the units afterwards; a refusal there is this call's failure.
    co_await registration.AppliedAsync();
}

void TileService::UnregisterTileTask()
{
    // The loop goes on after a match, so duplicates under the name are removed as well.
    for (auto registration : Platform::BackgroundTaskRegistration::AllTasks()) {
        if (registration.Name() == TaskName)
            registration.Unregister(true);
    }
}

QCoro::Task<> TileService::configureLiveTileTaskAsync()
{
    // A launch never fails because of the background task.
    try {
        DataService store;
        if (store.IsLiveTileEnabled())
            co_await RegisterTileTaskAsync(store.GetRefreshIntervalMinutes());
        else
            UnregisterTileTask();
    } catch (const std::exception &e) {
        qWarning().noquote() << "The live tile task was not configured:" << Platform::errorMessage(e);
    } catch (...) {
        qWarning() << "The live tile task was not configured";
    }
}

void TileService::ConfigureLiveTileTask()
{
    // The caller gets control back without the outcome; failures end in the log because the
    // coroutine catches them itself.
    Platform::FireAndForget(configureLiveTileTaskAsync(), "live tile task configuration");
}

QCoro::Task<> TileService::RefreshLiveTileAsync()
{
    DataService store;
    co_await store.LoadFeedsAsync();
    // Switching the setting off also wipes what an earlier refresh left on the tile.
    if (!store.IsLiveTileEnabled()) {
        TileUpdateManager::CreateTileUpdaterForApplication().Clear();
        co_return;
    }
    if (store.Feeds().isEmpty()) {
        UpdateTile(nullptr);
        co_return;
    }
    FeedService feeds;
    // Unlike configuration, nothing is caught here: an exception from loading or fetching passes
    // to whoever awaits this task, and the tile keeps its content.
    const QList<Models::ArticlePtr> articles = co_await feeds.FetchAllAsync(store.Feeds());
    // An empty result becomes null and so clears the tile.
    UpdateTile(articles.isEmpty() ? nullptr : articles.first());
}

} // namespace Tolvane::Services
