/*
 * Turns the date strings found in feeds into a QDateTime that keeps the offset it was written
 * with. Text starting with four digits is tried as an ISO form first; what that parser declines,
 * and all other text, goes to a tolerant scan that sorts words and numbers by their shape. Both
 * parsers share the clock and zone readers and finish in makeDateTime, where the ranges are
 * checked. The small readers take a position and work on a copy when they may fail, so a caller
 * can try another reading from the same place. Failure is reported as MinDateTime(), not as an
 * invalid date.
 */
#include "platform/syndication/FeedDates.h"

#include "platform/DateTime.h"

#include <QList>
#include <optional>

namespace Tolvane::Platform {

namespace {

// ASCII digits alone, because the readers subtract u'0' to get the value; QChar::isDigit would let
// other scripts' digits through.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Reads up to `maxDigits` digits at `pos`; advances `pos`. -1 when none.
int readNumber(QStringView s, qsizetype &pos, int maxDigits, int *digits = nullptr)
{
    int value = 0;
    int count = 0;
    // Stopping at maxDigits lets callers split a run: 4, 2 and 2 digits of "20240305" give 2024, 3
    // and 5. It also keeps the value small enough not to overflow.
    while (pos < s.size() && count < maxDigits && isDigit(s[pos])) {
        value = value * 10 + (s[pos].unicode() - u'0');
        ++pos;
        ++count;
    }
    if (digits)
        *digits = count;
    // A written zero is a valid number, so "no digits" needs a value of its own.
    return count ? value : -1;
}

int monthFromName(QStringView word)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        // Compares just the first three letters, so full names and "Sept" match too. The result is
        // 1 to 12, leaving 0 free for "no month".
        if (word.left(3).compare(QLatin1String(names[m], 3), Qt::CaseInsensitive) == 0)
            return m + 1;
    }
    return 0;
}

// Zone names as feeds write them, in minutes east of UTC. Where a name is
// ambiguous the reading most common in feeds wins: AST is Atlantic, IST is
// India, BST is British Summer Time. Unknown names count as UTC (see below).
std::optional<int> zoneFromName(QStringView word)
{
    struct Zone {
        const char *name;
        int minutes;
    };
    static const Zone zones[] = {
        {"GMT", 0},       {"UT", 0},        {"UTC", 0},       {"Z", 0},
        {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60},
        {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60},
        {"AKST", -9 * 60}, {"AKDT", -8 * 60}, {"HST", -10 * 60}, {"AST", -4 * 60},
        {"ADT", -3 * 60}, {"NST", -3 * 60 - 30}, {"NDT", -2 * 60 - 30},
        {"WET", 0},       {"WEST", 60},     {"BST", 60},      {"CET", 60},
        {"CEST", 120},    {"MET", 60},      {"MEST", 120},    {"EET", 120},
        {"EEST", 180},    {"MSK", 180},     {"IST", 5 * 60 + 30}, {"SGT", 8 * 60},
        {"HKT", 8 * 60},  {"AWST", 8 * 60}, {"JST", 9 * 60},  {"KST", 9 * 60},
        {"ACST", 9 * 60 + 30}, {"AEST", 10 * 60}, {"AEDT", 11 * 60},
        {"NZST", 12 * 60}, {"NZDT", 13 * 60},
    };
    for (const Zone &z : zones) {
        // The whole word must match, in either case: "est" gives -300, "ESTX" nothing.
        if (word.compare(QLatin1String(z.name), Qt::CaseInsensitive) == 0)
            return z.minutes;
    }
    return std::nullopt;
}

