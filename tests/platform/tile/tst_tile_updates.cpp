/*
 * Checks how tile XML gets from a string to the tile file and back to a headline. XmlDocument
 * accepts or refuses the text, a TileNotification carries the document to the updater, and
 * Update() replaces tile.xml in the local app folder, where readTileHeadline() and
 * tileHeadlineText() find it again. The tests that touch files create an IsolatedAppData first and
 * work in its folder. Failing steps must leave earlier state alone: a refused text keeps the
 * loaded document, and a failed update keeps the file.
 */
#include "platform/Error.h"
#include "platform/Storage.h"
#include "platform/tile/TileUpdates.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Tolvane;
using Platform::TileUpdateManager;
using Platform::XmlDocument;

namespace {
// %1 takes the whole feed element, or nothing, and %2 the title. The medium and large bindings
// hold other texts, one of them also captionSubtle, so reading the wrong binding gives a wrong
// headline.
const QString Wide = QStringLiteral(
    "<tile><visual><binding template=\"TileMedium\"><text>medium</text></binding>"
    "<binding template=\"TileWide\"><image src=\"x\" />%1<text hint-style=\"base\">%2</text></binding>"
    "<binding template=\"TileLarge\"><text hint-style=\"captionSubtle\">large feed</text><text>large</text></binding>"
    "</visual></tile>");

// The marker keeps a file that cannot be opened apart from an empty one in comparisons.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// LoadXml() throws on malformed text, so a test that expects a failure from Update() must pass
// well-formed XML.
Platform::TileNotification notificationOf(const QString &xml)
{
    XmlDocument document;
    document.LoadXml(xml);
    return Platform::TileNotification(document);
}
} // namespace

class TestTileUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadXmlAcceptsWellFormedText_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("plain") << QStringLiteral("<tile><text>Hello</text></tile>");
        QTest::newRow("predefined entities") << QStringLiteral("<t a=\"&quot;&apos;\">&amp;amp; &lt;&gt;</t>");
        QTest::newRow("character references") << QStringLiteral("<t>&#233;&#x1F600;</t>");
        QTest::newRow("surrogate pair") << QStringLiteral("<t>\U0001F600</t>");
        QTest::newRow("tab, line feed, return") << QStringLiteral("<t>a\tb\nc\rd</t>");
        QTest::newRow("declaration") << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><t/>");
    }
    void loadXmlAcceptsWellFormedText()
    {
        QFETCH(QString, xml);
        XmlDocument document;
        document.LoadXml(xml);
        // The text comes back exactly as given: references stay unexpanded and the carriage return
        // is kept, where parsing and rewriting could change them.
        QCOMPARE(document.GetXml(), xml);
    }

    // A document that fails leaves the one loaded before untouched.
    void loadXmlRejectsWhatXmlForbids_data()
    {
        QTest::addColumn<QString>("xml");
        // Takes a single UTF-16 code unit, so a row can hold NUL or half of a surrogate pair.
        // QString carries its length, so NUL does not end it.
        const auto with = [](char16_t c) {
            return QStringLiteral("<t>a") + QChar(c) + QStringLiteral("b</t>");
        };
        QTest::newRow("U+0001 in text") << with(0x01);
        QTest::newRow("U+000B in text") << with(0x0B);
        QTest::newRow("U+001F in text") << with(0x1F);
        QTest::newRow("NUL in text") << with(0x00);
        QTest::newRow("U+FFFE") << with(0xFFFE);
        QTest::newRow("unpaired high surrogate") << with(0xD800);
        QTest::newRow("unpaired low surrogate") << with(0xDC00);
        QTest::newRow("control in attribute") << (QStringLiteral("<t a=\"") + QChar(0x02) + QStringLiteral("\"/>"));
        // Writing a forbidden character as a reference does not make it allowed.
        QTest::newRow("reference to U+0001") << QStringLiteral("<t>&#1;</t>");
        // XML predefines only amp, lt, gt, quot and apos; nbsp comes from HTML.
        QTest::newRow("undeclared entity") << QStringLiteral("<t>&nbsp;</t>");
        QTest::newRow("bare ampersand") << QStringLiteral("<t>Tom & Jerry</t>");
        QTest::newRow("bare less-than") << QStringLiteral("<t>a < b</t>");
        // XML permits declaring an entity like this, but LoadXml() is stricter and refuses it, as
        // it does the external ones below.
        QTest::newRow("internal entity") << QStringLiteral("<!DOCTYPE t [<!ENTITY e \"x\">]><t>&e;</t>");
        QTest::newRow("external entity")
            << QStringLiteral("<!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><t>&e;</t>");
        QTest::newRow("external subset") << QStringLiteral("<!DOCTYPE t SYSTEM \"file:///etc/passwd\"><t>&e;</t>");
        QTest::newRow("mismatched tags") << QStringLiteral("<t><u></t></u>");
        QTest::newRow("cut off") << QStringLiteral("<t><u>");
        QTest::newRow("two roots") << QStringLiteral("<t/><u/>");
        QTest::newRow("empty") << QString();
        QTest::newRow("text only") << QStringLiteral("headline");
    }
    void loadXmlRejectsWhatXmlForbids()
    {
        QFETCH(QString, xml);
        XmlDocument document;
        document.LoadXml(QStringLiteral("<previous/>"));
        QVERIFY_THROWS_EXCEPTION(Platform::FormatError, document.LoadXml(xml));
        QCOMPARE(document.GetXml(), QStringLiteral("<previous/>"));
    }

    void updateReplacesTileXmlAndClearRemovesIt()
    {
        Testing::IsolatedAppData app;
        auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
        const QString path = app.localFolder() + QStringLiteral("/tile.xml");
        QCOMPARE(updater.filePath(), path);

        updater.Clear(); // nothing there yet: fine
        QVERIFY(!QFile::exists(path));

        const QString first = QStringLiteral("<tile><text>Erste \u00e9 \U0001F600</text></tile>");
        updater.Update(notificationOf(first));
        // The file is UTF-8, so U+00E9 takes two bytes in it and U+1F600 four.
        QCOMPARE(fileBytes(path), first.toUtf8());
        // The second text is shorter, so bytes left over from the first would show.
        updater.Update(notificationOf(QStringLiteral("<tile>second</tile>")));
        QCOMPARE(fileBytes(path), QByteArray("<tile>second</tile>"));
        // No temporary file from the two replacements may stay beside tile.xml.
        QCOMPARE(QDir(app.localFolder()).entryList(QDir::Files), QStringList{QStringLiteral("tile.xml")});

        updater.Clear();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!Platform::readTileHeadline());
    }

    // The first update must come before the obstacle, since it needs the same temporary path. The
    // inner folder keeps the obstacle from being empty, so removing just that one directory would
    // not clear the way.
    void failedUpdateKeepsThePreviousTile()
    {
        Testing::IsolatedAppData app;
        auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
        updater.Update(notificationOf(QStringLiteral("<tile>kept</tile>")));
        // A folder where the temporary file goes makes the replacement fail.
        QVERIFY(QDir().mkpath(Platform::Files::temporaryPathFor(app.localFolder() + QStringLiteral("/tile.xml")) + QStringLiteral("/blocker")));
        QVERIFY_THROWS_EXCEPTION(Platform::IoError, updater.Update(notificationOf(QStringLiteral("<tile>new</tile>"))));
        QCOMPARE(fileBytes(updater.filePath()), QByteArray("<tile>kept</tile>"));
    }

    // A folder stands where tile.xml should be and holds another, so it cannot be deleted as a
    // file. Unlike a missing file, which Clear() accepts, this must be reported.
    void clearThatCannotRemoveFails()
    {
        Testing::IsolatedAppData app;
        QVERIFY(QDir().mkpath(app.localFolder() + QStringLiteral("/tile.xml/inside")));
        auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
        QVERIFY_THROWS_EXCEPTION(Platform::IoError, updater.Clear());
    }

    // feedLine is markup put into the tile; expectedFeed and expectedTitle are the decoded fields,
    // and line is the single-line text made of both.
    void headlineReadsTheWideBinding_data()
    {
        QTest::addColumn<QString>("feedLine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expectedFeed");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QString>("line");
        const QString feedText = QStringLiteral("<text hint-style=\"captionSubtle\">%1</text>");
        QTest::newRow("feed and title") << feedText.arg(QStringLiteral("Heise")) << QStringLiteral("Neu")
                                        << QStringLiteral("Heise") << QStringLiteral("Neu")
                                        << QStringLiteral("Heise \u2014 Neu");
        // Without a feed the line is the title alone, with no dash in front.
        QTest::newRow("title only") << QString() << QStringLiteral("Alone") << QString() << QStringLiteral("Alone")
                                    << QStringLiteral("Alone");
        // The fields keep their white space; only the joined line is tidied. The blank feed
        // disappears with its dash, the line feed and the run of space, tab, space each become one
        // space, and the trailing space goes.
        QTest::newRow("one line") << feedText.arg(QStringLiteral("  ")) << QStringLiteral("Line\nbreak \t here ")
                                  << QStringLiteral("  ") << QStringLiteral("Line\nbreak \t here ")
                                  << QStringLiteral("Line break here");
        // Entities are decoded once: &amp;amp; gives &amp; and not a bare ampersand.
        QTest::newRow("entities decoded") << feedText.arg(QStringLiteral("A &amp; B")) << QStringLiteral("&lt;x&gt; &amp;amp;")
                                          << QStringLiteral("A & B") << QStringLiteral("<x> &amp;")
                                          << QStringLiteral("A & B \u2014 <x> &amp;");
    }
    void headlineReadsTheWideBinding()
    {
        QFETCH(QString, feedLine);
        QFETCH(QString, title);
        QFETCH(QString, expectedFeed);
        QFETCH(QString, expectedTitle);
        QFETCH(QString, line);
        Testing::IsolatedAppData app;
        // Passing both values in one arg() call fills them in a single pass, so a %2 inside the
        // feed text would not be replaced.
        TileUpdateManager::CreateTileUpdaterForApplication().Update(notificationOf(Wide.arg(feedLine, title)));
        const auto headline = Platform::readTileHeadline();
        // A missing headline fails here, before it is dereferenced.
        QVERIFY(headline);
        QCOMPARE(headline->feedLine, expectedFeed);
        QCOMPARE(headline->title, expectedTitle);
        QCOMPARE(Platform::tileHeadlineText(), line);
    }

    void headlineOfAnUnreadableTileIsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("damaged") << QByteArray("<tile><visual><binding template=\"TileWide\"><text>cut");
        QTest::newRow("no wide binding") << QByteArray("<tile><visual><binding template=\"TileMedium\"><text>m</text>"
                                                       "</binding></visual></tile>");
        QTest::newRow("with a DTD") << QByteArray("<!DOCTYPE tile SYSTEM \"file:///etc/passwd\"><tile/>");
        // The explicit length is needed because of the NUL: FF, FE, 00 and seven letters make 10
        // bytes, while measuring the literal as a C string would stop after two.
        QTest::newRow("not XML") << QByteArray("\xff\xfe\x00garbage", 10);
    }
    void headlineOfAnUnreadableTileIsNothing()
    {
        QFETCH(QByteArray, bytes);
        Testing::IsolatedAppData app;
        // Writes the bytes directly, since LoadXml() would refuse the damaged ones before they
        // reached the file.
        Platform::Files::replaceAtomically(app.localFolder() + QStringLiteral("/tile.xml"), bytes);
        QVERIFY(!Platform::readTileHeadline());
        QCOMPARE(Platform::tileHeadlineText(), QString());
    }
};

QTEST_GUILESS_MAIN(TestTileUpdates)
#include "tst_tile_updates.moc"
