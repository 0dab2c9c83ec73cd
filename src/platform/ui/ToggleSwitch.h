#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace Tolvane::Platform {

// An on/off switch. Setting IsOn from code raises Toggled before the setter
// returns, exactly like a tap does; setting the value it already has raises nothing.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    bool IsOn() const { return isChecked(); }
    void SetIsOn(bool value) { setChecked(value); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void Toggled();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QVariantAnimation *m_knob;
    qreal m_knobPosition = 0.0; // 0 off, 1 on
};

} // namespace Tolvane::Platform
