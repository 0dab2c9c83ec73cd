#pragma once

#include "models/FeedSource.h"
#include "platform/AsyncLock.h"
#include "platform/Settings.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace Tolvane::Services {

// Owns the list of followed feeds ("feeds.json" in the local folder) and the
// settings container through which every application setting is read and written.
class DataService {
public:
    DataService();

    // The address a first start follows.
    static QString DefaultFeedUrl();
    static QString DefaultFeedTitle();

    // The followed feeds, in the store's order. Only the store's operations change it.
    const QList<Models::FeedSourcePtr> &Feeds() const { return Feeds_; }

    QCoro::Task<> LoadFeedsAsync();
    QCoro::Task<> SaveFeedsAsync();
    QCoro::Task<bool> AddFeedAsync(QString title, QString url, QString iconUrl);
    bool ContainsFeedUrl(const QString &url) const;
    QCoro::Task<> RemoveFeedAsync(QString url);

    // Settings ("liveTileEnabled", "refreshIntervalMinutes").
    bool IsLiveTileEnabled() const;
    void SetLiveTileEnabled(bool value);
    qint32 GetRefreshIntervalMinutes() const;
    void SetRefreshIntervalMinutes(qint32 value);

    Platform::ApplicationDataContainer &settings() { return settings_; }

    // How every setting is read: an absent key gives `fallback`, and so does a
    // value that is not of the key's type (a hand edit, say), which is reported
    // once per key and process and replaced by the next write of the setting.
    static bool ReadBooleanSetting(const Platform::PropertySet &values, const QString &key, bool fallback);
    static qint32 ReadInt32Setting(const Platform::PropertySet &values, const QString &key, qint32 fallback);

    // Whether the last load found "feeds.json" there but could not read it, and no
    // save has replaced it since. Saves keep a copy of such a file before they
    // replace it, and fail rather than replace one that cannot be copied.
    bool CouldNotReadFeeds() const;

    // The list file helpers, for the element type FeedSource.
    QCoro::Task<> SaveListAsync(QList<Models::FeedSourcePtr> list, QString name);
    QCoro::Task<QList<Models::FeedSourcePtr>> LoadListAsync(QString name);

    // The exact JSON form of the list file. A null entry stands for an absent one.
    static QByteArray WriteFeedSourceListToJson(const QList<Models::FeedSourcePtr> &list);
    static void WriteFeedSourceToJson(QByteArray &out, const Models::FeedSource &feed);
    // Throws FormatError on any breach of the reading rules. A root null gives an
    // empty list.
    static QList<Models::FeedSourcePtr> ReadFeedSourceListFromJson(const QByteArray &json);

    // Ordinal comparison ignoring case, as feed identity is compared.
    static bool UrlsMatch(const QString &a, const QString &b);

    // For tests only: whether a save holds the lock and who waits for it.
    Platform::AsyncLock &saveLockForTests() { return saveLock; }

private:
    Platform::AsyncLock saveLock;
    Platform::ApplicationDataContainer settings_;
    QList<Models::FeedSourcePtr> Feeds_;
    // Names of list files that the last load of each found present but could not
    // read; the next save of such a file keeps a copy of its bytes first.
    QSet<QString> damagedFiles_;
};

} // namespace Tolvane::Services
