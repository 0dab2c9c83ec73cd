/*
 * Checks the text, visibility and notification rules of the article, feed and search-result
 * records against fixed expected values. Table-driven tests come in pairs: a function ending in
 * _data fills rows, and its namesake runs once per row and fetches the columns by name. Two pieces
 * of process-wide state shape the results: the default locale, reset around every run, and the
 * local time zone, which must match the offset compiled in as TOLVANE_TEST_UTC_OFFSET_HOURS.
 * Notifications are captured by a small recording object connected to the record under test.
 */
#include "models/Article.h"
#include "models/FeedSearchResult.h"
#include "models/FeedSource.h"
#include "platform/DateTime.h"

#include <QLocale>
#include <QTest>

#include <limits>

using namespace Tolvane;
using Models::Article;
using Models::FeedSearchResult;
using Platform::Visibility;

namespace {
// Records the notifications a record raises, with their sender.
class Recorder : public QObject {
    Q_OBJECT
public:
    QStringList names;
    // Filled in step with names, but the test below clears only names, so indexes match only until
    // the first clear.
    QList<QObject *> senders;
public Q_SLOTS:
    void record(const QString &name)
    {
        names.append(name);
        // sender() is meaningful only while a signal is being delivered to this slot; a plain call
        // to record() would append null.
        senders.append(sender());
    }
};

// The offset is in seconds east of UTC, so 3600 means +01:00 and -5 * 3600 means -05:00.
QDateTime at(int y, int mo, int d, int h, int mi, int offsetSeconds)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::OffsetFromUTC, offsetSeconds);
}
} // namespace