// "+hhmm", "+hh:mm", "+hh", "-..." at `pos`; advances past it.
std::optional<int> readOffset(QStringView s, qsizetype &pos)
{
    // Besides the hyphen, the typographic minus sign U+2212 is accepted.
    if (pos >= s.size() || (s[pos] != u'+' && s[pos] != u'-' && s[pos] != u'\u2212'))
        return std::nullopt;
    const int sign = s[pos] == u'+' ? 1 : -1;
    // Works on a copy, so pos stays put when the offset turns out to be malformed.
    qsizetype p = pos + 1;
    int digits = 0;
    const int first = readNumber(s, p, 4, &digits);
    if (first < 0)
        return std::nullopt;
    int hours = 0;
    int minutes = 0;
    // The digit count decides the split: "+0530" is 530 / 100 = 5 hours and 530 % 100 = 30
    // minutes, while "+05" is hours alone and may be followed by a colon and minutes.
    if (digits == 4) {
        hours = first / 100;
        minutes = first % 100;
    } else if (digits == 3) {
        hours = first / 100; // "+530"
        minutes = first % 100;
    } else {
        hours = first;
        if (p < s.size() && s[p] == u':') {
            qsizetype q = p + 1;
            int d = 0;
            const int m = readNumber(s, q, 2, &d);
            // Without exactly two digits after it, the colon is left unread and the hours stand
            // alone.
            if (d == 2) {
                minutes = m;
                p = q;
            }
        }
    }
    // Offsets up to 14:59 pass; a larger number is not taken for an offset at all.
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    pos = p;
    return sign * (hours * 60 + minutes);
}

int fullYear(int year, int digits)
{
    // Two-digit years as RFC 2822 reads them; three digits are years after 1900.
    if (digits == 2)
        return year < 50 ? 2000 + year : 1900 + year;
    if (digits == 3)
        return 1900 + year;
    return year;
}

QDateTime makeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       int offsetMinutes)
{
    // QTime accepts seconds up to 59, so 60 would otherwise lose the whole date.
    if (second == 60)
        second = 59; // a leap second
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // The parsers leave range checks to this point: 31 February or hour 25 ends here.
    if (!date.isValid() || !time.isValid())
        return MinDateTime();
    // Qt takes the offset in seconds. The clock time stays as written and is not shifted to UTC.
    const QDateTime result(date, time, Qt::OffsetFromUTC, offsetMinutes * 60);
    return result.isValid() ? result : MinDateTime();
}

