#pragma once

#include <QColor>
#include <QWidget>

namespace Tolvane {

// A panel with rounded corners on the page's dark ground: rows and settings.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr) : QWidget(parent) {}
    static inline const QColor Fill{0x1c, 0x1c, 0x1f};

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Tolvane
