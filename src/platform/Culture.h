#pragma once

#include <QDateTime>
#include <QString>

namespace Tolvane::Platform {

// The user's culture (QLocale()), for display values.
namespace Culture {
// The local date-time of the instant as "dd.MM.yyyy HH:mm", with the culture's
// time separator in place of the colon.
QString formatDayMonthYearTime(const QDateTime &instant);
// The culture's time separator (":" for most).
QString timeSeparator();
// A whole number with the culture's group separators ("N0").
QString formatGrouped(qint64 value);
} // namespace Culture

} // namespace Tolvane::Platform
