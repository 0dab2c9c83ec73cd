#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include "models/Article.h"

namespace Tolvane {

class ThumbnailCache;

// Paints one article row: title, feed and date, two lines of summary, and the
// thumbnail when the article has a picture. Rows have one fixed height, so the
// list lays out thousands of them without measuring each.
class ArticleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ArticleDelegate(ThumbnailCache *thumbnails, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The picture's address to load: a relative one (feeds often give the first
    // image of their HTML as a path) is taken relative to the article's page.
    static QString thumbnailAddress(const Models::Article &article);

    static constexpr int Thumb = 76;
    static constexpr int Padding = 14;

private:
    ThumbnailCache *m_thumbnails;
};

} // namespace Tolvane
