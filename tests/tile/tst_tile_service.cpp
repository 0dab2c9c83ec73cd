/*
 * Checks the XML document that TileService builds from an article and what becomes of it when it
 * is delivered as the live tile. Expected documents are spelled out as text, so even a changed
 * attribute order or space fails a test. BuildTileXml and EscapeXml are called directly, while
 * UpdateTile is judged by its traces: tile.xml in the local folder and the headline read back
 * through Platform. Tests that call UpdateTile first create an IsolatedAppData, since the file
 * lands in the folder it provides. UpdateTile is expected to turn a rejected document or failed
 * write into a warning, but to let a failed clear throw.
 */
#include "models/Article.h"
#include "platform/Error.h"
#include "platform/Storage.h"
#include "platform/tile/TileUpdates.h"
#include "support/TestSupport.h"
#include "tile/TileService.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

using namespace Tolvane;
using Services::TileService;

namespace {
// Arguments left out stay null strings, so a test can tell an absent feed title or image from an
// empty one.
Models::ArticlePtr article(const QString &title, const QString &feedTitle = {}, const QString &imageUrl = {})
{
    auto a = std::make_shared<Models::Article>();
    a->SetTitle(title);
    a->SetFeedTitle(feedTitle);
    a->SetImageUrl(imageUrl);
    return a;
}

// An unreadable file yields a marker that no tile document equals, so a comparison with an
// expected document fails with a telling value.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The title stands in all three sizes, each with its own style and line limit: 5 in medium, 3 in
// wide, 6 in large. Medium alone overrides the branding set on the visual element.
const QString TitleOnly = QStringLiteral(
    "<tile><visual branding=\"name\"><binding template=\"TileMedium\" branding=\"none\">"
    "<text hint-style=\"body\" hint-wrap=\"true\" hint-maxLines=\"5\">Hello</text></binding>"
    "<binding template=\"TileWide\"><text hint-style=\"base\" hint-wrap=\"true\" hint-maxLines=\"3\">Hello</text></binding>"
    "<binding template=\"TileLarge\"><text hint-style=\"subtitle\" hint-wrap=\"true\" hint-maxLines=\"6\">Hello</text>"
    "</binding></visual></tile>");

// Medium is the same as without feed and image. Wide gains the background image and the feed line,
// large the feed line alone.
const QString WithFeedAndImage = QStringLiteral(
    "<tile><visual branding=\"name\"><binding template=\"TileMedium\" branding=\"none\">"
    "<text hint-style=\"body\" hint-wrap=\"true\" hint-maxLines=\"5\">Hello</text></binding>"
    "<binding template=\"TileWide\"><image placement=\"background\" hint-overlay=\"60\" src=\"https://x.test/a.png?w=1&amp;h=2\" />"
    "<text hint-style=\"captionSubtle\">Heise</text>"
    "<text hint-style=\"base\" hint-wrap=\"true\" hint-maxLines=\"3\">Hello</text></binding>"
    "<binding template=\"TileLarge\"><text hint-style=\"captionSubtle\">Heise</text>"
    "<text hint-style=\"subtitle\" hint-wrap=\"true\" hint-maxLines=\"6\">Hello</text>"
    "</binding></visual></tile>");
} // namespace