// The defaults stand for midnight, used when a date has no time.
struct Clock {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// "hh:mm[:ss[.fff]]" at `pos`.
std::optional<Clock> readClock(QStringView s, qsizetype &pos)
{
    qsizetype p = pos;
    Clock c;
    c.hour = readNumber(s, p, 2);
    // The colon is what tells a time from a day or year, which parseRfc822Date relies on when it
    // tries each number as a clock.
    if (c.hour < 0 || p >= s.size() || s[p] != u':')
        return std::nullopt;
    ++p;
    int d = 0;
    c.minute = readNumber(s, p, 2, &d);
    if (d != 2)
        return std::nullopt;
    if (p < s.size() && s[p] == u':') {
        qsizetype q = p + 1;
        const int sec = readNumber(s, q, 2, &d);
        // Seconds are optional; if two digits do not follow, the colon is left unread and hours
        // and minutes still count.
        if (d == 2) {
            c.second = sec;
            p = q;
            if (p < s.size() && (s[p] == u'.' || s[p] == u',') && p + 1 < s.size() && isDigit(s[p + 1])) {
                ++p;
                // The scale runs 100, 10, 1, then 0, so ".5" gives 500 ms and ".1234" gives 123,
                // further digits adding nothing.
                int scale = 100;
                while (p < s.size() && isDigit(s[p])) {
                    c.msec += (s[p].unicode() - u'0') * scale;
                    scale /= 10;
                    ++p;
                }
            }
        }
    }
    pos = p;
    return c;
}

void skipSpace(QStringView s, qsizetype &pos)
{
    while (pos < s.size() && (s[pos].isSpace() || s[pos] == u','))
        ++pos;
}

// Zone after the time: an offset, a name, a name followed by an offset
// ("GMT+0200"), or nothing (UTC). Comments in parentheses are ignored.
int readZone(QStringView s, qsizetype pos)
{
    // pos is passed by value: the zone is read ahead and the caller's position does not move.
    skipSpace(s, pos);
    if (pos >= s.size())
        return 0;
    if (auto offset = readOffset(s, pos))
        return *offset;
    qsizetype end = pos;
    while (end < s.size() && isLetter(s[end]))
        ++end;
    if (end == pos)
        return 0;
    const QStringView word = s.mid(pos, end - pos);
    qsizetype after = end;
    // An offset attached to a name replaces the name's own value: "GMT+0200" gives 120.
    if (auto offset = readOffset(s, after))
        return *offset;
    // A zone name we do not know: taking UTC is at most hours off, where giving
    // up would lose the date altogether.
    return zoneFromName(word).value_or(0);
}

// RFC 3339 and the ISO 8601 forms feeds use: "2024-03-05", "2024-03-05T10:20Z",
// "2024-03-05 10:20:30.123+01:00", "20240305T102030Z", "2024/03/05 10:20".
std::optional<QDateTime> parseIsoDate(QStringView s)
{
    qsizetype pos = 0;
    int digits = 0;
    const int year = readNumber(s, pos, 4, &digits);
    // Declining with nullopt, here and below, lets parseFeedDate try the other parser.
    if (digits != 4)
        return std::nullopt;
    // Missing parts default to the first: "2024" is 1 January and "2024-03" is 1 March.
    int month = 1;
    int day = 1;
    if (pos < s.size() && (s[pos] == u'-' || s[pos] == u'/')) {
        const QChar separator = s[pos];
        ++pos;
        month = readNumber(s, pos, 2, &digits);
        if (month < 0)
            return std::nullopt;
        if (pos < s.size() && s[pos] == separator) {
            ++pos;
            day = readNumber(s, pos, 2, &digits);
            if (day < 0)
                return std::nullopt;
        }
    } else if (pos + 4 <= s.size() && isDigit(s[pos])) {
        month = readNumber(s, pos, 2, &digits);
        day = readNumber(s, pos, 2, &digits);
        // Checking the second count is enough: a month of one digit means no digit follows, so the
        // day would read none.
        if (digits != 2)
            return std::nullopt;
    } else if (pos < s.size()) {
        // "2024 Mar 5" leaves here and is read by parseRfc822Date instead.
        return std::nullopt;
    }
    Clock clock;
    if (pos < s.size() && (s[pos] == u'T' || s[pos] == u't' || s[pos] == u' ')) {
        qsizetype p = pos + 1;
        while (p < s.size() && s[p] == u' ')
            ++p;
        if (auto c = readClock(s, p)) {
            clock = *c;
            pos = p;
        } else if (p + 4 <= s.size() && isDigit(s[p])) {
            // Basic format "T102030".
            clock.hour = readNumber(s, p, 2, &digits);
            clock.minute = readNumber(s, p, 2, &digits);
            if (digits != 2)
                return std::nullopt;
            if (p < s.size() && isDigit(s[p]))
                clock.second = readNumber(s, p, 2, &digits);
            pos = p;
        }
    }
    const int offset = readZone(s, pos);
    // An impossible date such as "2024-13-05" gives MinDateTime() as the answer, not nullopt, so
    // it is not tried again in the other form.
    return makeDateTime(year, month, day, clock.hour, clock.minute, clock.second, clock.msec, offset);
}

// RFC 822 / 2822 and its relatives: "Tue, 05 Mar 2024 10:20:30 +0100",
// "5 March 24 10:20 EST", "Tuesday, 05-Mar-2024 10:20:30 GMT",
// "Mar 5 2024 10:20:30 GMT", "Tue Mar 05 10:20:30 2024" (C library form).
QDateTime parseRfc822Date(QStringView s)
{
    // These values mean "not seen yet"; the order in which the parts arrive is mostly free.
    int day = -1, month = 0, year = -1;
    std::optional<Clock> clock;
    int offset = 0;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const QChar c = s[pos];
        if (c == u'(') {
            // Stops on the closing parenthesis, which the last step of the loop then passes; an
            // unclosed comment runs to the end.
            while (pos < s.size() && s[pos] != u')')
                ++pos;
            continue;
        }
        // A sign counts as an offset once the time is known; before that, the hyphens of
        // "05-Mar-2024" are plain separators.
        if ((c == u'+' || c == u'-') && clock && pos + 1 < s.size() && isDigit(s[pos + 1])) {
            offset = readZone(s, pos);
            break;
        }
        if (isLetter(c)) {
            qsizetype end = pos;
            while (end < s.size() && isLetter(s[end]))
                ++end;
            const QStringView word = s.mid(pos, end - pos);
            if (!month && monthFromName(word)) {
                // "Mar", "March", "Sept"; no weekday name starts like a month.
                month = monthFromName(word);
            } else if (clock && (word.compare(u"PM", Qt::CaseInsensitive) == 0
                                 || word.compare(u"AM", Qt::CaseInsensitive) == 0)) {
                const bool pm = word.compare(u"PM", Qt::CaseInsensitive) == 0;
                // Twelve becomes 0 first, so 12 AM is 0 and 12 PM is 0 + 12 = 12; 3 PM is 15.
                if (clock->hour == 12)
                    clock->hour = 0;
                if (pm)
                    clock->hour += 12;
            } else if (clock) {
                // After the time, a word that is neither a month still wanted nor AM or PM is
                // taken as the zone, and the scan ends with it.
                offset = readZone(s, pos);
                // A year after the zone, as the C library writes it ("... 10:20:30 GMT 2024").
                qsizetype p = end;
                while (p < s.size() && !isDigit(s[p]) && s[p] != u'(')
                    ++p;
                int digits = 0;
                if (year < 0 && p < s.size() && isDigit(s[p])) {
                    const int number = readNumber(s, p, 4, &digits);
                    if (digits == 4)
                        year = number;
                }
                break;
            }
            pos = end; // a weekday or noise
            continue;
        }
        if (isDigit(c)) {
            // Tried before the plain numbers, or the 10 of "10:20" would be taken for the day.
            if (!clock) {
                qsizetype p = pos;
                if (auto parsed = readClock(s, p)) {
                    clock = parsed;
                    pos = p;
                    continue;
                }
            }
            int digits = 0;
            const int number = readNumber(s, pos, 4, &digits);
            while (pos < s.size() && isDigit(s[pos]))
                ++pos; // more than four digits: noise
            // Length tells a year from a day: in "Mar 5 2024" 2024 is the year wherever it stands.
            // Of two short numbers the first is the day, so "5 March 24" gives day 5 and year
            // 2024.
            if (digits >= 3) {
                if (year < 0)
                    year = fullYear(number, digits);
            } else if (day < 0) {
                day = number;
            } else if (year < 0) {
                year = fullYear(number, digits);
            }
            continue;
        }
        ++pos; // separators and any other character
    }
    // Day, month and year are all required; a missing time means midnight and a missing zone means
    // UTC.
    if (day < 0 || !month || year < 0)
        return MinDateTime();
    const Clock t = clock.value_or(Clock{});
    return makeDateTime(year, month, day, t.hour, t.minute, t.second, t.msec, offset);
}

} // namespace

QDateTime parseFeedDate(QStringView text)
{
    const QStringView s = text.trimmed();
    if (s.isEmpty())
        return MinDateTime();
    if (s.size() >= 4 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3])) {
        // A leading year alone does not settle the form, so a nullopt falls through to the
        // tolerant scan.
        if (auto iso = parseIsoDate(s))
            return *iso;
    }
    return parseRfc822Date(s);
}

} // namespace Tolvane::Platform
