#pragma once

#include "platform/Color.h"

#include <QObject>
#include <QString>
#include <memory>

namespace Tolvane::Models {

// One hit of the feed search. Only IsSubscribed notifies a change.
class FeedSearchResult : public QObject {
    Q_OBJECT
public:
    FeedSearchResult() = default;

    const QString &Title() const { return m_title; }
    void SetTitle(const QString &value) { m_title = value; }
    const QString &Url() const { return m_url; }
    void SetUrl(const QString &value) { m_url = value; }
    const QString &Website() const { return m_website; }
    void SetWebsite(const QString &value) { m_website = value; }
    const QString &Description() const { return m_description; }
    void SetDescription(const QString &value) { m_description = value; }
    const QString &IconUrl() const { return m_iconUrl; }
    void SetIconUrl(const QString &value) { m_iconUrl = value; }
    qint64 Subscribers() const { return m_subscribers; }
    void SetSubscribers(qint64 value) { m_subscribers = value; }
    bool IsSubscribed() const { return m_isSubscribed; }
    // Raises PropertyChanged for "IsSubscribed", "AddButtonContent",
    // "AddButtonBackground" and "AddButtonEnabled", in that order, on a change.
    void SetIsSubscribed(bool value);

    // Display values, computed on every read.
    QString SubscribersText() const;
    // U+E73E (check mark) when followed, else U+E710 (plus): symbol-font code
    // points that no installed font draws, so the page shows its own marks for them.
    QString AddButtonContent() const;
    // A new brush on every read.
    Platform::SolidColorBrushPtr AddButtonBackground() const;
    bool AddButtonEnabled() const { return !m_isSubscribed; }
    Platform::Visibility IconVisibility() const;

Q_SIGNALS:
    void PropertyChanged(const QString &propertyName);

private:
    QString m_title;
    QString m_url;
    QString m_website;
    QString m_description;
    QString m_iconUrl;
    qint64 m_subscribers = 0;
    bool m_isSubscribed = false;
};

using FeedSearchResultPtr = std::shared_ptr<FeedSearchResult>;

} // namespace Tolvane::Models
