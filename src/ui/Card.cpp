/*
 * Fills the widget's area with a borderless rounded panel, antialiased and inset half a pixel.
 */
#include "ui/Card.h"

#include <QPainter>

namespace Tolvane {

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace Tolvane
