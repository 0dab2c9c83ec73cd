/*
 * A timer advances the arc's angle and requests repaints; activation, show and hide all pass
 * through syncTimer, which decides whether it runs.
 */
#include "platform/ui/ProgressRing.h"

#include <QPainter>

namespace Tolvane::Platform {

ProgressRing::ProgressRing(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 60 steps of 6 degrees at 16 ms make a turn in about a second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ProgressRing::SetIsActive(bool value)
{
    if (m_active == value)
        return;
    m_active = value;
    syncTimer();
    // With the timer stopped, nothing else here would erase the last arc.
    update();
}

void ProgressRing::syncTimer()
{
    // Spinning costs frames; only spin while someone can see it.
    if (m_active && isVisible())
        m_timer.start();
    else
        m_timer.stop();
}

void ProgressRing::showEvent(QShowEvent *) { syncTimer(); }
void ProgressRing::hideEvent(QHideEvent *) { syncTimer(); }

void ProgressRing::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 6;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(palette().color(QPalette::Highlight), qMax(2.0, side / 9.0), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // arc clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

} // namespace Tolvane::Platform