// Qt Test runs each private slot as a test, apart from the reserved names init and cleanup and the
// _data suppliers. A _data function must keep its partner's exact name, or the partner runs
// without its rows.
class TestModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row, so number and time formats do not depend on the
    // machine's own locale. A test that needs another locale sets it in its body, after this.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Also runs after a failed row, so a locale set inside a test does not leak into the next one.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void theProcessRunsInTheIntendedZone()
    {
        // Guards the test setup itself: the zone given to this process changes the hour.
        const QDateTime noon(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
        // With an offset of 1, noon UTC must read as 13 local. If this fails, the date failures
        // below come from the environment rather than the records.
        QCOMPARE(noon.toLocalTime().time().hour(), 12 + TOLVANE_TEST_UTC_OFFSET_HOURS);
    }

    void displayDateIsTheLocalTime_data()
    {
        QTest::addColumn<QDateTime>("published");
        // Each row carries both expectations, as the same source is checked with either offset;
        // the test picks one by the compiled-in value, and anything but 0 selects plusOne.
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("plusOne");
        QTest::newRow("14:07 at +01:00") << at(2024, 3, 5, 14, 7, 3600) << QStringLiteral("05.03.2024 13:07")
                                         << QStringLiteral("05.03.2024 14:07");
        // 08:07 at -05:00 is 13:07 UTC, the same instant as the row above, so both rows must give
        // the same text.
        QTest::newRow("the offset given plays no part") << at(2024, 3, 5, 8, 7, -5 * 3600)
                                                         << QStringLiteral("05.03.2024 13:07")
                                                         << QStringLiteral("05.03.2024 14:07");
        QTest::newRow("crosses midnight and the year") << at(2024, 12, 31, 23, 30, 0)
                                                        << QStringLiteral("31.12.2024 23:30")
                                                        << QStringLiteral("01.01.2025 00:30");
    }
    void displayDateIsTheLocalTime()
    {
        QFETCH(QDateTime, published);
        QFETCH(QString, utc);
        QFETCH(QString, plusOne);
        Article article;
        article.SetPublishedDate(published);
        QCOMPARE(article.DisplayDate(), TOLVANE_TEST_UTC_OFFSET_HOURS == 0 ? utc : plusOne);
    }

    void displayDateUsesTheCulturesTimeSeparator()
    {
        // Finnish writes times with a dot, so 14:07 shows as 14.07, while the date part keeps its
        // fixed day.month.year form.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        Article article;
        article.SetPublishedDate(at(2024, 3, 5, 14, 7, 0));
        QCOMPARE(article.DisplayDate(),
                 TOLVANE_TEST_UTC_OFFSET_HOURS == 0 ? QStringLiteral("05.03.2024 14.07") : QStringLiteral("05.03.2024 15.07"));
    }

    void feedAndDate_data()
    {
        QTest::addColumn<QString>("feedTitle");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("null") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        QTest::newRow("title") << QStringLiteral("Heise") << QStringLiteral("Heise, ");
        // Only a null or empty title drops the prefix; a single blank is not trimmed and still
        // gets the comma and space.
        QTest::newRow("blank is a title") << QStringLiteral(" ") << QStringLiteral(" , ");
    }
    void feedAndDate()
    {
        QFETCH(QString, feedTitle);
        QFETCH(QString, prefix);
        Article article;
        article.SetFeedTitle(feedTitle);
        article.SetPublishedDate(at(2024, 3, 5, 14, 7, 0));
        // Building the expectation from DisplayDate() keeps this test independent of the zone.
        QCOMPARE(article.FeedAndDate(), prefix + article.DisplayDate());
    }

    void visibilities_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Visibility>("expected");
        QTest::newRow("null") << QString() << Visibility::Collapsed;
        QTest::newRow("empty") << QStringLiteral("") << Visibility::Collapsed;
        // The URL is tested for emptiness without trimming, so blanks count as an address.
        QTest::newRow("blanks") << QStringLiteral("  ") << Visibility::Visible;
        QTest::newRow("address") << QStringLiteral("https://example.com/i.png") << Visibility::Visible;
    }
    void visibilities()
    {
        QFETCH(QString, url);
        QFETCH(Visibility, expected);
        Article article;
        article.SetImageUrl(url);
        QCOMPARE(article.ImageVisibility(), expected);
        FeedSearchResult result;
        result.SetIconUrl(url);
        QCOMPARE(result.IconVisibility(), expected);
    }

    void subscribersText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("subscribers");
        QTest::addColumn<QString>("expected");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale de(QLocale::German, QLocale::Germany);
        QTest::newRow("zero") << us << qint64(0) << QStringLiteral("");
        QTest::newRow("negative") << us << qint64(-1) << QStringLiteral("");
        // The lowest qint64 has no positive counterpart, so this row would catch code that negates
        // the count before testing it.
        QTest::newRow("most negative") << us << std::numeric_limits<qint64>::min() << QStringLiteral("");
        QTest::newRow("one, no singular") << us << qint64(1) << QStringLiteral("1 subscribers");
        QTest::newRow("grouped, comma") << us << qint64(1234567) << QStringLiteral("1,234,567 subscribers");
        // Only the digit grouping follows the locale; the word stays English.
        QTest::newRow("grouped, dot") << de << qint64(1234567) << QStringLiteral("1.234.567 subscribers");
        QTest::newRow("largest") << us << std::numeric_limits<qint64>::max()
                                 << QStringLiteral("9,223,372,036,854,775,807 subscribers");
    }
    void subscribersText()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, subscribers);
        QFETCH(QString, expected);
        QLocale::setDefault(locale);
        FeedSearchResult result;
        result.SetSubscribers(subscribers);
        QCOMPARE(result.SubscribersText(), expected);
        // QCOMPARE treats a null and an empty QString as equal, so the promise of a non-null text
        // needs its own check.
        QVERIFY(!result.SubscribersText().isNull());
    }

    void isSubscribedNotifiesFourTimesOnAChangeOnly()
    {
        FeedSearchResult result;
        Recorder recorder;
        // Both objects live in one thread, so the connection is direct: record() has finished by
        // the time the setter returns, and no event loop is needed.
        connect(&result, &FeedSearchResult::PropertyChanged, &recorder, &Recorder::record);
        // Lists are compared element by element, so the order of the notifications is fixed here
        // as well as their number.
        const QStringList four{QStringLiteral("IsSubscribed"), QStringLiteral("AddButtonContent"),
                               QStringLiteral("AddButtonBackground"), QStringLiteral("AddButtonEnabled")};

        // False is already the initial value, so setting it must stay silent.
        result.SetIsSubscribed(false);
        QVERIFY(recorder.names.isEmpty());

        result.SetIsSubscribed(true);
        QCOMPARE(recorder.names, four);
        QCOMPARE(recorder.senders, QList<QObject *>(4, &result));
        QCOMPARE(result.AddButtonContent(), QString(QChar(0xE73E)));
        QCOMPARE(result.AddButtonEnabled(), false);
        QCOMPARE(result.AddButtonBackground()->color(), Platform::ColorHelper::FromArgb(255, 0x4C, 0xD9, 0x64));

        recorder.names.clear();
        result.SetIsSubscribed(true);
        QVERIFY(recorder.names.isEmpty());

        result.SetIsSubscribed(false);
        QCOMPARE(recorder.names, four);
        QCOMPARE(result.AddButtonContent(), QString(QChar(0xE710)));
        QCOMPARE(result.AddButtonEnabled(), true);

        // Subscribers and IconUrl never announce themselves.
        recorder.names.clear();
        result.SetSubscribers(5);
        result.SetIconUrl(QStringLiteral("i"));
        QVERIFY(recorder.names.isEmpty());
    }

    void eachReadOfTheBackgroundIsANewBrush()
    {
        FeedSearchResult result;
        const auto first = result.AddButtonBackground();
        const auto second = result.AddButtonBackground();
        // Both results are held at once, so the second cannot merely reuse the first one's
        // address; the pointers differ while the colours match.
        QVERIFY(first != second);
        QCOMPARE(first->color(), second->color());
        QCOMPARE(first->color().argb(), 0xFF333333u);
    }

    // The content is stored in a compact form of its own; every text must come back
    // exactly as it was set, null and empty included.
    void contentHtmlReadsBackAsSet_data()
    {
        QTest::addColumn<QString>("content");
        // Builds text from raw UTF-16 units with an explicit length, so an embedded NUL does not
        // end it and unpaired surrogates go in unchanged. The QString copies the units, so it
        // outlives the list.
        const auto units = [](std::initializer_list<char16_t> list) {
            return QString(reinterpret_cast<const QChar *>(list.begin()), qsizetype(list.size()));
        };
        QTest::newRow("null") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("ASCII markup") << QStringLiteral("<p>The ferry <img src=\"a.jpg\"> runs.</p>");
        QTest::newRow("curly quotes and dashes") << QStringLiteral("<p>It\u2019s \u201cfine\u201d \u2014 caf\u00e9</p>");
        // These seven characters take 14 bytes in UTF-16 but 21 in UTF-8.
        QTest::newRow("CJK, larger in UTF-8") << QStringLiteral("\u65b0\u95fb\u6458\u8981\u65e5\u672c\u8a9e");
        QTest::newRow("emoji pair") << QStringLiteral("<b>ok</b> \U0001F600\U0001F44D");
        // UTF-8 decoders often drop a leading U+FEFF as a marker; here it is part of the text and
        // must survive.
        QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFF<p>marked</p>");
        QTest::newRow("NUL inside") << units({u'<', u'p', 0, u'x', u'>'});
        // An unpaired surrogate has no valid UTF-8 form, and a plain conversion would put a
        // replacement character in its place. The next rows move it to the end of the text, where
        // a look-ahead for its partner has nothing to read.
        QTest::newRow("lone high surrogate") << units({u'<', u'p', u'>', 0xD83D, u'x', u'<', u'/', u'p', u'>'});
        QTest::newRow("lone low surrogate at the end") << units({u'a', u'b', u'c', u'd', 0xDE00});
        QTest::newRow("lone high surrogate at the end") << units({u'a', u'b', u'c', u'd', 0xD83D});
        // Low before high does not form a pair, so both units must be kept as they are.
        QTest::newRow("pair reversed") << units({u'a', u'b', u'c', 0xDE00, 0xD83D, u'z'});
        QTest::newRow("long ASCII") << QString(100'000, QLatin1Char('x'));
    }

    void contentHtmlReadsBackAsSet()
    {
        QFETCH(QString, content);
        Article article;
        article.SetContentHtml(content);
        QCOMPARE(article.ContentHtml(), content);
        // The comparison above would accept empty for null, so nullness is checked separately,
        // here and after each overwrite.
        QCOMPARE(article.ContentHtml().isNull(), content.isNull());
        QCOMPARE(article.ContentHtml().size(), content.size());

        // Setting again replaces whatever form the earlier text was kept in.
        article.SetContentHtml(QStringLiteral("\u65e5\u672c"));
        article.SetContentHtml(content);
        QCOMPARE(article.ContentHtml(), content);
        QCOMPARE(article.ContentHtml().isNull(), content.isNull());
        // The earlier overwrite started from non-ASCII text; this one starts from ASCII, so
        // content replaces both kinds.
        article.SetContentHtml(QStringLiteral("plain"));
        article.SetContentHtml(content);
        QCOMPARE(article.ContentHtml(), content);
        QCOMPARE(article.ContentHtml().isNull(), content.isNull());
    }

    void recordsStartEmpty()
    {
        Models::FeedSource feed;
        QVERIFY(feed.Title().isNull() && feed.Url().isNull() && feed.IconUrl().isNull());

        Article article;
        QVERIFY(article.Title().isNull() && article.FeedTitle().isNull() && article.Summary().isNull()
                && article.ContentHtml().isNull() && article.Link().isNull() && article.ImageUrl().isNull());
        // An unset date is a valid value, midnight on 1 January of year 1 in UTC, not an invalid
        // QDateTime.
        QCOMPARE(article.PublishedDate(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
        // QDateTime equality compares instants, so the zero offset has to be checked on its own.
        QCOMPARE(article.PublishedDate().offsetFromUtc(), 0);
        QVERIFY(Platform::isMinDateTime(article.PublishedDate()));
        QCOMPARE(article.ImageVisibility(), Visibility::Collapsed);

        FeedSearchResult result;
        QVERIFY(result.Title().isNull() && result.Url().isNull() && result.Website().isNull()
                && result.Description().isNull() && result.IconUrl().isNull());
        QCOMPARE(result.Subscribers(), qint64(0));
        QCOMPARE(result.IsSubscribed(), false);
        QCOMPARE(result.SubscribersText(), QStringLiteral(""));
        QCOMPARE(result.AddButtonEnabled(), true);
        QCOMPARE(result.IconVisibility(), Visibility::Collapsed);
    }
};

// Creates a core application without a GUI, so no display is needed. The moc include that follows
// is required because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
