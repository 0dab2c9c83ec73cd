#pragma once

#include <QTimer>
#include <QWidget>

namespace Tolvane::Platform {

// A busy indicator: a spinning arc while active, nothing while inactive.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget *parent = nullptr);

    bool IsActive() const { return m_active; }
    void SetIsActive(bool value);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncTimer();
    QTimer m_timer;
    int m_angle = 0;
    bool m_active = false;
};

} // namespace Tolvane::Platform
