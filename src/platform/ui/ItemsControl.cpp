#include "platform/ui/ItemsControl.h"

#include <QApplication>
#include <QVBoxLayout>

namespace Tolvane::Platform {

ItemsControl::ItemsControl(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
}

void ItemsControl::SetItemsSource(std::optional<QVariantList> items)
{
    // Hiding a row that holds focus sends focus to the next one, and an enclosing
    // scroll area follows each step down to the last row: park focus here first.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // Rows go later: the click that replaces them may come from one of their buttons.
    for (QWidget *row : std::as_const(m_rows)) {
        row->hide();
        m_layout->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    m_items = std::move(items);
    if (!m_items || !m_template)
        return;
    for (const QVariant &item : std::as_const(*m_items)) {
        QWidget *row = m_template(item, this);
        if (!row)
            continue;
        m_layout->addWidget(row);
        m_rows.append(row);
    }
}

} // namespace Tolvane::Platform
