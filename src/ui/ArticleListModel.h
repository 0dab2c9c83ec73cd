#pragma once

#include "models/Article.h"

#include <QAbstractListModel>
#include <QList>

namespace Tolvane {

// The article list as the list view sees it: every change is announced.
class ArticleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { ArticleRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    int Count() const { return int(m_items.size()); }
    const Models::ArticlePtr &At(int i) const { return m_items.at(i); }
    const QList<Models::ArticlePtr> &items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }

    // Both announce one reset. The rows they drop are freed on a worker thread:
    // tens of thousands of articles take far longer to free than a frame lasts.
    void Clear();
    void Replace(QList<Models::ArticlePtr> list);
    void Append(Models::ArticlePtr article);
    // Appends all of them, in order, announced as one insertion.
    void AppendRange(const QList<Models::ArticlePtr> &list);

private:
    QList<Models::ArticlePtr> m_items;
};

} // namespace Tolvane

Q_DECLARE_METATYPE(Tolvane::Models::ArticlePtr)
