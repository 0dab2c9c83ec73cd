/*
 * Draws an on/off switch over a checkable button, which owns the state, while m_knobPosition only
 * says where the knob is drawn. A change of state reaches the toggled handler, which slides or
 * jumps the knob and then emits Toggled. Painting reads both values: colours and text follow the
 * state at once, the knob follows the position.
 */
#include "platform/ui/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace Tolvane::Platform {

namespace {
constexpr int TrackWidth = 44;
constexpr int TrackHeight = 24;
constexpr int TextGap = 12;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent), m_knob(new QVariantAnimation(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_knob->setDuration(120);
    connect(m_knob, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_knobPosition = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        m_knob->stop();
        if (isVisible()) {
            // Starting from the drawn position lets a switch reversed halfway, say at 0.4, slide
            // back from there without a jump.
            m_knob->setStartValue(m_knobPosition);
            m_knob->setEndValue(on ? 1.0 : 0.0);
            m_knob->start();
        } else {
            m_knobPosition = on ? 1.0 : 0.0;
        }
        Q_EMIT Toggled();
    });
}

QSize ToggleSwitch::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("Off"));
    return {TrackWidth + TextGap + textWidth + 4, qMax(TrackHeight + 12, fontMetrics().height() + 12)};
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF track(1, (height() - TrackHeight) / 2.0, TrackWidth, TrackHeight);
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor off = pal.color(QPalette::Mid);
    QColor trackColor = IsOn() ? accent : QColor(0, 0, 0, 0);
    if (!isEnabled())
        trackColor = trackColor.alpha() ? trackColor.darker(160) : trackColor;
    p.setPen(IsOn() ? Qt::NoPen : QPen(off, 2));
    p.setBrush(trackColor);
    // The 1-pixel inset keeps the 2-pixel outline inside the track; the radius 24 / 2 - 1 = 11 is
    // half the remaining height of 22, giving round ends.
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), TrackHeight / 2.0 - 1, TrackHeight / 2.0 - 1);

    const qreal knobD = TrackHeight - 10;
    // The knob is 14 wide with a margin of 5 at each end, so it travels 44 - 10 - 14 = 20: x runs
    // from 6 when off to 26 when on.
    const qreal x = track.left() + 5 + m_knobPosition * (TrackWidth - 10 - knobD);
    p.setPen(Qt::NoPen);
    p.setBrush(IsOn() ? QColor(Qt::white) : pal.color(QPalette::WindowText));
    p.drawEllipse(QRectF(x, track.top() + 5, knobD, knobD));

    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), TrackHeight / 2.0 + 2, TrackHeight / 2.0 + 2);
    }

    p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRectF textRect(track.right() + TextGap, 0, width() - track.right() - TextGap, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, IsOn() ? tr("On") : tr("Off"));
}

} // namespace Tolvane::Platform