class TestTileService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildTileXmlGivesTheExactDocument_data()
    {
        QTest::addColumn<QString>("feedTitle");
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no feed title, no image") << QString() << QString() << TitleOnly;
        // Null and empty must give the same document: neither leaves an empty text or image
        // element behind.
        QTest::newRow("empty feed title and image") << QStringLiteral("") << QStringLiteral("") << TitleOnly;
        QTest::newRow("feed line twice, image once")
            << QStringLiteral("Heise") << QStringLiteral("https://x.test/a.png?w=1&h=2") << WithFeedAndImage;
        // Derived from the full document: the feed text is swapped in both places where it occurs,
        // and the image element is cut out. The pattern may stop at the first closing bracket
        // because the image address contains none.
        QString spaces = WithFeedAndImage;
        spaces.replace(QStringLiteral(">Heise<"), QStringLiteral(">   <"));
        spaces.replace(QRegularExpression(QStringLiteral("<image [^>]*>")), QString());
        // The feed title is tested for emptiness without trimming, unlike the article title, where
        // white space counts as blank.
        QTest::newRow("feed title of spaces still gives a feed line") << QStringLiteral("   ") << QString() << spaces;
    }
    void buildTileXmlGivesTheExactDocument()
    {
        QFETCH(QString, feedTitle);
        QFETCH(QString, imageUrl);
        QFETCH(QString, expected);
        QCOMPARE(TileService::BuildTileXml(*article(QStringLiteral("Hello"), feedTitle, imageUrl)).GetXml(), expected);
    }

    void escapeXml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("null") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        QTest::newRow("every escape") << QStringLiteral("a&b<c>d\"e'f") << QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&apos;f");
        // Guards the order of replacement. If the ampersand were handled after the others, the
        // entity just produced for < would itself be escaped and show up as text.
        QTest::newRow("produced entities not escaped again") << QStringLiteral("<\"'>") << QStringLiteral("&lt;&quot;&apos;&gt;");
        // Input is plain text, never ready-made XML, so an entity in it gains a second level of
        // escaping.
        QTest::newRow("entity in the input escaped again") << QStringLiteral("&amp; &lt; &#233;")
                                                           << QStringLiteral("&amp;amp; &amp;lt; &amp;#233;");
        // The control character U+0001 passes through as well: EscapeXml does not filter. Refusing
        // such characters happens later, in BuildTileXml.
        QTest::newRow("other characters untouched") << (QStringLiteral("\u00e9\U0001F600\t") + QChar(1))
                                                    << (QStringLiteral("\u00e9\U0001F600\t") + QChar(1));
    }
    void escapeXml()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        const QString result = TileService::EscapeXml(text);
        QCOMPARE(result, escaped);
        // QCOMPARE treats null and empty strings as equal, so the promise of a non-null result,
        // even for null input, needs its own check.
        QVERIFY(!result.isNull());
    }

    void escapedTitleStandsInAllThreeBindings()
    {
        const QString xml = TileService::BuildTileXml(*article(QStringLiteral("Q&A: <b> \"x\" 'y' &amp;"),
                                                               QStringLiteral("R&D"), QStringLiteral("https://x.test/\"q\"")))
                                .GetXml();
        // The search text runs from the end of the opening tag to the closing tag, so it matches
        // the complete title and not a part of it.
        QCOMPARE(xml.count(QStringLiteral(">Q&amp;A: &lt;b&gt; &quot;x&quot; &apos;y&apos; &amp;amp;</text>")), 3);
        QCOMPARE(xml.count(QStringLiteral("<text hint-style=\"captionSubtle\">R&amp;D</text>")), 2);
        // An unescaped quote would end the src attribute early.
        QVERIFY(xml.contains(QStringLiteral("src=\"https://x.test/&quot;q&quot;\" />")));
        // What the tile shows: the entity's text, not the character.
        Testing::IsolatedAppData app;
        TileService::UpdateTile(article(QStringLiteral("Fish &amp; Chips"), QStringLiteral("R&D")));
        QCOMPARE(Platform::tileHeadlineText(), QStringLiteral("R&D \u2014 Fish &amp; Chips"));
    }

    void buildTileXmlRejectsCharactersXmlForbids()
    {
        // U+0007 is outside the characters XML 1.0 allows, even as a reference, so escaping cannot
        // rescue it. The direct call throws, whereas UpdateTile catches the failure.
        const auto bad = article(QStringLiteral("Bell") + QChar(7));
        QVERIFY_THROWS_EXCEPTION(Platform::FormatError, TileService::BuildTileXml(*bad));
    }

    void updateTileWritesTheDocument()
    {
        Testing::IsolatedAppData app;
        const auto a = article(QStringLiteral("Hello"), QStringLiteral("Heise"), QStringLiteral("https://x.test/a.png?w=1&h=2"));
        TileService::UpdateTile(a);
        QCOMPARE(fileBytes(app.localFolder() + QStringLiteral("/tile.xml")), WithFeedAndImage.toUtf8());
        QCOMPARE(Platform::tileHeadlineText(), QStringLiteral("Heise \u2014 Hello"));
        // The second update replaces the first, and without a feed title the headline has no dash
        // either.
        TileService::UpdateTile(article(QStringLiteral("Only a title")));
        QCOMPARE(Platform::tileHeadlineText(), QStringLiteral("Only a title"));
    }

    void veryLongTitleIsKeptWhole()
    {
        Testing::IsolatedAppData app;
        // 7 characters repeated 40,000 times make 280,000, or 320,000 bytes in UTF-8, for each of
        // the three copies. The trailing space has to survive too.
        const QString title = QStringLiteral("Long \u00e9 ").repeated(40'000);
        TileService::UpdateTile(article(title, QStringLiteral("Feed")));
        QXmlStreamReader reader(fileBytes(app.localFolder() + QStringLiteral("/tile.xml")));
        QStringList texts;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("text"))
                texts.append(reader.readElementText());
        }
        // The loop also ends on a parse error, so a truncated document would otherwise look like a
        // finished one.
        QVERIFY(!reader.hasError());
        QCOMPARE(texts.size(), 5); // three titles, two feed lines
        QCOMPARE(texts.count(title), 3);
        QCOMPARE(Platform::readTileHeadline()->title, title);
    }

    // A title XML cannot carry leaves the tile as it was, and the caller sees no failure.
    void forbiddenCharacterLeavesThePreviousTile_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("feedTitle");
        QTest::newRow("control character in the title") << (QStringLiteral("Break") + QChar(0x0B)) << QString();
        QTest::newRow("control character in the feed title") << QStringLiteral("Fine") << (QStringLiteral("F") + QChar(0x1B));
        // U+D83D is the first half of a pair; with no second half after it, it stands for no
        // character.
        QTest::newRow("unpaired surrogate") << (QStringLiteral("Half ") + QChar(0xD83D)) << QString();
    }
    void forbiddenCharacterLeavesThePreviousTile()
    {
        QFETCH(QString, title);
        QFETCH(QString, feedTitle);
        Testing::IsolatedAppData app;
        TileService::UpdateTile(article(QStringLiteral("Previous")));
        const QString path = app.localFolder() + QStringLiteral("/tile.xml");
        const QByteArray before = fileBytes(path);
        // Has to be announced before the call. QTest also fails the test if the warning does not
        // come, so this checks the logging as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The tile was not updated:")));
        TileService::UpdateTile(article(title, feedTitle));
        QCOMPARE(fileBytes(path), before);
    }

    void nullArticleOrBlankTitleClears_data()
    {
        QTest::addColumn<Models::ArticlePtr>("article");
        QTest::newRow("null article") << Models::ArticlePtr();
        QTest::newRow("null title") << article(QString(), QStringLiteral("Feed"), QStringLiteral("https://x.test/i.png"));
        QTest::newRow("empty title") << article(QStringLiteral(""), QStringLiteral("Feed"));
        // The no-break space and the em space count as blank too, so the check must cover Unicode
        // white space and not just ASCII.
        QTest::newRow("white space title") << article(QStringLiteral(" \t\r\n\u00a0\u2003"), QStringLiteral("Feed"));
    }
    void nullArticleOrBlankTitleClears()
    {
        QFETCH(Models::ArticlePtr, article);
        Testing::IsolatedAppData app;
        // The fetched variable hides the helper of the same name, hence the global qualifier.
        TileService::UpdateTile(::article(QStringLiteral("Shown")));
        QVERIFY(QFile::exists(app.localFolder() + QStringLiteral("/tile.xml")));
        TileService::UpdateTile(article);
        QVERIFY(!QFile::exists(app.localFolder() + QStringLiteral("/tile.xml")));
        TileService::UpdateTile(article); // clearing a cleared tile is fine
        QCOMPARE(Platform::tileHeadlineText(), QString());
    }

    void failedDeliveryIsSwallowed()
    {
        Testing::IsolatedAppData app;
        TileService::UpdateTile(article(QStringLiteral("Kept")));
        // A folder with something in it occupies the temporary path, so the write fails before
        // tile.xml is touched.
        QVERIFY(QDir().mkpath(Platform::Files::temporaryPathFor(app.localFolder() + QStringLiteral("/tile.xml")) + QStringLiteral("/blocker")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The tile was not updated:")));
        TileService::UpdateTile(article(QStringLiteral("New")));
        QCOMPARE(Platform::tileHeadlineText(), QStringLiteral("Kept"));
    }

    // Obtaining the updater and clearing are not guarded: their failures reach the caller.
    void updaterAndClearFailuresReachTheCaller()
    {
        Testing::IsolatedAppData app;
        // A non-empty folder named tile.xml cannot be deleted as a file, which makes clearing
        // fail.
        QVERIFY(QDir().mkpath(app.localFolder() + QStringLiteral("/tile.xml/inside")));
        QVERIFY_THROWS_EXCEPTION(Platform::IoError, TileService::UpdateTile(nullptr));

        const QString blocker = app.path() + QStringLiteral("/not-a-folder");
        // Opening creates a plain file. No folder can be made beneath it, so the local folder set
        // next is unusable for showing and clearing alike.
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
        Platform::ApplicationData::Current().setLocalFolderPath(blocker + QStringLiteral("/local"));
        QVERIFY_THROWS_EXCEPTION(Platform::IoError, TileService::UpdateTile(article(QStringLiteral("Any"))));
        QVERIFY_THROWS_EXCEPTION(Platform::IoError, TileService::UpdateTile(nullptr));
    }
};

QTEST_GUILESS_MAIN(TestTileService)
#include "tst_tile_service.moc"
