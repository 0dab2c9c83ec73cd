#include "platform/DateTime.h"

#include <QTimeZone>

namespace Tolvane::Platform {

QDateTime MinDateTime()
{
    static const QDateTime min(QDate(1, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 0);
    return min;
}

bool isMinDateTime(const QDateTime &value)
{
    // Compared as instants: the same instant at another offset is the minimum too.
    return !value.isValid() || value == MinDateTime();
}

QDateTime NowWithOffset()
{
    const QDateTime local = QDateTime::currentDateTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

} // namespace Tolvane::Platform
