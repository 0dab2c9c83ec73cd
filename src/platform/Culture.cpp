/*
 * Formats dates and numbers for display: day, month and year in a fixed order, the time separator
 * and digit grouping from the default locale.
 */
#include "platform/Culture.h"

#include <QLocale>

namespace Tolvane::Platform::Culture {

QString timeSeparator()
{
    // QLocale has no accessor for it: take what stands after the hours in the
    // culture's short time format.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format.at(i) != QLatin1Char('h') && format.at(i) != QLatin1Char('H'))
        ++i;
    // Skips the whole run of hour letters: "HH:mm" leaves i at 2, and the next loop collects ":"
    // up to the 'm'.
    while (i < format.size() && (format.at(i) == QLatin1Char('h') || format.at(i) == QLatin1Char('H')))
        ++i;
    QString separator;
    while (i < format.size() && format.at(i) != QLatin1Char('m')) {
        // Quotes only delimit literal text, so "H'h'mm" yields "h".
        if (format.at(i) != QLatin1Char('\''))
            separator += format.at(i);
        ++i;
    }
    return separator.isEmpty() ? QStringLiteral(":") : separator;
}

QString formatDayMonthYearTime(const QDateTime &instant)
{
    // Converted before splitting, because the day can change too: 23:30 UTC is 00:30 the next day
    // at UTC+1.
    const QDateTime local = instant.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(d.day()) + QLatin1Char('.') + two(d.month()) + QLatin1Char('.')
        + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char(' ')
        + two(t.hour()) + timeSeparator() + two(t.minute());
}

QString formatGrouped(qint64 value)
{
    QLocale locale;
    // Clearing the flag groups digits even where the locale omits it, as the C locale does: 12345
    // becomes "12,345".
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

} // namespace Tolvane::Platform::Culture
