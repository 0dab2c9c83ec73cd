#pragma once

#include <QDateTime>

namespace Tolvane::Platform {

// The smallest date-time: 1 January of year 1, 00:00, offset zero. It stands for
// a date that a feed entry lacks.
QDateTime MinDateTime();
bool isMinDateTime(const QDateTime &value);

// The current local date-time, carrying the local offset.
QDateTime NowWithOffset();

} // namespace Tolvane::Platform
