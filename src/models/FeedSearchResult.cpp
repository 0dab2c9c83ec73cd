/*
 * Turns a search hit's subscriber count, icon address and subscribed flag into display values. The
 * button's glyph and colour are derived from the flag on demand, so the setter has to announce
 * them along with the flag itself.
 */
#include "models/FeedSearchResult.h"

#include "platform/Culture.h"

namespace Tolvane::Models {

void FeedSearchResult::SetIsSubscribed(bool value)
{
    if (value == m_isSubscribed)
        return;
    // Stored before the signals, so a directly connected slot that reads the button values gets
    // the new ones.
    m_isSubscribed = value;
    Q_EMIT PropertyChanged(QStringLiteral("IsSubscribed"));
    Q_EMIT PropertyChanged(QStringLiteral("AddButtonContent"));
    Q_EMIT PropertyChanged(QStringLiteral("AddButtonBackground"));
    Q_EMIT PropertyChanged(QStringLiteral("AddButtonEnabled"));
}

QString FeedSearchResult::SubscribersText() const
{
    // A zero or negative count gives empty text instead of "0 subscribers".
    if (m_subscribers <= 0)
        return QString(QLatin1String(""));
    return Platform::Culture::formatGrouped(m_subscribers) + QStringLiteral(" subscribers");
}

QString FeedSearchResult::AddButtonContent() const
{
    return m_isSubscribed ? QString(QChar(0xE73E)) : QString(QChar(0xE710));
}

Platform::SolidColorBrushPtr FeedSearchResult::AddButtonBackground() const
{
    using Platform::ColorHelper::FromArgb;
    return std::make_shared<Platform::SolidColorBrush>(m_isSubscribed ? FromArgb(255, 0x4C, 0xD9, 0x64)
                                                                      : FromArgb(255, 0x33, 0x33, 0x33));
}

Platform::Visibility FeedSearchResult::IconVisibility() const
{
    return m_iconUrl.isEmpty() ? Platform::Visibility::Collapsed : Platform::Visibility::Visible;
}

} // namespace Tolvane::Models
