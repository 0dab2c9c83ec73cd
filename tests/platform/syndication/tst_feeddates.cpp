/*
 * Checks that parseFeedDate reads the many date spellings found in feeds and keeps the offset that
 * was written. parse_data lists pairs of input and expected ISO text, and Qt Test calls parse once
 * for each row. An empty expectation takes a separate path, which asks for the minimum date-time
 * instead of comparing text. Most rows describe the same moment on the clock, 5 March 2024 at
 * 10:20:30, so the part that varies stands out.
 */
#include "platform/DateTime.h"
#include "platform/syndication/FeedDates.h"

#include <QTest>

using namespace Tolvane::Platform;

class TestFeedDates : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

// Expected values are ISO 8601 with milliseconds and the offset as written
// (an empty expectation means "unreadable": the minimum date-time).
void TestFeedDates::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const char *text, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    // RFC 822 / 2822
    row("rfc822 numeric offset", "Tue, 05 Mar 2024 10:20:30 +0100", "2024-03-05T10:20:30.000+01:00");
    // The minus sign covers hours and minutes alike: -0430 is minus 270 minutes, not minus 4 hours
    // plus 30 minutes.
    row("rfc822 negative offset", "Tue, 05 Mar 2024 10:20:30 -0430", "2024-03-05T10:20:30.000-04:30");
    row("rfc822 offset with colon", "Tue, 05 Mar 2024 10:20:30 +01:00", "2024-03-05T10:20:30.000+01:00");
    row("rfc822 GMT", "Tue, 05 Mar 2024 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    row("rfc822 UT", "Tue, 05 Mar 2024 10:20:30 UT", "2024-03-05T10:20:30.000Z");
    row("rfc822 UTC", "Tue, 05 Mar 2024 10:20:30 UTC", "2024-03-05T10:20:30.000Z");
    row("rfc822 Z", "Tue, 05 Mar 2024 10:20:30 Z", "2024-03-05T10:20:30.000Z");
    row("EST", "Tue, 05 Mar 2024 10:20:30 EST", "2024-03-05T10:20:30.000-05:00");
    // The zone name alone sets the offset. On 5 March 2024 summer time had not yet begun in the
    // United States, yet EDT still means -04:00.
    row("EDT", "Tue, 05 Mar 2024 10:20:30 EDT", "2024-03-05T10:20:30.000-04:00");
    row("CST", "Tue, 05 Mar 2024 10:20:30 CST", "2024-03-05T10:20:30.000-06:00");
    row("CDT", "Tue, 05 Mar 2024 10:20:30 CDT", "2024-03-05T10:20:30.000-05:00");
    row("MST", "Tue, 05 Mar 2024 10:20:30 MST", "2024-03-05T10:20:30.000-07:00");
    row("MDT", "Tue, 05 Mar 2024 10:20:30 MDT", "2024-03-05T10:20:30.000-06:00");
    row("PST", "Tue, 05 Mar 2024 10:20:30 PST", "2024-03-05T10:20:30.000-08:00");
    row("PDT", "Tue, 05 Mar 2024 10:20:30 PDT", "2024-03-05T10:20:30.000-07:00");
    row("CET", "Tue, 05 Mar 2024 10:20:30 CET", "2024-03-05T10:20:30.000+01:00");
    row("CEST", "Tue, 05 Mar 2024 10:20:30 CEST", "2024-03-05T10:20:30.000+02:00");
    row("BST", "Tue, 05 Mar 2024 10:20:30 BST", "2024-03-05T10:20:30.000+01:00");
    // The abbreviation is shared by several countries, so this row fixes which meaning applies.
    row("IST is India", "Tue, 05 Mar 2024 10:20:30 IST", "2024-03-05T10:20:30.000+05:30");
    row("JST", "Tue, 05 Mar 2024 10:20:30 JST", "2024-03-05T10:20:30.000+09:00");
    row("AEST", "Tue, 05 Mar 2024 10:20:30 AEST", "2024-03-05T10:20:30.000+10:00");
    row("lower-case zone", "Tue, 05 Mar 2024 10:20:30 gmt", "2024-03-05T10:20:30.000Z");
    // When a name and a number appear together the number decides: the result is +02:00, not the
    // zero offset of GMT.
    row("zone name then offset", "Tue, 05 Mar 2024 10:20:30 GMT+0200", "2024-03-05T10:20:30.000+02:00");
    // An unknown name does not make the date unreadable; the clock time is kept and taken as UTC,
    // as when no zone is given.
    row("unknown zone name is UTC", "Tue, 05 Mar 2024 10:20:30 XYZT", "2024-03-05T10:20:30.000Z");
    row("no zone is UTC", "Tue, 05 Mar 2024 10:20:30", "2024-03-05T10:20:30.000Z");
    row("zone comment", "Tue, 05 Mar 2024 10:20:30 +0000 (UTC)", "2024-03-05T10:20:30.000Z");
    row("no seconds", "Tue, 05 Mar 2024 10:20 +0100", "2024-03-05T10:20:00.000+01:00");
    row("no weekday", "05 Mar 2024 10:20:30 +0100", "2024-03-05T10:20:30.000+01:00");
    // 5 March 2024 was a Tuesday. The weekday is not checked against the date, so a feed with a
    // wrong one still gets its date.
    row("wrong weekday", "Fri, 05 Mar 2024 10:20:30 +0100", "2024-03-05T10:20:30.000+01:00");
    row("full weekday", "Tuesday, 05 Mar 2024 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    row("one-digit day", "Tue, 5 Mar 2024 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    row("one-digit hour", "Tue, 5 Mar 2024 9:05:00 GMT", "2024-03-05T09:05:00.000Z");
    // Two-digit years go to different centuries: 24 becomes 2024 here and 99 becomes 1999 in the
    // next row.
    row("two-digit year 20xx", "Tue, 05 Mar 24 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    row("two-digit year 19xx", "Fri, 05 Mar 99 10:20:30 GMT", "1999-03-05T10:20:30.000Z");
    row("full month name", "5 March 2024 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    row("Sept", "5 Sept 2024 10:20 GMT", "2024-09-05T10:20:00.000Z");
    row("dashes (RFC 850)", "Tuesday, 05-Mar-24 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    row("month first", "Mar 5, 2024 10:20:30 GMT", "2024-03-05T10:20:30.000Z");
    // The year comes after the time here, and the day is padded with a second space, so neither a
    // fixed field order nor single spaces can be assumed.
    row("C library form", "Tue Mar  5 10:20:30 2024", "2024-03-05T10:20:30.000Z");
    row("date only rfc822", "05 Mar 2024", "2024-03-05T00:00:00.000Z");
    row("fractional seconds rfc822", "Tue, 05 Mar 2024 10:20:30.250 +0100", "2024-03-05T10:20:30.250+01:00");
    // With PM, hour 10 becomes 22, and the zone that follows is still read.
    row("pm", "Tue, 05 Mar 2024 10:20:30 PM EST", "2024-03-05T22:20:30.000-05:00");
    row("surrounding white space", "\n  Tue, 05 Mar 2024 10:20:30 GMT \t", "2024-03-05T10:20:30.000Z");
    // RFC 3339 / ISO 8601
    row("rfc3339 Z", "2024-03-05T10:20:30Z", "2024-03-05T10:20:30.000Z");
    row("rfc3339 offset", "2024-03-05T10:20:30+05:30", "2024-03-05T10:20:30.000+05:30");
    row("rfc3339 negative offset", "2024-03-05T10:20:30-08:00", "2024-03-05T10:20:30.000-08:00");
    row("rfc3339 offset without colon", "2024-03-05T10:20:30+0530", "2024-03-05T10:20:30.000+05:30");
    row("rfc3339 hour offset", "2024-03-05T10:20:30+02", "2024-03-05T10:20:30.000+02:00");
    row("rfc3339 fraction", "2024-03-05T10:20:30.123456Z", "2024-03-05T10:20:30.123Z");
    // The digits are a decimal fraction, not a count of milliseconds: .5 is 500 ms. In the row
    // above, six digits come down to the three that the result shows.
    row("rfc3339 one fraction digit", "2024-03-05T10:20:30.5+01:00", "2024-03-05T10:20:30.500+01:00");
    row("rfc3339 no seconds", "2024-03-05T10:20Z", "2024-03-05T10:20:00.000Z");
    row("rfc3339 lower-case t and z", "2024-03-05t10:20:30z", "2024-03-05T10:20:30.000Z");
    row("space separator", "2024-03-05 10:20:30", "2024-03-05T10:20:30.000Z");
    row("space separator and zone", "2024-03-05 10:20:30 +0100", "2024-03-05T10:20:30.000+01:00");
    row("no zone", "2024-03-05T10:20:30", "2024-03-05T10:20:30.000Z");
    row("date only", "2024-03-05", "2024-03-05T00:00:00.000Z");
    // A missing day becomes the first of the month, and the missing time midnight UTC.
    row("year and month", "2024-03", "2024-03-01T00:00:00.000Z");
    row("slashes", "2024/03/05 10:20", "2024-03-05T10:20:00.000Z");
    row("basic format", "20240305T102030Z", "2024-03-05T10:20:30.000Z");
    // QTime has no second 60, so a leap second is held at 59 rather than rejected or carried into
    // the next year.
    row("leap second", "2016-12-31T23:59:60Z", "2016-12-31T23:59:59.000Z");
    row("far past", "0001-01-02T00:00:00Z", "0001-01-02T00:00:00.000Z");
    // Unreadable
    row("empty", "", "");
    row("blank", "   ", "");
    row("words", "yesterday", "");
    row("no year", "Tue, 05 Mar 10:20:30 GMT", "");
    row("no month", "05 2024 10:20:30", "");
    row("day 32", "32 Mar 2024 10:20:30 GMT", "");
    // 2024 is a leap year, but February still ends at 29. The date is refused, not rolled over to
    // 1 March.
    row("February 30", "2024-02-30T10:20:30Z", "");
    row("month 13", "2024-13-05T10:20:30Z", "");
    row("hour 25", "2024-03-05T25:20:30Z", "");
    row("minute 61", "Tue, 05 Mar 2024 10:61:00 GMT", "");
    // Unlike its neighbours, this row expects a date: an impossible offset is dropped and the
    // clock time is read as UTC.
    row("offset out of range", "2024-03-05T10:20:30+25:00", "2024-03-05T10:20:30.000Z");
    // A run of nine digits must not be cut up into a year, month and day, although the eight
    // digits of the basic format above are.
    row("number soup", "123456789", "");
}

void TestFeedDates::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QDateTime parsed = parseFeedDate(text);
    if (expected.isEmpty()) {
        // On failure the message shows the date that was read from text that should have given
        // none.
        QVERIFY2(isMinDateTime(parsed), qPrintable(parsed.toString(Qt::ISODateWithMs)));
        return;
    }
    // Qt keeps a zero offset as Qt::UTC; any other offset stays as written.
    QVERIFY(parsed.timeSpec() == Qt::OffsetFromUTC || parsed.timeSpec() == Qt::UTC);
    // The comparison is made on text because QDateTime equality looks only at the instant:
    // 10:20:30+01:00 equals 09:20:30Z, so a lost offset would go unnoticed.
    QCOMPARE(parsed.toString(Qt::ISODateWithMs), expected);
}

QTEST_GUILESS_MAIN(TestFeedDates)
#include "tst_feeddates.moc"
