/*
 * Checks how DataService writes, reads, seeds and edits the feed list and how it keeps its
 * settings, mostly by comparing exact file bytes. A test that touches files makes an
 * IsolatedAppData first and then one or more DataService objects, which find their folder and
 * settings through it, and drives the coroutine calls to their end with Testing::wait or
 * Testing::failureOf. Lists are compared in their written form, so the form pinned by the first
 * tests is the yardstick of the later ones. The program also starts itself as a child process, to
 * be killed while saving or to read the settings afresh.
 */
#include "platform/AsyncLock.h"
#include "platform/Error.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "store/DataService.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Tolvane;
using Models::FeedSource;
using Models::FeedSourcePtr;
using Services::DataService;

namespace {

// main looks for these two variables and spells their names out as literals, so a change here has
// to be made there too. The value carries the child's argument: the folder to save in for the
// first, the settings file to read for the second.
const QString kSaveLoopVar = QStringLiteral("TOLVANE_TEST_SAVE_LOOP");
const QString kPrintSettingsVar = QStringLiteral("TOLVANE_TEST_PRINT_SETTINGS");

// An icon address that is left out stays a null QString, which is written as null, while an empty
// string is written as "". The expected bytes rely on that: feed("a", "b") becomes
// {"IconUrl":null,"Title":"a","Url":"b"}.
FeedSourcePtr feed(const QString &title, const QString &url, const QString &iconUrl = QString())
{
    auto f = std::make_shared<FeedSource>();
    f->SetTitle(title);
    f->SetUrl(url);
    f->SetIconUrl(iconUrl);
    return f;
}

// Gives the written form without going through a file. Comparing lists this way shows order,
// absent entries and the difference between null and empty text in a single byte string, which
// QTest can print when it differs.
QByteArray json(const QList<FeedSourcePtr> &list)
{
    return DataService::WriteFeedSourceListToJson(list);
}

// A file that cannot be opened gives the text <missing>, which is no form a list is written in. A
// comparison then fails with a readable value, and the seeding test can use the text to expect
// that no file was made. An existing empty file gives empty bytes instead.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content, so nothing of a longer old file stays behind. The folder must exist,
// since opening a file does not create it. A file that cannot be opened ends the program, as the
// test would otherwise go on with the wrong starting state. The QFile closes at the end of the
// function, so the bytes are handed over before a store reads them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// The two lists the crash test alternates between: a short one and a long one, so
// a torn write would show.
QList<FeedSourcePtr> crashListA()
{
    return {feed(QStringLiteral("a"), QStringLiteral("http://a.example/feed"))};
}
QList<FeedSourcePtr> crashListB()
{
    QList<FeedSourcePtr> list;
    // Each entry takes well over 100 bytes, so the whole list is beyond 40,000. It has to stay
    // above the 4096-byte limit under which aSaveThatCannotWriteLeavesNoTemporaryFile tries to
    // save it, and its 400 entries tell it apart from the single one of the other list.
    for (int i = 0; i < 400; ++i)
        list.append(feed(QStringLiteral("Feed number %1 with a longer title \u00e9\U0001F600").arg(i),
                         QStringLiteral("https://b.example/%1/rss.xml").arg(i), QStringLiteral("https://b.example/i.png")));
    return list;
}

// Child process: saves the two lists alternately until it is killed.
int runSaveLoop(int argc, char **argv, const QString &folder)
{
    QCoreApplication app(argc, argv);
    // The feed list goes to the folder the parent looks at, but the settings go to child.conf one
    // level above it, so that the child does not touch the parent's settings file.
    Platform::ApplicationData::Current().setLocalFolderPath(folder);
    Platform::ApplicationDataContainer::setFilePath(folder + QStringLiteral("/../child.conf"));
    DataService store;
    const auto a = crashListA();
    const auto b = crashListB();
    // The remainder is 0 in the first round, so the long list is saved first, then the short one,
    // and so on. The parent has put the short list in place beforehand, so the first save already
    // changes the file.
    for (int round = 0;; ++round) {
        Testing::wait(store.SaveListAsync(round % 2 ? a : b, QStringLiteral("feeds.json")));
        // The parent waits for this output before it starts its delay. Printing after one complete
        // save puts the kill inside the loop and not in the start of the process. The flush is
        // needed because stdout is buffered when it goes to a pipe.
        if (round == 0) {
            fputs("saving\n", stdout);
            fflush(stdout);
        }
    }
}

// Child process: prints the two settings as a fresh process reads them.
int printSettings(int argc, char **argv, const QString &settingsFile)
{
    QCoreApplication app(argc, argv);
    Platform::ApplicationDataContainer::setFilePath(settingsFile);
    DataService store;
    // Each setting is read through this second store first and through the other one afterwards.
    // If the warning about a wrong type were given per store or per read, the parent would count
    // it more than once. The values of this first pass are thrown away.
    DataService other;
    const QString seeded = QStringLiteral("feedsSeeded");
    (void)other.IsLiveTileEnabled();
    (void)other.GetRefreshIntervalMinutes();
    (void)DataService::ReadBooleanSetting(other.settings().Values(), seeded, false);
    QByteArray line = QByteArray("liveTileEnabled=") + (store.IsLiveTileEnabled() ? "true" : "false")
        + " refreshIntervalMinutes=" + QByteArray::number(store.GetRefreshIntervalMinutes());
    // The flag is printed if its key exists, so aStoredValueWins, which does not store it, gets
    // exactly two settings back. A value of the wrong type still has a key: feedsSeeded=maybe
    // prints as false, the default passed here.
    if (store.settings().Values().HasKey(seeded))
        line += QByteArray(" feedsSeeded=")
            + (DataService::ReadBooleanSetting(store.settings().Values(), seeded, false) ? "true" : "false");
    fputs((line + "\n").constData(), stdout);
    return 0;
}


// A damaged list of the size the full-disk report gave.
QByteArray damagedList()
{
    // One readable feed comes first, then object after object is opened and none is closed, so the
    // read as a whole must fail. The loop overshoots by less than one 13-byte piece and left()
    // cuts the result to exactly 20480 bytes. The size has to stay above the 8192-byte limit in
    // aDamagedCopyIsWholeOrAbsent, or the copy would fit.
    QByteArray bytes = "[{\"IconUrl\":null,\"Title\":\"mine\",\"Url\":\"http:\\/\\/mine\\/\"},";
    while (bytes.size() < 20480)
        bytes += "{\"Title\":\"x\",";
    return bytes.left(20480);
}

// Names in the folder, hidden ones and folders included.
QStringList entries(const QString &folder)
{
    // The names come sorted, so a test can compare the whole folder with a literal list, and any
    // leftover file fails it whatever its name. QDir::System is there for links whose target is
    // gone, which Qt lists under that filter.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Starts this same program again with one more environment variable, which main turns into a child
// role. The result is a null string once the child runs, else the error text, so callers test
// isEmpty(). The process belongs to the caller, who needs it afterwards to wait, read or kill; a
// channel mode has to be set before the call.
QString childRun(const QString &var, const QString &value, QProcess &process)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(var, value);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    return process.waitForStarted(10000) ? QString() : process.errorString();
}

} // namespace

// QTest runs the private slots in the order of declaration, and a slot with a partner ending in
// _data once for each row of that table. The object has no fields, so tests share nothing through
// it; what a test needs it builds for itself.
class TestStore : public QObject {
    Q_OBJECT

    QString local(const Testing::IsolatedAppData &app, const QString &name) const
    {
        return app.localFolder() + QLatin1Char('/') + name;
    }

private Q_SLOTS:
    // QTest calls this before every test function and every table row. It puts the default locale
    // back to C, so that neither the machine's locale nor an earlier change affects how numbers
    // are written or read.
    void init() { QLocale::setDefault(QLocale::c()); }

    // ---- The exact form ------------------------------------------------------

    void savesTheExactForm_data()
    {
        // The written form has its members in the order IconUrl, Title, Url, no blanks, and each
        // solidus escaped as \/. These bytes are spelled out by hand on purpose of comparison: a
        // change to the writer that the reader happens to undo would pass a round trip but fails
        // here.
        QTest::addColumn<QList<FeedSourcePtr>>("list");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QList<FeedSourcePtr>() << QByteArray("[]");
        QTest::newRow("two feeds")
            << QList<FeedSourcePtr>{feed(QStringLiteral("a"), QStringLiteral("b")),
                                    feed(QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("c"))}
            << QByteArray("[{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"},{\"IconUrl\":\"c\",\"Title\":\"d\",\"Url\":\"e\"}]");
        // A null pointer in the list is written as null and keeps its place. QStringLiteral("") is
        // empty but not null and gives "", while the address, a QString(), is null and gives null.
        QTest::newRow("absent entry and empty texts")
            << QList<FeedSourcePtr>{nullptr, feed(QStringLiteral(""), QString(), QStringLiteral(""))}
            << QByteArray("[null,{\"IconUrl\":\"\",\"Title\":\"\",\"Url\":null}]");
        QTest::newRow("address")
            << QList<FeedSourcePtr>{feed(QStringLiteral("t"), QStringLiteral("https://x.example/a/b?c=d&e"))}
            << QByteArray("[{\"IconUrl\":null,\"Title\":\"t\",\"Url\":\"https:\\/\\/x.example\\/a\\/b?c=d&e\"}]");
    }
    void savesTheExactForm()
    {
        QFETCH(QList<FeedSourcePtr>, list);
        QFETCH(QByteArray, expected);
        Testing::IsolatedAppData app;
        DataService store;
        Testing::wait(store.SaveListAsync(list, QStringLiteral("feeds.json")));
        QCOMPARE(fileBytes(local(app, QStringLiteral("feeds.json"))), expected);
        // A save writes to this temporary name and then renames it to feeds.json, so nothing may
        // be left under it once the task is done.
        QVERIFY(!QFile::exists(local(app, QStringLiteral("feeds.json.tmp"))));

        // And it reads back into equal records in the same order.
        const auto back = Testing::wait(store.LoadListAsync(QStringLiteral("feeds.json")));
        QCOMPARE(back.size(), list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            // An absent entry must come back as a null pointer at the same index. The loop then
            // moves on, since there is no record to take the fields from.
            QCOMPARE(bool(back[i]), bool(list[i]));
            if (!list[i])
                continue;
            // QString's == treats a null string and an empty one as equal, so comparing the texts
            // alone would not notice a null that came back as "". That is why isNull() is compared
            // for each field too.
            QCOMPARE(back[i]->IconUrl().isNull(), list[i]->IconUrl().isNull());
            QCOMPARE(back[i]->IconUrl(), list[i]->IconUrl());
            QCOMPARE(back[i]->Title().isNull(), list[i]->Title().isNull());
            QCOMPARE(back[i]->Title(), list[i]->Title());
            QCOMPARE(back[i]->Url().isNull(), list[i]->Url().isNull());
            QCOMPARE(back[i]->Url(), list[i]->Url());
        }
    }

