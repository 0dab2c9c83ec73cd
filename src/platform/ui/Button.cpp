#include "platform/ui/Button.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace Tolvane::Platform {

namespace {
// Relative luminance as WCAG defines it.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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
    QColor textColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // A disabled button can still show a state (the check mark of a followed feed
    // on green): grey text of about the fill's brightness would vanish there.
    if (!isEnabled() && contrastRatio(textColor, fill) < 3.0)
        textColor = palette().color(QPalette::Active, QPalette::ButtonText);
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

void Button::mousePressEvent(QMouseEvent *event)
{
    m_lastPressAt = event->timestamp();
    QPushButton::mousePressEvent(event);
}

void Button::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double-click to whatever is under the
    // pointer now. When the first click rebuilt a list (removing a feed), that is
    // another row's button, which must not take it as a click of its own.
    const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    if (!m_lastPressAt || event->timestamp() < *m_lastPressAt || event->timestamp() - *m_lastPressAt > interval) {
        event->accept();
        return;
    }
    QPushButton::mouseDoubleClickEvent(event);
}

} // namespace Tolvane::Platform
