#pragma once

#include <QFont>
#include <QStyledItemDelegate>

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

    static constexpr int Thumb = 76;
    static constexpr int Padding = 14;

private:
    ThumbnailCache *m_thumbnails;
};

} // namespace Tolvane
