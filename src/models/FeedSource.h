#pragma once

#include <QString>
#include <memory>

namespace Tolvane::Models {

// One followed feed. Its identity is Url, compared ordinally ignoring case.
// Records are shared by reference: one object can sit in several lists.
class FeedSource {
public:
    FeedSource() = default;

    const QString &Title() const { return m_title; }
    void SetTitle(const QString &value) { m_title = value; }
    const QString &Url() const { return m_url; }
    void SetUrl(const QString &value) { m_url = value; }
    const QString &IconUrl() const { return m_iconUrl; }
    void SetIconUrl(const QString &value) { m_iconUrl = value; }

private:
    QString m_title;
    QString m_url;
    QString m_iconUrl;
};

using FeedSourcePtr = std::shared_ptr<FeedSource>;

} // namespace Tolvane::Models
