/*
 * Derives an article's date line and image visibility from its fields; both date texts share one
 * format.
 */
#include "models/Article.h"

#include "platform/Culture.h"
#include "platform/DateTime.h"

namespace Tolvane::Models {

Article::Article()
    : m_publishedDate(Platform::MinDateTime())
{
}

QString Article::DisplayDate() const
{
    return Platform::Culture::formatDayMonthYearTime(m_publishedDate);
}

QString Article::FeedAndDate() const
{
    const QString date = DisplayDate();
    // Without a feed title the date stands alone, with no leading comma.
    if (m_feedTitle.isEmpty())
        return date;
    return m_feedTitle + QStringLiteral(", ") + date;
}

Platform::Visibility Article::ImageVisibility() const
{
    return m_imageUrl.isEmpty() ? Platform::Visibility::Collapsed : Platform::Visibility::Visible;
}

} // namespace Tolvane::Models
