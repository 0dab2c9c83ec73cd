/*
 * Holds the articles in a flat list and serves them to views by role. Each change is bracketed by
 * the begin and end calls that Qt requires, so attached views stay in step with m_items.
 */
#include "ui/ArticleListModel.h"

namespace Tolvane {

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
    beginResetModel();
    m_items.clear();
    endResetModel();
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
