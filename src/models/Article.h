#pragma once

#include "platform/Color.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

namespace Tolvane::Models {

// One entry of a feed. Built once by the feed service, then only read.
class Article : public QObject {
    Q_OBJECT
public:
    Article();

    const QString &Title() const { return m_title; }
    void SetTitle(const QString &value) { m_title = value; }
    const QString &FeedTitle() const { return m_feedTitle; }
    void SetFeedTitle(const QString &value) { m_feedTitle = value; }
    const QDateTime &PublishedDate() const { return m_publishedDate; }
    void SetPublishedDate(const QDateTime &value) { m_publishedDate = value; }
    const QString &Summary() const { return m_summary; }
    void SetSummary(const QString &value) { m_summary = value; }
    // Rebuilt from the stored form on each read (see SetContentHtml).
    QString ContentHtml() const;
    // Kept as UTF-8 when that form is smaller and gives back exactly the same text:
    // the content is most of what a long article list holds, and mostly ASCII.
    void SetContentHtml(const QString &value);
    const QString &Link() const { return m_link; }
    void SetLink(const QString &value) { m_link = value; }
    const QString &ImageUrl() const { return m_imageUrl; }
    void SetImageUrl(const QString &value) { m_imageUrl = value; }

    // Display values, computed on every read.
    QString DisplayDate() const;
    QString FeedAndDate() const;
    Platform::Visibility ImageVisibility() const;

Q_SIGNALS:
    // Never raised by Article; part of the change-notification interface.
    void PropertyChanged(const QString &propertyName);

private:
    QString m_title;
    QString m_feedTitle;
    QDateTime m_publishedDate;
    QString m_summary;
    // One of the two holds the content: the UTF-8 bytes, or else the text itself.
    QByteArray m_contentUtf8;
    QString m_contentHtml;
    QString m_link;
    QString m_imageUrl;
};

using ArticlePtr = std::shared_ptr<Article>;

} // namespace Tolvane::Models
