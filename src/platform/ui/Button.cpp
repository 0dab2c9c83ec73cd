#include "platform/ui/Button.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace Tolvane::Platform {

Button::Button(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

void Button::SetBackground(BrushPtr brush)
{
    m_background = std::move(brush);
    update();
}

QSize Button::sizeHint() const
{
    // Touch-friendly: at least 40 px high, with room around the text.
    const QSize base = QPushButton::sizeHint();
    return {qMax(base.width() + 16, 44), qMax(base.height() + 8, 40)};
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Button);
    if (const auto *solid = dynamic_cast<const SolidColorBrush *>(m_background.get()))
        fill = QColor::fromRgba(solid->color().argb());
    if (!isEnabled())
        fill = fill.darker(150);
    else if (isDown())
        fill = fill.darker(130);
    else if (underMouse())
        fill = fill.lighter(fill.lightness() < 40 ? 250 : 120);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    }

    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor textColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                             QPalette::ButtonText);
    p.setPen(textColor);
    const QRect content = rect().adjusted(8, 0, -8, 0);
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 8;
        const int x = content.left() + qMax(0, (content.width() - is.width() - textWidth) / 2);
        const QRect iconRect(x, (height() - is.height()) / 2, is.width(), is.height());
        icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        if (!text().isEmpty())
            p.drawText(QRect(iconRect.right() + 8, 0, content.right() - iconRect.right() - 8, height()),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    } else {
        p.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}

} // namespace Tolvane::Platform
