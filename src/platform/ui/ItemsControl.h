#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace Tolvane::Platform {

// A vertical list of row widgets, one per item, made by the item template.
// Setting the items source replaces every row.
class ItemsControl : public QWidget {
    Q_OBJECT
public:
    using ItemTemplate = std::function<QWidget *(const QVariant &item, QWidget *parent)>;

    explicit ItemsControl(QWidget *parent = nullptr);

    void SetItemTemplate(ItemTemplate itemTemplate) { m_template = std::move(itemTemplate); }
    // nullopt: no items source at all (nothing shown).
    void SetItemsSource(std::optional<QVariantList> items);
    const std::optional<QVariantList> &ItemsSource() const { return m_items; }

    // The row widget of each item, in item order.
    const QList<QWidget *> &rows() const { return m_rows; }

private:
    QVBoxLayout *m_layout;
    ItemTemplate m_template;
    std::optional<QVariantList> m_items;
    QList<QWidget *> m_rows;
};

} // namespace Tolvane::Platform
