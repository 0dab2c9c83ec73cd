/*
 * Lets Qt open the drop-down list, then shrinks and shifts it into the part of the window that
 * lies on the screen.
 */
#include "platform/ui/ComboBox.h"

#include <QAbstractItemView>
#include <QScreen>

namespace Tolvane::Platform {

ComboBox::ComboBox(QWidget *parent) : QComboBox(parent)
{
    view()->setTextElideMode(Qt::ElideRight);
}

void ComboBox::showPopup()
{
    QComboBox::showPopup();
    // Qt sizes the list to its longest entry and keeps it on the screen only.
    QWidget *popup = view()->window();
    if (popup == window())
        return;
    QRect bounds(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    if (const QScreen *s = screen())
        bounds = bounds.intersected(s->availableGeometry());
    if (bounds.isEmpty())
        return;
    QRect g = popup->geometry();
    g.setWidth(qMin(g.width(), bounds.width()));
    g.setHeight(qMin(g.height(), bounds.height()));
    // Sizes are capped first, so the upper limit cannot fall below the lower. With bounds from 0
    // to 299 and width 100, left stops at 200.
    g.moveLeft(qBound(bounds.left(), g.left(), bounds.right() - g.width() + 1));
    g.moveTop(qBound(bounds.top(), g.top(), bounds.bottom() - g.height() + 1));
    if (g != popup->geometry())
        popup->setGeometry(g);
}

} // namespace Tolvane::Platform
