#include "models/Article.h"

#include "platform/Culture.h"
#include "platform/DateTime.h"

#include <QStringEncoder>
#include <utility>

namespace Tolvane::Models {

Article::Article()
    : m_publishedDate(Platform::MinDateTime())
{
}

QString Article::ContentHtml() const
{
    if (!m_contentUtf8.isNull())
        return QString::fromUtf8(m_contentUtf8);
    return m_contentHtml;
}

void Article::SetContentHtml(const QString &value)
{
    m_contentUtf8.clear();
    m_contentHtml.clear();
    // A lone surrogate has no UTF-8 form (the encoder reports it), and reading
    // UTF-8 drops a leading byte-order mark; null and empty stay as they were given.
    if (!value.isEmpty() && value.front() != QChar::ByteOrderMark) {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QByteArray utf8 = encoder.encode(value);
        if (!encoder.hasError() && utf8.size() < value.size() * qsizetype(sizeof(QChar))) {
            utf8.squeeze(); // the encoder leaves room for three bytes a character
            m_contentUtf8 = std::move(utf8);
            return;
        }
    }
    m_contentHtml = value;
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
