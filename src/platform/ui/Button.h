#pragma once

#include "platform/Color.h"

#include <QPushButton>
#include <optional>

namespace Tolvane::Platform {

// The WCAG contrast ratio of two colours, from 1 (same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// A flat button painted with a Brush object. The colour is read from the brush
// at every paint, so buttons that share a brush change together when its colour
// changes (call update() on them, or on their window, after changing it).
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget *parent = nullptr);

    const BrushPtr &Background() const { return m_background; }
    void SetBackground(BrushPtr brush);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    BrushPtr m_background;
    std::optional<quint64> m_lastPressAt;
};

} // namespace Tolvane::Platform
