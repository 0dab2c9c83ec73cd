#pragma once

#include <QWidget>

namespace Tolvane {

// The application's only page.
class MainPage : public QWidget {
    Q_OBJECT
public:
    explicit MainPage(QWidget *parent = nullptr);
    ~MainPage() override;
};

} // namespace Tolvane
