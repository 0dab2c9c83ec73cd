#pragma once

#include <QDateTime>
#include <QStringView>

namespace Tolvane::Platform {

// Reads a feed date: RFC 822 / RFC 2822 (RSS) and RFC 3339 / ISO 8601 (Atom,
// Dublin Core), tolerant of what real feeds write. The result keeps the offset
// the text gives (Qt::OffsetFromUTC; Qt turns a zero offset into Qt::UTC); a
// text without zone is taken as UTC.
// An unreadable text gives MinDateTime().
QDateTime parseFeedDate(QStringView text);

} // namespace Tolvane::Platform