    void escapesAndRoundTrip_data()
    {
        // The second column holds the title's JSON text with its quotation marks, or the bare word
        // null. The test sets it between fixed members, so each row pins one rule of escaping.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("quotation mark") << QStringLiteral("a\"b") << QByteArray("\"a\\\"b\"");
        QTest::newRow("solidus") << QStringLiteral("a/b") << QByteArray("\"a\\/b\"");
        QTest::newRow("reverse solidus") << QStringLiteral("a\\b") << QByteArray("\"a\\\\b\"");
        QTest::newRow("short escapes") << QStringLiteral("\b\t\n\f\r") << QByteArray("\"\\b\\t\\n\\f\\r\"");
        QTest::newRow("U+0000") << QString(QChar(0)) << QByteArray("\"\\u0000\"");
        QTest::newRow("U+000B") << QStringLiteral("\u000b") << QByteArray("\"\\u000b\"");
        QTest::newRow("U+001B U+001F") << QStringLiteral("\u001b\u001f") << QByteArray("\"\\u001b\\u001f\"");
        QTest::newRow("U+007F as itself") << QStringLiteral("\u007f") << QByteArray("\"\x7f\"");
        QTest::newRow("U+0085") << QStringLiteral("\u0085") << QByteArray("\"\\u0085\"");
        QTest::newRow("U+2028 U+2029") << QStringLiteral("a\u2028b\u2029") << QByteArray("\"a\\u2028b\\u2029\"");
        // A character beyond U+FFFF is written as two escapes, one for each UTF-16 unit, not as
        // UTF-8 bytes. For U+1F600, 0x1F600 - 0x10000 is 0xF600; its upper ten bits are 0x3D and
        // its lower ten 0x200, which gives D83D and DE00.
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001F600") << QByteArray("\"\\ud83d\\ude00\"");
        // A surrogate without its partner has no UTF-8 form, so an escape is the one way to carry
        // it through the file. The reader has to accept it and give back the same single unit.
        QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << QByteArray("\"\\ud800\"");
        QTest::newRow("lone low surrogate") << QString(QChar(0xDFFF)) + QStringLiteral("x")
                                            << QByteArray("\"\\udfffx\"");
        QTest::newRow("U+FFFE U+FFFF") << QString(QChar(0xFFFE)) + QChar(0xFFFF) << QByteArray("\"\\ufffe\\uffff\"");
        // The reader once dropped a U+FEFF that began a run of raw characters.
        QTest::newRow("U+FEFF first") << QStringLiteral("\ufeffNews") << QByteArray("\"\xef\xbb\xbfNews\"");
        QTest::newRow("U+FEFF alone, twice") << QStringLiteral("\ufeff\ufeff") << QByteArray("\"\xef\xbb\xbf\xef\xbb\xbf\"");
        QTest::newRow("U+FEFF after escapes") << QStringLiteral("a/\ufeff\t\ufeff\u2028\ufeff")
                                              << QByteArray("\"a\\/\xef\xbb\xbf\\t\xef\xbb\xbf\\u2028\xef\xbb\xbf\"");
        QTest::newRow("other non-ASCII as UTF-8")
            << QStringLiteral("\u00e9\u00a0\u20ac\ufeff\ufffd\u00ff") << QByteArray("\"\xc3\xa9\xc2\xa0\xe2\x82\xac\xef\xbb\xbf\xef\xbf\xbd\xc3\xbf\"");
        QTest::newRow("empty") << QStringLiteral("") << QByteArray("\"\"");
        QTest::newRow("null") << QString() << QByteArray("null");
        QTest::newRow("awkward mix") << QStringLiteral("Tom \"&\" Jerry\\ <b>1/2</b>\ttab\r\n\u2028\U0001F4F0 caf\u00e9")
                                     << QByteArray("\"Tom \\\"&\\\" Jerry\\\\ <b>1\\/2<\\/b>\\ttab\\r\\n\\u2028\\ud83d\\udcf0 caf") + "\xc3\xa9\"";
    }
    void escapesAndRoundTrip()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, written);
        const QList<FeedSourcePtr> list{feed(title, QStringLiteral("u"))};
        // For the title a/b this gives [{"IconUrl":null,"Title":"a\/b","Url":"u"}]. The title
        // takes its quotation marks from the table, so that the null row can go without them.
        const QByteArray expected = "[{\"IconUrl\":null,\"Title\":" + written + ",\"Url\":\"u\"}]";
        // The writer is checked by itself first. If this passes and a later comparison fails, the
        // fault lies in the file handling or in the reader.
        QCOMPARE(json(list), expected);

        // Through the real file and back.
        Testing::IsolatedAppData app;
        DataService store;
        Testing::wait(store.SaveListAsync(list, QStringLiteral("feeds.json")));
        QCOMPARE(fileBytes(local(app, QStringLiteral("feeds.json"))), expected);
        const auto back = Testing::wait(store.LoadListAsync(QStringLiteral("feeds.json")));
        QCOMPARE(back.size(), 1);
        // The null row and the empty row differ in this check alone, because the comparison of the
        // texts below takes the two as equal.
        QCOMPARE(back[0]->Title().isNull(), title.isNull());
        QCOMPARE(back[0]->Title(), title);
    }

    void generatedStringsReadBackUnchanged()
    {
        // Random texts over the whole code-unit range, weighted towards the units
        // that take escapes or that decoders like to drop, through the real file.
        const char16_t awkward[] = {0x0000, 0x0009, 0x001F, 0x0022, 0x002F, 0x005C, 0x007F, 0x0085, 0x00A0,
                                    0x2028, 0x2029, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF};
        // The seed is fixed, so every run draws the same sequence and a failure can be repeated.
        QRandomGenerator random(20260622);
        // One text in eight is null and one in eight is empty, the two that are easily mixed up.
        // The others have 1 to 23 units, since the upper bound given to bounded() is not included.
        // Units are drawn one by one, so surrogates without a partner occur as well as pairs.
        const auto text = [&]() -> QString {
            switch (random.bounded(8)) {
            case 0: return QString();
            case 1: return QStringLiteral("");
            default: break;
            }
            QString t;
            const int length = int(random.bounded(1, 24));
            for (int i = 0; i < length; ++i) {
                // A third of the units come from the list above, the rest from 0x0000 to 0xFFFF.
                // By the wide draw alone a given unit would turn up once in 65536, too rarely to
                // be tested.
                const char16_t unit = random.bounded(3) == 0 ? awkward[random.bounded(int(std::size(awkward)))]
                                                             : char16_t(random.bounded(0x10000));
                t += QChar(unit);
            }
            return t;
        };
        Testing::IsolatedAppData app;
        DataService store;
        // Fifty rounds of 20 feeds with three texts each put 3000 texts through the file. Every
        // round replaces the list of the round before through the same store, so repeated saving
        // is exercised too.
        for (int round = 0; round < 50; ++round) {
            QList<FeedSourcePtr> list;
            for (int i = 0; i < 20; ++i)
                list.append(feed(text(), text(), text()));
            Testing::wait(store.SaveListAsync(list, QStringLiteral("feeds.json")));
            const auto back = Testing::wait(store.LoadListAsync(QStringLiteral("feeds.json")));
            QCOMPARE(back.size(), list.size());
            for (qsizetype i = 0; i < list.size(); ++i) {
                // The pointers to the three getters let one body compare every field, again with
                // the null check beside the text.
                for (auto field : {&FeedSource::IconUrl, &FeedSource::Title, &FeedSource::Url}) {
                    const QString wrote = ((*list[i]).*field)();
                    const QString read = ((*back[i]).*field)();
                    QCOMPARE(read.isNull(), wrote.isNull());
                    QCOMPARE(read, wrote);
                }
            }
            // Written once more, the list read back must give the very bytes in the file. This
            // catches a difference that the comparison of single fields cannot see, such as an
            // order that changes between writes.
            QCOMPARE(json(back), fileBytes(local(app, QStringLiteral("feeds.json"))));
        }
    }

    // ---- Reading rules ---------------------------------------------------------

    void readingRules_data()
    {
        // File bytes (a null array: no file) and the list read, in its written form.
        QTest::addColumn<QByteArray>("file");
        // This column is compared with json() of the loaded list. [] therefore stands both for a
        // list that was read as empty and for a read that failed: LoadListAsync gives the same
        // result for the two.
        QTest::addColumn<QByteArray>("read");
        const QByteArray example = "[{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"},{\"IconUrl\":\"c\",\"Title\":\"d\",\"Url\":\"e\"}]";
        const QByteArray ab = "[{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"}]";
        // QByteArray() is null, so the test writes no file at all; QByteArray("") in the next row
        // is not null and puts an empty file in place.
        QTest::newRow("missing file") << QByteArray() << QByteArray("[]");
        QTest::newRow("empty file") << QByteArray("") << QByteArray("[]");
        QTest::newRow("blanks and line breaks") << QByteArray(" \r\n\t \n") << QByteArray("[]");
        QTest::newRow("example") << example << example;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + example << example;
        QTest::newRow("indentation and line breaks")
            << QByteArray("\r\n[\n  {\n    \"IconUrl\" : null ,\r\n\t\"Title\":\"a\",  \"Url\"\n:\"b\"\n  }\n]\n") << ab;
        QTest::newRow("other member order")
            << QByteArray("[{\"Url\":\"b\",\"IconUrl\":\"c\",\"Title\":\"a\"}]")
            << QByteArray("[{\"IconUrl\":\"c\",\"Title\":\"a\",\"Url\":\"b\"}]");
        // Member names are matched with their case: title is an unknown member and is skipped,
        // which leaves Title null. An empty object is still a feed, with all three fields null,
        // and not an absent entry.
        QTest::newRow("missing members and wrong case")
            << QByteArray("[{\"title\":\"x\",\"Url\":\"b\"},{}]")
            << QByteArray("[{\"IconUrl\":null,\"Title\":null,\"Url\":\"b\"},{\"IconUrl\":null,\"Title\":null,\"Url\":null}]");
        // An unknown value has to be parsed to find its end. The text w\"} inside the nested
        // object holds an escaped quotation mark and a closing brace, which would mislead a reader
        // that just searched for the next such character.
        QTest::newRow("unknown members of every kind")
            << QByteArray("[{\"Description\":{\"x\":[1,-2.5e+3,{\"y\":null}],\"z\":\"w\\\"}\"},\"Title\":\"a\",\"n\":0,"
                          "\"t\":true,\"f\":false,\"z\":null,\"s\":\"s\",\"arr\":[[],{}],\"__type\":\"FeedSource:#Tolvane\",\"Url\":\"b\"}]")
            << ab;
        QTest::newRow("null entries") << QByteArray("[null, {\"Title\":\"a\",\"Url\":\"b\"} ,null]")
                                      << QByteArray("[null,{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"},null]");
        QTest::newRow("empty string is not null") << QByteArray("[{\"IconUrl\":\"\",\"Title\":null}]")
                                                  << QByteArray("[{\"IconUrl\":\"\",\"Title\":null,\"Url\":null}]");
        QTest::newRow("escapes decoded")
            << QByteArray("[{\"Title\":\"\\u0041\\/\\\\\\\"\\b\\f\\n\\r\\t\\uD83D\\uDE00\\ud800\",\"Url\":\"\\u00e9\"}]")
            << QByteArray("[{\"IconUrl\":null,\"Title\":\"A\\/\\\\\\\"\\b\\f\\n\\r\\t\\ud83d\\ude00\\ud800\",\"Url\":\"") + "\xc3\xa9\"}]";
        QTest::newRow("escaped member name") << QByteArray("[{\"\\u0054itle\":\"a\",\"Url\":\"b\"}]") << ab;
        QTest::newRow("raw UTF-8") << QByteArray("[{\"Title\":\"\xc3\xa9\xf0\x9f\x98\x80\"}]")
                                   << QByteArray("[{\"IconUrl\":null,\"Title\":\"\xc3\xa9\\ud83d\\ude00\",\"Url\":null}]");
        QTest::newRow("root null") << QByteArray(" null ") << QByteArray("[]");

        // Each of these fails the whole read: the load gives an empty list.
        QTest::newRow("Title twice") << QByteArray("[{\"Title\":\"a\",\"Url\":\"b\"},{\"Title\":\"c\",\"Title\":\"d\"}]")
                                     << QByteArray("[]");
        // A repeated member is an error even if its first value was null, and in the next row even
        // if both values are the same. The reader therefore has to remember which members it has
        // met; testing whether a field still is null would let this row through.
        QTest::newRow("Url twice, once null") << QByteArray("[{\"Url\":null,\"Url\":\"b\"}]") << QByteArray("[]");
        QTest::newRow("IconUrl twice") << QByteArray("[{\"IconUrl\":\"a\",\"Title\":\"t\",\"IconUrl\":\"a\"}]") << QByteArray("[]");
        // The cut takes away the last five bytes, "e"}], so the text ends after the colon of the
        // second Url. The first feed was complete by then and is still not returned: a read gives
        // the whole list or nothing.
        QTest::newRow("truncated") << example.left(example.size() - 5) << QByteArray("[]");
        QTest::newRow("truncated in a string") << QByteArray("[{\"Title\":\"a") << QByteArray("[]");
        QTest::newRow("root empty object") << QByteArray("{}") << QByteArray("[]");
        QTest::newRow("root object with items") << QByteArray("{\"item\":[{\"Title\":\"a\"}]}") << QByteArray("[]");
        QTest::newRow("root string") << QByteArray("\"[]\"") << QByteArray("[]");
        QTest::newRow("root number") << QByteArray("1") << QByteArray("[]");
        QTest::newRow("element string") << QByteArray("[{\"Title\":\"a\"},\"b\"]") << QByteArray("[]");
        QTest::newRow("element number") << QByteArray("[1]") << QByteArray("[]");
        QTest::newRow("element true") << QByteArray("[true]") << QByteArray("[]");
        QTest::newRow("element array") << QByteArray("[[]]") << QByteArray("[]");
        QTest::newRow("Title a number") << QByteArray("[{\"Title\":1}]") << QByteArray("[]");
        QTest::newRow("Url true") << QByteArray("[{\"Url\":true}]") << QByteArray("[]");
        QTest::newRow("IconUrl an object") << QByteArray("[{\"IconUrl\":{}}]") << QByteArray("[]");
        QTest::newRow("text after the bracket") << example + "x" << QByteArray("[]");
        QTest::newRow("second array") << QByteArray("[][]") << QByteArray("[]");
        QTest::newRow("trailing comma") << QByteArray("[null,]") << QByteArray("[]");
        QTest::newRow("missing comma") << QByteArray("[null null]") << QByteArray("[]");
        // Blank, tab, line feed and carriage return are the white space of JSON, and the rows with
        // indentation use all four. A form feed, or a no-break space in its UTF-8 form C2 A0, is
        // an error between tokens, and so is a second byte-order mark.
        QTest::newRow("form feed is no white space") << QByteArray("[\f]") << QByteArray("[]");
        QTest::newRow("no-break space is no white space") << QByteArray("[\xc2\xa0]") << QByteArray("[]");
        QTest::newRow("second byte-order mark") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[]") << QByteArray("[]");
        QTest::newRow("not UTF-8") << QByteArray("[{\"Title\":\"caf\xe9\"}]") << QByteArray("[]");
        QTest::newRow("raw control character") << QByteArray("[{\"Title\":\"a\nb\"}]") << QByteArray("[]");
        QTest::newRow("unknown escape") << QByteArray("[{\"Title\":\"\\x41\"}]") << QByteArray("[]");
        QTest::newRow("short \\u escape") << QByteArray("[{\"Title\":\"\\u12\"}]") << QByteArray("[]");
        QTest::newRow("unquoted name") << QByteArray("[{Title:\"a\"}]") << QByteArray("[]");
        // Skipped values obey the full grammar. A leading zero, a misspelt literal or an unclosed
        // bracket in a member nobody asks for fails the read just as it would in Title.
        QTest::newRow("bad number in unknown member") << QByteArray("[{\"n\":01}]") << QByteArray("[]");
        QTest::newRow("bad literal in unknown member") << QByteArray("[{\"n\":tru}]") << QByteArray("[]");
        QTest::newRow("unclosed unknown value") << QByteArray("[{\"n\":[1,2}]") << QByteArray("[]");
        // A reader that calls itself for each level would run out of stack on 200,000 open
        // brackets. The load has to end with an empty list instead, in the next row even though
        // every bracket is closed. A depth of 400 must still be read, as
        // moderateNestingInUnknownMembersIsRead demands, so a depth limit has to lie between.
        QTest::newRow("hostile nesting") << QByteArray("[{\"n\":") + QByteArray(200000, '[') << QByteArray("[]");
        QTest::newRow("hostile nesting, closed") << QByteArray("[{\"n\":") + QByteArray(100000, '[')
                + QByteArray(100000, ']') + "}]" << QByteArray("[]");
    }
    void readingRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, read);
        Testing::IsolatedAppData app;
        // The test is for null and not for empty, since the row with an empty file needs that file
        // written.
        if (!file.isNull())
            writeBytes(local(app, QStringLiteral("feeds.json")), file);
        DataService store;
        // A failed read comes back here as an empty list and not as an exception. Because the
        // reason is lost on this way, the next test calls the reader directly.
        const auto list = Testing::wait(store.LoadListAsync(QStringLiteral("feeds.json")));
        QCOMPARE(json(list), read);
    }

    void theReaderRejectsBytesThatAreNotUtf8_data()
    {
        // Each row breaks UTF-8 in another manner: E9 is a lead byte without its followers, C0 AF
        // spells 2F in two bytes where one is enough, ED A0 80 would decode to the surrogate D800,
        // and E2 82 lacks its third byte. The last one sits in an unknown member, so skipped text
        // is checked as well.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Latin-1") << QByteArray("[{\"Title\":\"caf\xe9\"}]");
        QTest::newRow("overlong solidus") << QByteArray("[{\"Title\":\"\xc0\xaf\"}]");
        QTest::newRow("encoded surrogate") << QByteArray("[{\"Title\":\"\xed\xa0\x80\"}]");
        QTest::newRow("cut sequence in unknown member") << QByteArray("[{\"x\":\"\xe2\x82\"}]");
    }
    void theReaderRejectsBytesThatAreNotUtf8()
    {
        QFETCH(QByteArray, bytes);
        // Called without the store, the reader must throw a FormatError. An empty result would not
        // do, as it could not be told from an empty list.
        QVERIFY_THROWS_EXCEPTION(Platform::FormatError, DataService::ReadFeedSourceListFromJson(bytes));
    }

    void moderateNestingInUnknownMembersIsRead()
    {
        // The other side of the depth rule in readingRules: 400 levels in an unknown member are
        // skipped and the fields after them are still read.
        const QByteArray deep = "[{\"n\":" + QByteArray(400, '[') + QByteArray(400, ']') + ",\"Title\":\"a\",\"Url\":\"b\"}]";
        QCOMPARE(json(DataService::ReadFeedSourceListFromJson(deep)), QByteArray("[{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"}]"));
    }

    // ---- Damaged files are kept ------------------------------------------------

    void aDamagedFileIsKeptBeforeItIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("Title twice") << QByteArray("[{\"IconUrl\":null,\"Title\":\"a\",\"Title\":\"b\",\"Url\":\"c\"}]");
        QTest::newRow("not UTF-8") << QByteArray("[{\"Title\":\"caf\xe9\",\"Url\":\"x\"}]");
        QTest::newRow("truncated") << QByteArray("\xEF\xBB\xBF[{\"IconUrl\":null,\"Title\":\"a\",\"Ur");
        // The length is passed because the bytes include NUL. Without it QByteArray would stop at
        // the first one and hold just the bracket. The five bytes are [, three NULs and ].
        QTest::newRow("NUL bytes") << QByteArray("[\0\0\0]", 5);
    }
    void aDamagedFileIsKeptBeforeItIsReplaced()
    {
        QFETCH(QByteArray, damaged);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        writeBytes(path, damaged);
        {
            DataService store;
            // Marks the list as seeded already. Without this the load would find no feeds, put in
            // the default feed and save, and the damaged copy would be made during the load, as in
            // seedingKeepsADamagedFileToo.
            store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
            Testing::wait(store.LoadFeedsAsync());
            QVERIFY(store.Feeds().isEmpty());
            QVERIFY(!QFile::exists(path + QStringLiteral(".damaged"))); // loading alone copies nothing
            // The first save after the failed read makes the copy and then replaces the list. The
            // two comparisons below check both results: the new list in place and the old bytes,
            // unaltered, beside it.
            QVERIFY(Testing::wait(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString())));
            QCOMPARE(fileBytes(path), QByteArray("[{\"IconUrl\":null,\"Title\":\"n\",\"Url\":\"http:\\/\\/n\\/\"}]"));
            QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), damaged);
            // Once kept, later saves make no further copies.
            QVERIFY(Testing::wait(store.AddFeedAsync(QStringLiteral("m"), QStringLiteral("http://m/"), QString())));
            QVERIFY(!QFile::exists(path + QStringLiteral(".damaged-2")));
        }
        // A second damage later never overwrites the first copy.
        const QByteArray again = damaged + "again";
        writeBytes(path, again);
        // Each pass needs a new store that loads the damaged file itself. The list saved is []
        // because the seeding flag from the first block is still in the settings. The second
        // damage goes to .damaged-2, and in the next pass the same bytes go to .damaged-3: a name
        // already taken is passed over, whatever its content.
        for (int copy = 2; copy <= 3; ++copy) {
            DataService store;
            Testing::wait(store.LoadFeedsAsync());
            Testing::wait(store.SaveFeedsAsync());
            QCOMPARE(fileBytes(path), QByteArray("[]"));
            QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), damaged);
            QCOMPARE(fileBytes(path + QStringLiteral(".damaged-%1").arg(copy)), again);
            writeBytes(path, again);
        }
    }

    void seedingKeepsADamagedFileToo()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        // The first feed is fine, but the repeated Url in the second fails the whole read, so the
        // load sees no feeds. With no seeding flag stored it then puts in the default feed and
        // saves, which must not cost the user the old bytes.
        const QByteArray damaged = "[{\"Title\":\"mine\",\"Url\":\"http://mine/\"},{\"Url\":\"x\",\"Url\":\"y\"}]";
        writeBytes(path, damaged);
        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 1);
        QCOMPARE(store.Feeds()[0]->Url(), DataService::DefaultFeedUrl());
        QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), damaged);
    }

    void nothingIsKeptOfFilesWithoutFeeds_data()
    {
        // The first five rows hold no feeds that could be lost, and the last one can be read. None
        // of them may leave a copy behind.
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("blanks and line breaks") << QByteArray("  \n\r\n\t");
        QTest::newRow("root null") << QByteArray("null");
        QTest::newRow("readable") << QByteArray("[{\"Title\":\"a\",\"Url\":\"b\"}]");
    }
    void nothingIsKeptOfFilesWithoutFeeds()
    {
        QFETCH(QByteArray, file);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        if (!file.isNull())
            writeBytes(path, file);
        DataService store;
        // No flag is set here, so for all rows but the readable one this load seeds the list and
        // saves it. The add below saves again, so both ways of replacing the file are covered.
        Testing::wait(store.LoadFeedsAsync());
        Testing::wait(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString()));
        // The whole folder is compared and not just one name, so a copy under any other name, or a
        // temporary file, fails the test too.
        QCOMPARE(QDir(app.localFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("feeds.json")});
    }

    void aFileRepairedSinceTheLoadIsNotKept()
    {
        // Another store (the background refresh's) may have replaced the file meanwhile.
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        writeBytes(path, "[{");
        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        Testing::wait(store.LoadFeedsAsync());
        // The load found [{ and could not read it, but by the time of the save the file is a valid
        // empty list. What counts is the file at the moment it is replaced, and then nothing would
        // be lost.
        writeBytes(path, "[]");
        Testing::wait(store.SaveFeedsAsync());
        QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
    }

    void aDamagedCopyIsWholeOrAbsent()
    {
        // A full disk (here a file-size limit below the damaged file's size) makes
        // keeping the copy fail: no torn copy and no temporary file stay, the list is
        // not replaced, and the save fails.
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        const QByteArray damaged = damagedList();
        writeBytes(path, damaged);
        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        Testing::wait(store.LoadFeedsAsync());
        QVERIFY(store.CouldNotReadFeeds());
        {
            // The copy needs 20480 bytes and cannot fit, while the new list with its single feed
            // would. The failure must therefore come from keeping the copy, which is why its
            // message names feeds.json.damaged. main ignores SIGXFSZ, so the write returns an
            // error and does not end the process.
            Testing::FileSizeLimit full(8192);
            const QString failure =
                Testing::failureOf(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString()));
            QVERIFY2(failure.contains(QStringLiteral("feeds.json.damaged")), qPrintable(failure));
        }
        QCOMPARE(entries(app.localFolder()), QStringList{QStringLiteral("feeds.json")});
        QCOMPARE(fileBytes(path), damaged);
        // The failed save must not clear this mark, because the damaged file is still in place and
        // the next save has to keep it first. It is cleared at the end of the test, once the copy
        // and the new list are both written.
        QVERIFY(store.CouldNotReadFeeds());

        // With room again the next save keeps the whole copy, then replaces the list.
        Testing::wait(store.SaveFeedsAsync());
        QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), damaged);
        QCOMPARE(fileBytes(path), json(store.Feeds()));
        QCOMPARE(entries(app.localFolder()), (QStringList{QStringLiteral("feeds.json"), QStringLiteral("feeds.json.damaged")}));
        QVERIFY(!store.CouldNotReadFeeds());
    }

    void aSaveThatCannotWriteLeavesNoTemporaryFile()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        DataService store;
        Testing::wait(store.SaveListAsync({feed(QStringLiteral("a"), QStringLiteral("b"))}, QStringLiteral("feeds.json")));
        const QByteArray before = fileBytes(path);
        {
            // The long list is far beyond 4096 bytes, so writing its temporary file breaks off
            // before the rename. The old feeds.json is not opened for writing at all on this path
            // and must keep every byte.
            Testing::FileSizeLimit full(4096);
            QVERIFY(!Testing::failureOf(store.SaveListAsync(crashListB(), QStringLiteral("feeds.json"))).isNull());
        }
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(entries(app.localFolder()), QStringList{QStringLiteral("feeds.json")});
        // A failed save has to release the lock as well. Were it still held, every later save
        // would wait for it without end.
        QVERIFY(!store.saveLockForTests().isLocked());
    }

    void aReadOnlyListIsNotReplaced()
    {
        // The mode bits decide, for root too.
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        const QByteArray mine = "[{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"}]";
        writeBytes(path, mine);
        // Renaming a file over another needs write permission for the folder, not for the file
        // replaced, so the system would let the save through. The store has to look at the file's
        // mode itself, and an access check would not do for root, who passes it.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 1);
        const QString failure =
            Testing::failureOf(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString()));
        QVERIFY2(failure.contains(QStringLiteral("read-only")), qPrintable(failure));
        QCOMPARE(fileBytes(path), mine);
        // The owner's write bit is still missing, so this is the old file and not a new one made
        // with the usual mode.
        QCOMPARE(QFileInfo(path).permissions() & QFile::WriteOwner, QFile::Permissions());
        QCOMPARE(entries(app.localFolder()), QStringList{QStringLiteral("feeds.json")});

        // Writable again, the next save goes through.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        // The feed from the refused call may still wait in Feeds, as a failed save does not take
        // the change back. Comparing with json(store.Feeds()) shows that the file catches up with
        // the memory.
        Testing::wait(store.SaveFeedsAsync());
        QCOMPARE(fileBytes(path), json(store.Feeds()));
    }

    void aLinkedListIsReplacedAtItsTarget_data()
    {
        QTest::addColumn<QString>("link"); // where feeds.json points, relative to the test folder
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("chained"); // through a second link
        QTest::newRow("absolute") << QStringLiteral("elsewhere/list.json") << true << false;
        QTest::newRow("relative") << QStringLiteral("elsewhere/list.json") << false << false;
        QTest::newRow("two links") << QStringLiteral("elsewhere/list.json") << false << true;
    }
    void aLinkedListIsReplacedAtItsTarget()
    {
        QFETCH(QString, link);
        QFETCH(bool, absolute);
        QFETCH(bool, chained);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        const QString elsewhere = app.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        const QString real = app.path() + QLatin1Char('/') + link;
        writeBytes(real, "[{\"Title\":\"a\",\"Url\":\"b\"}]");
        // The local folder is app.path()/data (see IsolatedAppData): relative links start there.
        const QString relative = QDir(app.localFolder()).relativeFilePath(real);
        QString first = absolute ? real : relative;
        if (chained) {
            // hop.json lies beside the list and points to it by bare name. The chain from
            // feeds.json over hop.json to list.json thus crosses into another folder, and the
            // second link has to be resolved from there and not from the local folder. The first
            // link then reads ../elsewhere/hop.json.
            QVERIFY(QFile::link(QStringLiteral("list.json"), elsewhere + QStringLiteral("/hop.json")));
            first = QDir(app.localFolder()).relativeFilePath(elsewhere + QStringLiteral("/hop.json"));
        }
        QVERIFY(::symlink(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) == 0);

        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 1);
        QVERIFY(Testing::wait(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString())));
        // The link must survive and the file at its end must change. A rename straight onto
        // feeds.json would put a plain file in the place of the link and leave the real list as it
        // was.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(real).canonicalFilePath());
        QCOMPARE(fileBytes(real), json(store.Feeds()));
        // Neither folder may hold a leftover: no temporary file beside the link and none beside
        // the target.
        QCOMPARE(entries(app.localFolder()), QStringList{QStringLiteral("feeds.json")});
        QCOMPARE(entries(elsewhere), chained ? (QStringList{QStringLiteral("hop.json"), QStringLiteral("list.json")})
                                             : QStringList{QStringLiteral("list.json")});

        // A read-only list behind the link is not replaced either.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0444) == 0);
        // Both the loaded feed and the one added above must still be in the file, hence the count
        // of 2 below. Reading the file afresh matters here, since the removal may already have
        // changed the list in memory.
        QVERIFY(!Testing::failureOf(store.RemoveFeedAsync(QStringLiteral("http://n/"))).isNull());
        QCOMPARE(DataService::ReadFeedSourceListFromJson(fileBytes(real)).size(), 2);
        QVERIFY(QFileInfo(path).isSymLink());
    }

    void aLinkToWhatIsNoListIsNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file that is no list") << QStringLiteral("file");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("nothing") << QStringLiteral("dangling");
    }
    void aLinkToWhatIsNoListIsNotWrittenThrough()
    {
        // A link to a system file, say: its bytes are kept as the damaged copy, the
        // link is replaced by the list, and what it pointed to stays as it was. A
        // link to a folder is a folder in the list's place: nothing is replaced.
        QFETCH(QString, kind);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        const QString target = app.path() + QStringLiteral("/system");
        const QByteArray system = "root:x:0:0:root:/root:/bin/bash\n";
        if (kind == QLatin1String("file"))
            writeBytes(target, system);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target));
        // In the dangling case nothing has been made under the target's name; a symbolic link can
        // be created all the same, as its target is not checked.
        QVERIFY(QFile::link(target, path));
        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        Testing::wait(store.LoadFeedsAsync());
        QVERIFY(store.Feeds().isEmpty());
        // A link to nothing counts as a missing file, so there was nothing that could not be read.
        // The other two kinds are present but give no list, and the store has to remember that for
        // the next save.
        QCOMPARE(store.CouldNotReadFeeds(), kind != QLatin1String("dangling"));
        const QString failure =
            Testing::failureOf(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString()));
        // The add must fail with the link, the folder behind it and the local folder all as
        // before. No .damaged entry appears either, since a folder has no bytes to keep.
        if (kind == QLatin1String("folder")) {
            QVERIFY(!failure.isNull());
            QVERIFY(QFileInfo(path).isSymLink());
            QVERIFY(QFileInfo(target).isDir());
            QCOMPARE(entries(app.localFolder()), QStringList{QStringLiteral("feeds.json")});
            return;
        }
        QVERIFY2(failure.isNull(), qPrintable(failure));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(fileBytes(path), json(store.Feeds()));
        if (kind == QLatin1String("file")) {
            QCOMPARE(fileBytes(target), system);
            QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), system);
        } else {
            // Nothing may be created at the missing target: the list goes to feeds.json itself, as
            // a plain file.
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    void aFolderInPlaceOfTheListIsLeftAlone_data()
    {
        // The rows cross two questions. Seeded or not decides whether the load itself tries to
        // save; empty or not matters because an empty folder can be deleted with a single call, so
        // code that clears the way for a rename could remove it unnoticed.
        QTest::addColumn<bool>("seeded");
        QTest::addColumn<bool>("empty");
        QTest::newRow("seeded, empty folder") << true << true;
        QTest::newRow("seeded, folder with files") << true << false;
        QTest::newRow("first start, empty folder") << false << true;
        QTest::newRow("first start, folder with files") << false << false;
    }
    void aFolderInPlaceOfTheListIsLeftAlone()
    {
        QFETCH(bool, seeded);
        QFETCH(bool, empty);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        QVERIFY(QDir().mkpath(path));
        if (!empty)
            writeBytes(path + QStringLiteral("/inside"), "x");
        DataService store;
        if (seeded)
            store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        // Seeding would replace it: the load says it could not.
        QCOMPARE(Testing::failureOf(store.LoadFeedsAsync()).isNull(), seeded);
        QVERIFY(store.Feeds().isEmpty());
        QVERIFY(store.CouldNotReadFeeds());
        // The flag may not be stored by the failed seeding. If it were, a later start would find
        // the list seeded and the user would not get the default feed.
        QCOMPARE(store.settings().Values().HasKey(QStringLiteral("feedsSeeded")), seeded);

        // Nor does a later save replace what could not be read.
        QVERIFY(!Testing::failureOf(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString())).isNull());
        QCOMPARE(entries(app.localFolder()), QStringList{QStringLiteral("feeds.json")});
        QCOMPARE(entries(path), empty ? QStringList() : QStringList{QStringLiteral("inside")});
        // Every refused save, too, has to let go of the lock.
        QVERIFY(!store.saveLockForTests().isLocked());
    }

    // ---- Save sequencing ---------------------------------------------------------

    void aSecondSaveWaitsForTheFirstRename()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        DataService store;
        const auto first = crashListB();
        const QList<FeedSourcePtr> second{feed(QStringLiteral("2"), QStringLiteral("http://2/"))};

        QByteArray fileWhenFirstDone;
        // Starts as true so that the check below fails if the line after the co_await has not run.
        bool tmpWhenFirstDone = true;
        // The coroutine uses the captured references after it has been suspended, and these live
        // in the lambda object, not in the task. runFirst therefore has to be a named variable
        // that outlives firstTask; calling a temporary lambda would leave the references dangling.
        const auto runFirst = [&]() -> QCoro::Task<> {
            co_await store.SaveListAsync(first, QStringLiteral("feeds.json"));
            // Runs at once on completion, before the second save can resume.
            fileWhenFirstDone = fileBytes(path);
            tmpWhenFirstDone = QFile::exists(path + QStringLiteral(".tmp"));
        };
        // A QCoro task starts to run when it is called, up to its first suspension. The first call
        // takes the lock and the second queues behind it, before the event loop has run at all;
        // the two checks below pin that state. The order of these lines decides which save comes
        // first.
        auto firstTask = runFirst();
        auto secondTask = store.SaveListAsync(second, QStringLiteral("feeds.json"));
        QVERIFY(store.saveLockForTests().isLocked());
        QCOMPARE(store.saveLockForTests().waiterCount(), std::size_t(1));

        // While this waits, the event loop may move the second save along too. The file is
        // therefore read inside the coroutine, at the moment the first save ends; reading it here
        // could already show the work of the second.
        Testing::wait(std::move(firstTask));
        QCOMPARE(fileWhenFirstDone, json(first));
        QVERIFY(!tmpWhenFirstDone); // the second save had not started writing
        Testing::wait(std::move(secondTask));
        QCOMPARE(fileBytes(path), json(second));
        QVERIFY(!store.saveLockForTests().isLocked());
    }

    void overlappingAddsBothReachTheFile()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        Testing::wait(store.LoadFeedsAsync());
        // Both calls put their feed into Feeds before they suspend for the first time, so the list
        // has two entries while the saves are still under way. The check of the size comes before
        // the waits for that reason.
        auto one = store.AddFeedAsync(QStringLiteral("One"), QStringLiteral("http://one/"), QString());
        auto two = store.AddFeedAsync(QStringLiteral("Two"), QStringLiteral("http://two/"), QStringLiteral("i"));
        QCOMPARE(store.Feeds().size(), 2);
        QVERIFY(Testing::wait(std::move(one)));
        QVERIFY(Testing::wait(std::move(two)));
        // The order is that of the calls. A save that worked from a list without the other feed
        // and came last would lose that feed from the file.
        QCOMPARE(fileBytes(path), QByteArray("[{\"IconUrl\":null,\"Title\":\"One\",\"Url\":\"http:\\/\\/one\\/\"},"
                                             "{\"IconUrl\":\"i\",\"Title\":\"Two\",\"Url\":\"http:\\/\\/two\\/\"}]"));
        DataService later;
        Testing::wait(later.LoadFeedsAsync());
        QCOMPARE(json(later.Feeds()), json(store.Feeds()));
    }

    void aFailedRenameReachesTheCallerAndKeepsTheOldFile()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        // A non-empty folder in the file's place, put there after the load, makes
        // the rename fail.
        DataService store;
        store.settings().Values().Insert(QStringLiteral("feedsSeeded"), true);
        // The file is missing here, so this load succeeds with an empty list and the store has no
        // reason to refuse the save. The folder put in place afterwards is met at the rename.
        Testing::wait(store.LoadFeedsAsync());
        QVERIFY(QDir().mkpath(path));
        writeBytes(path + QStringLiteral("/old"), "old content");

        const QString failure = Testing::failureOf(store.AddFeedAsync(QStringLiteral("n"), QStringLiteral("http://n/"), QString()));
        QVERIFY2(failure.contains(QStringLiteral("feeds.json")), qPrintable(failure));
        QCOMPARE(store.Feeds().size(), 1); // the change stays
        QCOMPARE(fileBytes(path + QStringLiteral("/old")), QByteArray("old content"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp"))); // a failed save leaves no temporary file
        QVERIFY(!store.saveLockForTests().isLocked());

        // The next successful save replaces both.
        QVERIFY(QDir(path).removeRecursively());
        // The removal takes out the feed that the failed add left in Feeds, so the file becomes
        // []. The folder had to be deleted by the test, because the store leaves it alone.
        Testing::wait(store.RemoveFeedAsync(QStringLiteral("http://n/")));
        QCOMPARE(fileBytes(path), QByteArray("[]"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void feedsJsonIsAlwaysAWholeListWhenTheWriterIsKilled()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        const QByteArray a = json(crashListA());
        const QByteArray b = json(crashListB());
        {
            DataService store;
            Testing::wait(store.SaveListAsync(crashListA(), QStringLiteral("feeds.json")));
        }
        // The seed differs from run to run, so over time the kills fall at other moments. It is
        // part of the failure message, so the delays of a failed run can be drawn again.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int sawB = 0;
        int killedMidSave = 0; // a temporary file left behind: killed between create and rename
        // Each child starts with what the one before left behind, possibly a half-written
        // temporary file, and its first save has to get past that.
        for (int round = 0; round < 20; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QString error = childRun(kSaveLoopVar, app.localFolder(), child);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(child.waitForReadyRead(20000)); // in its save loop
            QTest::qSleep(int(random.bounded(40)));
            // On Unix this sends SIGKILL, which a process cannot catch, so no clean-up code runs
            // in the child. The wait that follows makes sure that the child is gone before the
            // file is read.
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            const QByteArray now = fileBytes(path);
            // The file must equal one of the two lists byte for byte. A mixture, a shortened list,
            // an empty file or <missing> fails, and the size in the message helps to tell them
            // apart.
            QVERIFY2(now == a || now == b, qPrintable(QStringLiteral("seed %1, round %2: %3 bytes")
                                                          .arg(seed).arg(round).arg(now.size())));
            QCOMPARE(DataService::ReadFeedSourceListFromJson(now).size(), now == a ? 1 : 400);
            sawB += now == b;
            // Each child completes at least one save before it is killed, and the rename of that
            // save takes away an older temporary file. What is found here was thus left by this
            // round.
            killedMidSave += QFile::exists(path + QStringLiteral(".tmp"));
        }
        // These two counts keep the test from passing without proving anything. The long list must
        // have been seen at least once, and at least one kill must have fallen while a save was
        // unfinished.
        QVERIFY(sawB > 0);
        QVERIFY(killedMidSave > 0);
    }

    // ---- Seeding -------------------------------------------------------------------

    void seeding_data()
    {
        // File bytes (null: none), the stored "feedsSeeded" ("" for absent), the
        // feeds loaded (written form, "default" for the default feed alone), the
        // file afterwards ("default" likewise, "same" for unchanged), the flag after.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("seeded");
        QTest::addColumn<QByteArray>("feeds");
        QTest::addColumn<QByteArray>("fileAfter");
        QTest::addColumn<QString>("seededAfter");
        // The blanks and the missing IconUrl are there on purpose of detection: the writer would
        // not produce these bytes, so a needless save shows up where the file is expected to be
        // the same.
        const QByteArray oneFeed = "[ {\"Title\":\"a\",\"Url\":\"b\"} ]";
        const QByteArray ab = "[{\"IconUrl\":null,\"Title\":\"a\",\"Url\":\"b\"}]";
        QTest::newRow("first start") << QByteArray() << QString() << QByteArray("default") << QByteArray("default")
                                     << QStringLiteral("true");
        QTest::newRow("all removed later") << QByteArray("[ ]") << QStringLiteral("true") << QByteArray("[]")
                                           << QByteArray("same") << QStringLiteral("true");
        QTest::newRow("seeded, no file") << QByteArray() << QStringLiteral("true") << QByteArray("[]")
                                         << QByteArray("same") << QStringLiteral("true");
        // A stored false acts like a missing flag, so an empty list is seeded and the flag becomes
        // true.
        QTest::newRow("stored false") << QByteArray("[]") << QStringLiteral("false") << QByteArray("default")
                                      << QByteArray("default") << QStringLiteral("true");
        QTest::newRow("feeds, no flag") << oneFeed << QString() << ab << QByteArray("same") << QString();
        QTest::newRow("feeds, flag") << oneFeed << QStringLiteral("true") << ab << QByteArray("same")
                                     << QStringLiteral("true");
        // Absent entries are left out of Feeds, but the load does not write the shortened list
        // back. In the next row nothing remains after dropping them, which counts as an empty list
        // and leads to seeding.
        QTest::newRow("null entries dropped") << QByteArray("[null,{\"Title\":\"a\",\"Url\":\"b\"},null]") << QString()
                                              << ab << QByteArray("same") << QString();
        QTest::newRow("only null entries") << QByteArray("[null]") << QString() << QByteArray("default")
                                           << QByteArray("default") << QStringLiteral("true");
    }
    void seeding()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, seeded);
        QFETCH(QByteArray, feeds);
        QFETCH(QByteArray, fileAfter);
        QFETCH(QString, seededAfter);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        if (!file.isNull())
            writeBytes(path, file);
        const QString key = QStringLiteral("feedsSeeded");
        // The flag is stored before the store is created, as an earlier run would have left it.
        if (!seeded.isEmpty())
            Platform::ApplicationData::Current().LocalSettings().Values().Insert(key, seeded == QLatin1String("true"));

        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        const QByteArray defaultJson = json({feed(QStringLiteral("tagesschau"), DataService::DefaultFeedUrl())});
        QCOMPARE(json(store.Feeds()), feeds == "default" ? defaultJson : feeds);
        // If the row says same and had no file, there must still be none, which fileBytes reports
        // as <missing>. For default the file must hold the default feed in the written form, so
        // seeding saves at once.
        QCOMPARE(fileBytes(path), fileAfter == "same" ? (file.isNull() ? QByteArray("<missing>") : file)
                                  : fileAfter == "default" ? defaultJson : fileAfter);
        auto values = Platform::ApplicationData::Current().LocalSettings().Values();
        // A list that already had feeds does not get the flag from being loaded; the key has to be
        // absent and not merely false.
        if (seededAfter.isEmpty())
            QVERIFY(!values.HasKey(key));
        else
            QCOMPARE(values.GetBoolean(key), seededAfter == QLatin1String("true"));
    }

    void theDefaultFeed()
    {
        QCOMPARE(DataService::DefaultFeedTitle(), QStringLiteral("tagesschau"));
        // Pins the scheme and the path of the address and leaves the host between them open.
        QVERIFY(DataService::DefaultFeedUrl().startsWith(QStringLiteral("https://")));
        QVERIFY(DataService::DefaultFeedUrl().endsWith(QStringLiteral("/infoservices/alle-meldungen-100~rss2.xml")));
        Testing::IsolatedAppData app;
        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        QVERIFY(store.Feeds()[0]->IconUrl().isNull());
    }

    void emptyingAListThatWasNeverSeededSeedsLater()
    {
        Testing::IsolatedAppData app;
        // The two addresses differ in case alone and count as the same, so a single removal
        // empties the list. Because the list had feeds when it was loaded, nothing was seeded and
        // the flag stays unset. The next store then finds an empty list without a flag and seeds
        // it, unlike a list emptied after seeding.
        writeBytes(local(app, QStringLiteral("feeds.json")), "[{\"Title\":\"a\",\"Url\":\"http://A/\"},{\"Url\":\"http://a/\"}]");
        {
            DataService store;
            Testing::wait(store.LoadFeedsAsync());
            Testing::wait(store.RemoveFeedAsync(QStringLiteral("http://a/")));
            QVERIFY(store.Feeds().isEmpty());
            QVERIFY(!store.settings().Values().HasKey(QStringLiteral("feedsSeeded")));
        }
        DataService next;
        Testing::wait(next.LoadFeedsAsync());
        QCOMPARE(next.Feeds().size(), 1);
        QCOMPARE(next.Feeds()[0]->Title(), QStringLiteral("tagesschau"));
        QCOMPARE(next.settings().Values().GetBoolean(QStringLiteral("feedsSeeded")), true);
    }

    void aFailedSeedingSaveSeedsAgainNextTime()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        // A folder where the temporary file must go makes the save fail.
        QVERIFY(QDir().mkpath(path + QStringLiteral(".tmp/in-the-way")));
        DataService store;
        QVERIFY(!Testing::failureOf(store.LoadFeedsAsync()).isNull());
        QCOMPARE(store.Feeds().size(), 1); // the default feed stays
        QVERIFY(!store.CouldNotReadFeeds()); // there was no list to read
        QVERIFY(!store.settings().Values().HasKey(QStringLiteral("feedsSeeded")));

        QVERIFY(QDir(path + QStringLiteral(".tmp")).removeRecursively());
        // The same store loads again while the default feed of the failed attempt is still in its
        // list. The count must stay at 1: the load replaces the list and does not add to it.
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 1);
        QCOMPARE(DataService::ReadFeedSourceListFromJson(fileBytes(path)).size(), 1);
        QCOMPARE(store.settings().Values().GetBoolean(QStringLiteral("feedsSeeded")), true);
    }

    void aWrongTypedSeedingFlagReadsAsAbsent()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        writeBytes(path, "[{\"Title\":\"a\",\"Url\":\"b\"}]");
        DataService store;
        // InsertRaw puts in a text that does not stand for a boolean, as a hand edit of the
        // settings file could. The key exists from then on, but it has no usable value.
        store.settings().Values().InsertRaw(QStringLiteral("feedsSeeded"), QStringLiteral("maybe"));
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 1); // a list was there: nothing seeded, nothing written
        QCOMPARE(store.settings().Values().HasKey(QStringLiteral("feedsSeeded")), true);

        // With an empty list it acts as false: the default feed is seeded and the
        // flag replaced.
        writeBytes(path, "[]");
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 1);
        QCOMPARE(store.Feeds()[0]->Url(), DataService::DefaultFeedUrl());
        QCOMPARE(store.settings().Values().GetBoolean(QStringLiteral("feedsSeeded")), true);
    }

    // ---- Adding, finding, removing ---------------------------------------------------

    void addFeed_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("iconUrl");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QByteArray>("last"); // the written form of the last feed afterwards
        // This is the feed the file starts with. Where an add is refused, it must still be the
        // last one.
        const QByteArray existing = "{\"IconUrl\":null,\"Title\":\"Old\",\"Url\":\"http:\\/\\/old.example\\/feed\"}";
        QTest::newRow("appended") << QStringLiteral("New") << QStringLiteral("http://new/") << QStringLiteral("http://new/i.png")
                                  << true << QByteArray("{\"IconUrl\":\"http:\\/\\/new\\/i.png\",\"Title\":\"New\",\"Url\":\"http:\\/\\/new\\/\"}");
        QTest::newRow("null url") << QStringLiteral("T") << QString() << QString() << false << existing;
        QTest::newRow("empty url") << QStringLiteral("T") << QStringLiteral("") << QString() << false << existing;
        // Tab, no-break space and U+2028 are blanks as well, so an address made of them counts as
        // empty.
        QTest::newRow("blank url") << QStringLiteral("T") << QStringLiteral(" \t\u00a0\u2028") << QString() << false << existing;
        QTest::newRow("followed, other case") << QStringLiteral("T") << QStringLiteral("HTTP://OLD.example/FEED") << QString()
                                              << false << existing;
        // Title and address lose the blanks at their ends, but the icon address is stored as
        // passed, so " i " keeps its two.
        QTest::newRow("trimmed") << QStringLiteral("  News\n") << QStringLiteral(" http://n/ ") << QStringLiteral(" i ")
                                 << true << QByteArray("{\"IconUrl\":\" i \",\"Title\":\"News\",\"Url\":\"http:\\/\\/n\\/\"}");
        QTest::newRow("blank title takes the address as passed")
            << QStringLiteral("\u3000 ") << QStringLiteral(" http://n/") << QString() << true
            << QByteArray("{\"IconUrl\":null,\"Title\":\" http:\\/\\/n\\/\",\"Url\":\"http:\\/\\/n\\/\"}");
        QTest::newRow("null title") << QString() << QStringLiteral("http://n/") << QString() << true
                                    << QByteArray("{\"IconUrl\":null,\"Title\":\"http:\\/\\/n\\/\",\"Url\":\"http:\\/\\/n\\/\"}");
        // The check uses the address as passed, before trimming.
        QTest::newRow("followed, with blanks") << QStringLiteral("T") << QStringLiteral(" http://old.example/feed")
                                               << QString() << true
                                               << QByteArray("{\"IconUrl\":null,\"Title\":\"T\",\"Url\":\"http:\\/\\/old.example\\/feed\"}");
    }
    void addFeed()
    {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, iconUrl);
        QFETCH(bool, added);
        QFETCH(QByteArray, last);
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        // The bytes have blanks and lack IconUrl, so the writer would not produce them. If a
        // refused add saved all the same, the last comparison of the test would fail.
        const QByteArray before = "[ {\"Title\":\"Old\",\"Url\":\"http://old.example/feed\"} ]";
        writeBytes(path, before);
        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(Testing::wait(store.AddFeedAsync(title, url, iconUrl)), added);
        QCOMPARE(store.Feeds().size(), added ? 2 : 1);
        QCOMPARE(json({store.Feeds().last()}), "[" + last + "]");
        // A change is saved at once, in Feeds order; no change writes nothing.
        QCOMPARE(fileBytes(path), added ? json(store.Feeds()) : before);
    }

    void containsFeedUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("contained");
        QTest::newRow("exact") << QStringLiteral("http://a.example/x") << true;
        QTest::newRow("other case") << QStringLiteral("HTTP://A.EXAMPLE/X") << true;
        QTest::newRow("non-ASCII case") << QStringLiteral("http://\u00c4.example/") << true;
        QTest::newRow("no full case folding") << QStringLiteral("http://strasse/") << false;
        QTest::newRow("prefix") << QStringLiteral("http://a.example/") << false;
        // The list has a feed with an empty address and one with a null address, yet neither an
        // empty nor a null argument is found. RemoveFeedAsync differs here: for it a null argument
        // matches a null address.
        QTest::newRow("empty, though a feed has an empty address") << QStringLiteral("") << false;
        QTest::newRow("null") << QString() << false;
        QTest::newRow("blanks are compared as they are") << QStringLiteral(" ") << true;
        QTest::newRow("other blanks") << QStringLiteral("  ") << false;
    }
    void containsFeedUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, contained);
        Testing::IsolatedAppData app;
        // The six feeds include one address that is empty, one that is null and one that is a
        // single blank. The last literal is split after \x9f because a hexadecimal escape takes in
        // every hexadecimal digit that follows, and the e of the address is one.
        writeBytes(local(app, QStringLiteral("feeds.json")),
                   "[{\"Url\":\"http://a.example/x\"},{\"Url\":\"\"},{\"Url\":null},{\"Url\":\" \"},"
                   "{\"Url\":\"http://\xc3\xa4.example/\"},{\"Url\":\"http://stra\xc3\x9f" "e/\"}]");
        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        QCOMPARE(store.Feeds().size(), 6);
        QCOMPARE(store.ContainsFeedUrl(url), contained);
    }

    void removeFeedRemovesEveryMatchAndAlwaysSaves()
    {
        Testing::IsolatedAppData app;
        const QString path = local(app, QStringLiteral("feeds.json"));
        writeBytes(path, "[ {\"Title\":\"1\",\"Url\":\"http://a/\"},{\"Title\":\"2\",\"Url\":\"http://c/\"},{\"Title\":\"3\",\"Url\":\"HTTP://A/\"},"
                         "{\"Title\":\"4\"},{\"Title\":\"5\",\"Url\":\"\"} ]");
        DataService store;
        Testing::wait(store.LoadFeedsAsync());
        // Feeds 1 and 3 both match, as case does not count, and both go in one call. The others
        // keep their order, and the feeds with a null and with an empty address are untouched.
        Testing::wait(store.RemoveFeedAsync(QStringLiteral("http://A/")));
        QCOMPARE(fileBytes(path), QByteArray("[{\"IconUrl\":null,\"Title\":\"2\",\"Url\":\"http:\\/\\/c\\/\"},"
                                             "{\"IconUrl\":null,\"Title\":\"4\",\"Url\":null},{\"IconUrl\":null,\"Title\":\"5\",\"Url\":\"\"}]"));
        // Two null addresses match; an empty one is not null.
        Testing::wait(store.RemoveFeedAsync(QString()));
        QCOMPARE(json(store.Feeds()), QByteArray("[{\"IconUrl\":null,\"Title\":\"2\",\"Url\":\"http:\\/\\/c\\/\"},"
                                                 "{\"IconUrl\":null,\"Title\":\"5\",\"Url\":\"\"}]"));
        // No match still writes the file.
        writeBytes(path, "[ ]");
        Testing::wait(store.RemoveFeedAsync(QStringLiteral("http://none/")));
        QCOMPARE(fileBytes(path), json(store.Feeds()));
    }

    // ---- Settings ---------------------------------------------------------------------

    void settingsDefaults()
    {
        Testing::IsolatedAppData app;
        DataService store;
        QCOMPARE(store.IsLiveTileEnabled(), true);
        QCOMPARE(store.GetRefreshIntervalMinutes(), 30);
        // Asking for a setting must not store its default, so after both reads above the keys are
        // still absent. The first load relies on that for feedsSeeded, which is what tells a new
        // user from one who removed every feed.
        QVERIFY(!store.settings().Values().HasKey(QStringLiteral("useSystemAccent")));
        QVERIFY(!store.settings().Values().HasKey(QStringLiteral("feedsSeeded")));
        QVERIFY(!store.settings().Values().HasKey(QStringLiteral("liveTileEnabled")));
    }

    void aStoredValueWins_data()
    {
        QTest::addColumn<bool>("liveTile");
        QTest::addColumn<qint32>("interval");
        // Neither the setter nor the getter limits the interval: zero, negative numbers and both
        // ends of the 32-bit range come back as they were stored.
        QTest::newRow("zero") << false << 0;
        QTest::newRow("negative") << false << -15;
        QTest::newRow("smallest") << true << std::numeric_limits<qint32>::min();
        QTest::newRow("largest") << false << std::numeric_limits<qint32>::max();
        QTest::newRow("the defaults written") << true << 30;
    }
    void aStoredValueWins()
    {
        QFETCH(bool, liveTile);
        QFETCH(qint32, interval);
        Testing::IsolatedAppData app;
        {
            DataService writer;
            writer.SetLiveTileEnabled(liveTile);
            writer.SetRefreshIntervalMinutes(interval);
            QCOMPARE(writer.IsLiveTileEnabled(), liveTile);
            QCOMPARE(writer.GetRefreshIntervalMinutes(), interval);
        }
        // The writer is gone by now, so the value has to come from the shared settings and not
        // from a field of the store that set it.
        DataService reader; // created later
        QCOMPARE(reader.IsLiveTileEnabled(), liveTile);
        QCOMPARE(reader.GetRefreshIntervalMinutes(), interval);

        // A fresh process reads the file's text form.
        QProcess child;
        // The child shares no memory with this process, so it can see the values only if the
        // setters' writes have reached the settings file. The output has no feedsSeeded part, as
        // that key was not stored.
        const QString error = childRun(kPrintSettingsVar, app.settingsFile(), child);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
                 QStringLiteral("liveTileEnabled=%1 refreshIntervalMinutes=%2")
                     .arg(liveTile ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(interval));
    }

    void aValueSeenByAnotherStoreAtOnce()
    {
        Testing::IsolatedAppData app;
        DataService page;
        DataService background;
        // Both stores exist before the change, and this one has already read the default. A value
        // remembered inside each store would show up in the check after the change.
        QCOMPARE(background.IsLiveTileEnabled(), true);
        page.SetLiveTileEnabled(false);
        QCOMPARE(background.IsLiveTileEnabled(), false);
        background.SetRefreshIntervalMinutes(60);
        QCOMPARE(page.GetRefreshIntervalMinutes(), 60);
    }

    void aWrongTypedValueReadsAsTheDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("live tile as text") << QStringLiteral("liveTileEnabled") << QVariant(QStringLiteral("banana"));
        // A number is not taken for a boolean, so 1 does not count as true; the default is true as
        // well, but the test sets false afterwards to tell the two apart. In the same way true
        // does not count as the interval 1.
        QTest::newRow("live tile as number") << QStringLiteral("liveTileEnabled") << QVariant(1);
        QTest::newRow("live tile as list") << QStringLiteral("liveTileEnabled") << QVariant(QStringList{QStringLiteral("true"), QStringLiteral("x")});
        QTest::newRow("interval as boolean") << QStringLiteral("refreshIntervalMinutes") << QVariant(true);
        QTest::newRow("interval as text") << QStringLiteral("refreshIntervalMinutes") << QVariant(QStringLiteral("soon"));
        // The whole text has to be a number. A parser that stops at the first other character
        // would return 30 here, the same as the default.
        QTest::newRow("interval with a unit") << QStringLiteral("refreshIntervalMinutes") << QVariant(QStringLiteral("30 min"));
        // This is 2 to the power of 40, beyond the largest qint32, 2147483647. Cut down to 32 bits
        // it would become 0, so it has to be refused before the conversion.
        QTest::newRow("interval out of range") << QStringLiteral("refreshIntervalMinutes") << QVariant(qint64(1) << 40);
    }
    void aWrongTypedValueReadsAsTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        Testing::IsolatedAppData app;
        DataService store;
        store.settings().Values().InsertRaw(key, stored);
        const bool liveTile = key == QLatin1String("liveTileEnabled");
        if (liveTile) {
            QCOMPARE(store.IsLiveTileEnabled(), true);
            // The values written here, false and 15, differ from the defaults true and 30. The
            // checks after them can therefore tell a value that was stored from one that fell
            // back.
            store.SetLiveTileEnabled(false);
        } else {
            QCOMPARE(store.GetRefreshIntervalMinutes(), 30);
            store.SetRefreshIntervalMinutes(15);
        }
        // The next write replaced it, also in the file a restart reads.
        QSettings file(app.settingsFile(), QSettings::IniFormat);
        QCOMPARE(file.value(key).toString(), liveTile ? QStringLiteral("false") : QStringLiteral("15"));
        DataService later;
        // In a live-tile row the later store must read false and the untouched interval 30. In an
        // interval row it must read the default true and 15.
        QCOMPARE(later.IsLiveTileEnabled(), !liveTile);
        QCOMPARE(later.GetRefreshIntervalMinutes(), liveTile ? 30 : 15);
    }

    void aWrongTypedValueIsReportedOncePerKey()
    {
        // A fresh process, as after a hand edit of the settings file; it reads every
        // setting several times through two stores.
        Testing::IsolatedAppData app;
        // The folder of the settings file may not exist yet, and writeBytes does not create it.
        QVERIFY(QDir().mkpath(QFileInfo(app.settingsFile()).absolutePath()));
        // Three values have the wrong type. The fourth, useSystemAccent, is a key the child does
        // not ask for, so it must not be mentioned in the warnings.
        writeBytes(app.settingsFile(),
                   "[General]\nliveTileEnabled=banana\nfeedsSeeded=maybe\nrefreshIntervalMinutes=soon\nuseSystemAccent=false\n");
        QProcess child;
        const QString error = childRun(kPrintSettingsVar, app.settingsFile(), child);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        // All three settings fall back to their defaults, and the flag is printed because its key
        // exists.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
                 QStringLiteral("liveTileEnabled=true refreshIntervalMinutes=30 feedsSeeded=false"));
        const QString warnings = QString::fromUtf8(child.readAllStandardError());
        // The child reads each key through two stores, but every name may appear once. The search
        // includes the quotation marks round the name, so the count covers the quoted key and not
        // the same letters elsewhere in a message.
        for (const char *key : {"liveTileEnabled", "refreshIntervalMinutes", "feedsSeeded"})
            QVERIFY2(warnings.count(QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"')) == 1, qPrintable(warnings));
        QVERIFY2(!warnings.contains(QLatin1String("useSystemAccent")), qPrintable(warnings));
    }
};

// The child roles are chosen before an application object is made, because runSaveLoop and
// printSettings each create their own and a process can have just one QCoreApplication at a time.
// Without these branches a child would run all the tests again and start children itself.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TOLVANE_TEST_SAVE_LOOP"))
        return runSaveLoop(argc, argv, qEnvironmentVariable("TOLVANE_TEST_SAVE_LOOP"));
    if (qEnvironmentVariableIsSet("TOLVANE_TEST_PRINT_SETTINGS"))
        return printSettings(argc, argv, qEnvironmentVariable("TOLVANE_TEST_PRINT_SETTINGS"));
    QCoreApplication app(argc, argv);
    // By default a write beyond the file-size limit ends the process with this signal. Once it is
    // ignored, the write fails with an error, which is how the tests with FileSizeLimit imitate a
    // full disk. It has to be set before the tests run.
    std::signal(SIGXFSZ, SIG_IGN);
    TestStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store.moc"
