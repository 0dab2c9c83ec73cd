#pragma once

#include <QComboBox>

namespace Tolvane::Platform {

// A combo box whose list opens inside its window (and its screen): long entries
// are elided there rather than running past the window's edge.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);

    void showPopup() override;
};

} // namespace Tolvane::Platform
