#include "ui/ArticleListModel.h"

#include <QThreadPool>
#include <memory>
#include <utility>

namespace Tolvane {

namespace {
// Articles are plain records (no events, timers or connections), so the last
// reference may go on any thread. The list sits in a holder that the worker
// empties, so no copy of it is freed back on this thread.
void releaseOffThread(QList<Models::ArticlePtr> rows)
{
    if (rows.isEmpty())
        return;
    const auto holder = std::make_shared<QList<Models::ArticlePtr>>(std::move(rows));
    QThreadPool::globalInstance()->start([holder] { holder->clear(); });
}
} // namespace

int ArticleListModel::rowCount(const QModelIndex &parent) const
{
    // Items have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ArticleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Models::ArticlePtr &article = m_items.at(index.row());
    switch (role) {
    case ArticleRole:
        return QVariant::fromValue(article);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return article->Title();
    case Qt::ToolTipRole:
        return article->FeedAndDate();
    default:
        return {};
    }
}

void ArticleListModel::Clear()
{
    if (m_items.isEmpty())
        return;
    Replace({});
}

void ArticleListModel::Replace(QList<Models::ArticlePtr> list)
{
    beginResetModel();
    std::swap(m_items, list);
    endResetModel();
    releaseOffThread(std::move(list));
}

void ArticleListModel::Append(Models::ArticlePtr article)
{
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.append(std::move(article));
    endInsertRows();
}

void ArticleListModel::AppendRange(const QList<Models::ArticlePtr> &list)
{
    if (list.isEmpty())
        return;
    const int first = int(m_items.size());
    // The last row is inclusive: adding 3 articles to 5 announces rows 5 to 7. An empty list would
    // put the last row before the first, hence the early return.
    beginInsertRows({}, first, first + int(list.size()) - 1);
    m_items.append(list);
    endInsertRows();
}

} // namespace Tolvane
