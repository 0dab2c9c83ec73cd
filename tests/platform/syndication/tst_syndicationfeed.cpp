/*
 * Runs raw feed bytes through charset decoding, entity mending and feed loading, and checks each
 * stage. Each slot fetches by name the columns its _data partner declares, so names and types must
 * agree in both. The golden pair compares a text dump of whole fixtures, and the charset pair
 * checks the parsed title as well as which source decided the encoding. The other two pairs call
 * decoding and mending directly, to check buffer sharing and exact output bytes. Rows are
 * independent; only an update run leaves something behind, the rewritten expected files.
 */
#include "FeedDump.h"

#include "platform/Error.h"
#include "platform/syndication/FeedCharset.h"
#include "platform/syndication/FeedEntities.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QStringEncoder>

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Tolvane::Platform;

class TestSyndicationFeed : public QObject {
    Q_OBJECT

private slots:
    void goldenFiles_data();
    void goldenFiles();
    void charsets_data();
    void charsets();
    void readyTextIsNotCopied_data();
    void readyTextIsNotCopied();
    void mendsAtEveryOffset_data();
    void mendsAtEveryOffset();
};

namespace {
// The macro has to expand to a string literal, because it is joined to "/fixtures" at compile
// time.
QString fixtures() { return QStringLiteral(TOLVANE_TEST_DATA_DIR "/fixtures"); }

// An unreadable file and an empty one both give an empty array; goldenFiles() relies on this to
// notice a missing expected file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
} // namespace

// Each fixture NAME.xml is parsed as if fetched from https://example.org/feeds/feed.xml
// and compared with NAME.expected. TOLVANE_UPDATE_GOLDEN=1 writes the expected
// files instead (review them before committing).
void TestSyndicationFeed::goldenFiles_data()
{
    QTest::addColumn<QString>("name");
    const QStringList files = QDir(fixtures()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    // A wrong directory also gives an empty list, so it fails here instead of leaving the test
    // without rows.
    QVERIFY(!files.isEmpty());
    for (const QString &file : files) {
        // Drops the four characters of ".xml", so "atom.xml" becomes "atom"; goldenFiles() puts
        // either extension back.
        const QString name = file.chopped(4);
        QTest::newRow(name.toUtf8().constData()) << name;
    }
}

void TestSyndicationFeed::goldenFiles()
{
    QFETCH(QString, name);
    const QByteArray bytes = readFile(fixtures() + QLatin1Char('/') + name + QStringLiteral(".xml"));
    const QString expectedPath = fixtures() + QLatin1Char('/') + name + QStringLiteral(".expected");
    QString actual;
    // A rejected feed is a result too: its message becomes the dump, so malformed fixtures have
    // expected files like the others. Other exception types are not caught here.
    try {
        actual = Testing::dumpFeed(
            SyndicationFeed::Load(bytes, QUrl(QStringLiteral("https://example.org/feeds/feed.xml"))));
    } catch (const FormatError &e) {
        actual = QStringLiteral("FormatError: ") + e.message() + QLatin1Char('\n');
    }
    // An unset or non-numeric value reads as 0 and leaves the comparison on. In update mode the
    // row returns before comparing, so its pass says nothing about correctness.
    if (qEnvironmentVariableIntValue("TOLVANE_UPDATE_GOLDEN")) {
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
        return;
    }
    const QString expected = QString::fromUtf8(readFile(expectedPath));
    // Missing and empty files look the same here, so an expected file must hold at least some
    // text.
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no expected file for ") + name));
    QCOMPARE(actual, expected);
}

namespace {
// Joins bytes without encoding or escaping them. The caller picks the title's encoding and may
// pass bytes that are invalid in it; the markup around it is ASCII. An empty declaration makes the
// document start at the rss tag.
QByteArray rss(const QByteArray &declaration, const QByteArray &title)
{
    return declaration + "<rss version=\"2.0\"><channel><title>Feed</title><item><title>" + title
        + "</title></item></channel></rss>";
}

// An encoder keeps state and writes its mark only at the start, so each call makes a new one. The
// result becomes a QByteArray on return, while the encoder still exists.
QByteArray encoded(QStringConverter::Encoding encoding, const QString &text, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}
} // namespace

// One row per branch of the charset decision: BOM, then the XML declaration,
// then the HTTP charset, then UTF-8, and each way a label can be unknown or lie.
void TestSyndicationFeed::charsets_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("httpCharset");
    QTest::addColumn<QString>("title");
    // The enum travels as int, so charsets() must cast the actual source in the same way.
    QTest::addColumn<int>("source");
    const QString cafe = QStringLiteral("Caf\u00E9 \u20AC \u201Cquoted\u201D");
    // The same text as cafe in windows-1252. Bytes 80, 93 and 94 are control codes in ISO-8859-1,
    // which tells the two encodings apart, and E9 followed by a space is invalid UTF-8, so these
    // bytes cannot pass for UTF-8 either.
    const QByteArray cafe1252 = "Caf\xE9 \x80 \x93quoted\x94";
    const QString utf16Doc = QString::fromUtf8(rss("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", cafe.toUtf8()));
    const int bom = int(CharsetSource::ByteOrderMark), decl = int(CharsetSource::Declaration),
              http = int(CharsetSource::Http), def = int(CharsetSource::Default),
              fallback = int(CharsetSource::Fallback), detected = int(CharsetSource::Detected);
    // The text of privet in KOI8-R. It is not valid UTF-8: a lead byte F0 needs 90 to BF after it,
    // and D2 follows.
    const QByteArray privetKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4 \xED\xC9\xD2, \xDA\xC4\xD2\xC1\xD7\xD3\xD4\xD7\xD5\xCA\xD4\xC5";
    const QString privet = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442 \u041C\u0438\u0440, "
                                          "\u0437\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435");
    // Computes what the Cyrillic bytes look like when read as windows-1252, where F0 gives U+00F0
    // instead of a Cyrillic letter. Rows expecting this text prove that no Cyrillic charset was
    // chosen.
    QStringDecoder windows1252("windows-1252");
    const QString privetAs1252 = windows1252.decode(privetKoi8);

    QTest::newRow("UTF-8 BOM beats declaration and HTTP")
        << QByteArray("\xEF\xBB\xBF" + rss("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", cafe.toUtf8()))
        << QByteArray("koi8-r") << cafe << bom;
    QTest::newRow("UTF-16LE BOM") << encoded(QStringConverter::Utf16LE, utf16Doc, true) << QByteArray() << cafe << bom;
    QTest::newRow("UTF-16BE BOM") << encoded(QStringConverter::Utf16BE, utf16Doc, true) << QByteArray() << cafe << bom;
    // Without a mark the byte pattern must decide, as "<" is 3C 00 in this order and 00 3C in the
    // other. The source is still reported as ByteOrderMark, and the HTTP label loses.
    QTest::newRow("UTF-16LE without BOM")
        << encoded(QStringConverter::Utf16LE, utf16Doc, false) << QByteArray("utf-8") << cafe << bom;
    QTest::newRow("UTF-16BE without BOM")
        << encoded(QStringConverter::Utf16BE, utf16Doc, false) << QByteArray() << cafe << bom;
    // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to
    // be recognised first. The declaration inside still says UTF-16 and must not matter.
    QTest::newRow("UTF-32LE BOM") << encoded(QStringConverter::Utf32LE, utf16Doc, true) << QByteArray() << cafe << bom;
    QTest::newRow("declaration windows-1252")
        << rss("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", cafe1252) << QByteArray() << cafe << decl;
    QTest::newRow("declaration beats HTTP")
        << rss("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", cafe1252) << QByteArray("koi8-r") << cafe << decl;
    QTest::newRow("declaration in single quotes, lower case")
        << rss("<?xml version='1.0' encoding='iso-8859-1'?>", "Caf\xE9") << QByteArray() << QStringLiteral("Caf\u00E9") << decl;
    QTest::newRow("ISO-8859-1 label read as windows-1252")
        << rss("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", cafe1252) << QByteArray() << cafe << decl;
    // The first two characters exist in GB2312 itself. The pair 81 40 does not, and decodes to
    // U+4E02 only under the larger set.
    QTest::newRow("GB2312 label read as GB18030")
        << rss("<?xml version=\"1.0\" encoding=\"gb2312\"?>", "\xD6\xD0\xCE\xC4 \x81\x40")
        << QByteArray() << QStringLiteral("\u4E2D\u6587 \u4E02") << decl;
    // XML allows a declaration only at the very start. Here its label must still be found, and the
    // document must still load in charsets().
    QTest::newRow("declaration after white space and a comment")
        << QByteArray("\n  <!-- x -->" + rss("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Caf\xE9"))
        << QByteArray() << QStringLiteral("Caf\u00E9") << decl;
    // The literal is split before "d" because d is a hex digit and would otherwise become part of
    // the \xF3 escape.
    QTest::newRow("declaration ISO-8859-2")
        << rss("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>", "\xA3\xF3" "d\xBC") << QByteArray()
        << QStringLiteral("\u0141\u00F3d\u017A") << decl;
    // A4 is the euro sign in ISO-8859-15 but the general currency sign in ISO-8859-1, so treating
    // the two labels alike would fail here.
    QTest::newRow("declaration ISO-8859-15")
        << rss("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", "\xA4 5") << QByteArray()
        << QStringLiteral("\u20AC 5") << decl;
    QTest::newRow("declaration KOI8-R")
        << rss("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", "\xF0\xD2\xC9\xD7\xC5\xD4") << QByteArray()
        << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442") << decl;
    QTest::newRow("HTTP charset without declaration")
        << rss("", cafe1252) << QByteArray("windows-1252") << cafe << http;
    // An HTTP parameter value may arrive with its quotes, which must not make the name unknown.
    QTest::newRow("quoted HTTP charset")
        << rss("", cafe1252) << QByteArray("\"windows-1252\"") << cafe << http;
    QTest::newRow("HTTP charset, declaration without encoding")
        << rss("<?xml version=\"1.0\"?>", "\xF0\xD2\xC9\xD7\xC5\xD4") << QByteArray("KOI8-R")
        << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442") << http;
    QTest::newRow("unknown declaration falls to HTTP")
        << rss("<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>", cafe1252) << QByteArray("windows-1252")
        << cafe << http;
    QTest::newRow("unknown declaration and HTTP fall to UTF-8")
        << rss("<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>", cafe.toUtf8()) << QByteArray("bogus")
        << cafe << def;
    QTest::newRow("no label is UTF-8") << rss("", cafe.toUtf8()) << QByteArray() << cafe << def;
    // A declaration readable as single bytes disproves its own UTF-16 label, so the result is the
    // same as with no label.
    QTest::newRow("UTF-16 label on 8-bit bytes is passed over")
        << rss("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", cafe.toUtf8()) << QByteArray() << cafe << def;
    // The E9 followed by a space disproves UTF-8, so the next named charset gets its turn.
    QTest::newRow("lying UTF-8 declaration, HTTP charset used")
        << rss("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", cafe1252) << QByteArray("windows-1252") << cafe << http;
    QTest::newRow("lying UTF-8 declaration, windows-1252 fallback")
        << rss("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", cafe1252) << QByteArray() << cafe << fallback;
    QTest::newRow("lying HTTP UTF-8, windows-1252 fallback")
        << rss("", cafe1252) << QByteArray("utf-8") << cafe << fallback;
    // One bad byte among valid sequences costs only itself and becomes U+FFFD; reading everything
    // as windows-1252 would garble both good copies. The source is Fallback even though the text
    // stays UTF-8.
    QTest::newRow("mostly UTF-8 with a stray byte keeps UTF-8")
        << rss("", cafe.toUtf8() + " \xFF " + cafe.toUtf8()) << QByteArray()
        << cafe + QStringLiteral(" \uFFFD ") + cafe << fallback;
    // Even a byte order mark gives way when the bytes after it are not valid UTF-8.
    QTest::newRow("UTF-8 BOM over broken bytes")
        << QByteArray("\xEF\xBB\xBF" + rss("", cafe1252)) << QByteArray() << cafe << fallback;

    // The detector is asked only when nothing names a charset and the bytes are no UTF-8.
    QTest::newRow("nothing named, KOI8-R detected")
        << rss("<?xml version=\"1.0\"?>", privetKoi8) << QByteArray() << privet << detected;
    // uchardet takes this for IBM852 ("fa\u0161ade"); a Latin-script guess never beats windows-1252.
    QTest::newRow("nothing named, Latin text stays windows-1252")
        << rss("", "fa\xE7" "ade") << QByteArray() << QStringLiteral("fa\u00E7ade") << fallback;
    // The HTTP label wins although it garbles the Cyrillic: a usable name is followed, not
    // second-guessed.
    QTest::newRow("HTTP charset beats the detector")
        << rss("", privetKoi8) << QByteArray("windows-1252")
        << privetAs1252 << http;
    QTest::newRow("declared charset beats the detector")
        << rss("<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?>", "\xBF\xE0\xD8\xD2\xD5\xE2")
        << QByteArray() << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442") << decl;
    // An unusable name still counts as a name, so the detector is not asked and windows-1252 is
    // used.
    QTest::newRow("unknown declared charset is no occasion to detect")
        << rss("<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>", privetKoi8) << QByteArray()
        << privetAs1252 << fallback;
}

void TestSyndicationFeed::charsets()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, httpCharset);
    QFETCH(QString, title);
    QFETCH(int, source);
    // Decoding is called directly to learn the source; Load then takes the same bytes through
    // parsing, so a correct decision with a broken parse also fails.
    QCOMPARE(int(decodeFeedDocument(bytes, httpCharset).source), source);
    const SyndicationFeed feed = SyndicationFeed::Load(bytes, QUrl(), httpCharset);
    QCOMPARE(feed.Items.size(), 1);
    // QVERIFY leaves the function on failure, so the dereference below never meets an empty title.
    QVERIFY(feed.Items[0].Title);
    QCOMPARE(feed.Items[0].Title->Text, title);
    QVERIFY(feed.Title);
    QCOMPARE(feed.Title->Text, QStringLiteral("Feed"));
}

// Bytes that are already the UTF-8 libxml2 reads reach it without a copy of
// the document: the decoded text and the mended text share the input's block.
void TestSyndicationFeed::readyTextIsNotCopied_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("httpCharset");
    // Number of leading input bytes missing from the decoded text: 3 for a UTF-8 mark, otherwise
    // 0.
    QTest::addColumn<qsizetype>("offset");
    // Has a two-byte character, a numeric reference and a predefined entity, none of which needs
    // mending, so the block can stay shared.
    const QByteArray utf8 = rss("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Caf\xC3\xA9 &#8212; &amp;");
    QTest::newRow("UTF-8") << utf8 << QByteArray() << qsizetype(0);
    QTest::newRow("UTF-8 behind a BOM") << QByteArray("\xEF\xBB\xBF" + utf8) << QByteArray() << qsizetype(3);
    // ASCII bytes are the same in Latin-1 and UTF-8, so the label calls for no conversion.
    QTest::newRow("ASCII under a Latin-1 label")
        << rss("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Plain") << QByteArray() << qsizetype(0);
    QTest::newRow("ASCII under a KOI8-R charset from HTTP") << rss("", "Plain") << QByteArray("koi8-r") << qsizetype(0);
}

void TestSyndicationFeed::readyTextIsNotCopied()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, httpCharset);
    QFETCH(qsizetype, offset);
    const DecodedDocument decoded = decodeFeedDocument(bytes, httpCharset);
    QCOMPARE(decoded.utf8, bytes.sliced(offset));
    // The casts make QCOMPARE compare addresses; given char pointers it would compare the strings.
    // constData() matters because bytes is not const, and data() could detach it and change the
    // address.
    QCOMPARE(static_cast<const void *>(decoded.utf8.constData()), static_cast<const void *>(bytes.constData() + offset));
    const QByteArray mended = mendEntityReferences(decoded.utf8);
    QCOMPARE(static_cast<const void *>(mended.constData()), static_cast<const void *>(decoded.utf8.constData()));
    // The shared text ends where the input does, terminator included.
    QCOMPARE(mended.constData()[mended.size()], '\0');
}

// The mending pass skips plain text many bytes at a time; what it must mend
// is found wherever it falls in such a stretch and in the bytes after the last
// whole one, in text and in CDATA sections alike.
void TestSyndicationFeed::mendsAtEveryOffset_data()
{
    QTest::addColumn<QByteArray>("open");
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("mended");
    const QByteArray text = "<t>", endText = "</t>", cdata = "<t><![CDATA[", endCdata = "]]></t>";
    QTest::newRow("HTML entity") << text << endText << QByteArray("&nbsp;") << QByteArray("&#160;");
    QTest::newRow("bare ampersand") << text << endText << QByteArray("& ") << QByteArray("&amp; ");
    QTest::newRow("XML entities") << text << endText << QByteArray("&lt;&gt;&amp;&quot;&apos;")
                                  << QByteArray("&lt;&gt;&amp;&quot;&apos;");
    // Each name misses by one character. The last also runs into the tail that the test adds, so
    // it reads as "&quotxyz".
    QTest::newRow("near XML entities") << text << endText << QByteArray("&amp &ltx; &quot")
                                       << QByteArray("&amp;amp &amp;ltx; &amp;quot");
    QTest::newRow("bare less-than") << text << endText << QByteArray("< ") << QByteArray("&lt; ");
    // XML 1.0 forbids U+0001 even as a reference, so it can only be dropped.
    QTest::newRow("forbidden control") << text << endText << QByteArray("\x01") << QByteArray();
    // C2 85 is the control U+0085; byte 85 in windows-1252 is an ellipsis, U+2026, which is E2 80
    // A6 in UTF-8.
    QTest::newRow("C1 control") << text << endText << QByteArray("\xC2\x85") << QByteArray("\xE2\x80\xA6");
    // Shares the lead byte C2 with the C1 controls but is a real character, so the second byte
    // must be checked too.
    QTest::newRow("no-break space") << text << endText << QByteArray("\xC2\xA0") << QByteArray("\xC2\xA0");
    QTest::newRow("allowed controls") << text << endText << QByteArray("\t\r\n") << QByteArray("\t\r\n");
    QTest::newRow("CDATA: forbidden control") << cdata << endCdata << QByteArray("\x1F") << QByteArray();
    QTest::newRow("CDATA: C1 control") << cdata << endCdata << QByteArray("\xC2\x92") << QByteArray("\xE2\x80\x99");
    // Inside CDATA an ampersand or less-than is plain data; mending it would change the text.
    QTest::newRow("CDATA: entity left") << cdata << endCdata << QByteArray("&nbsp; <") << QByteArray("&nbsp; <");
    // A lone bracket must not end the section, and dropping the control joins the two brackets.
    // The "xyz" that follows keeps them from forming the end mark.
    QTest::newRow("CDATA: early bracket") << cdata << endCdata << QByteArray("]\x02]") << QByteArray("]]");
}

void TestSyndicationFeed::mendsAtEveryOffset()
{
    QFETCH(QByteArray, open);
    QFETCH(QByteArray, close);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, mended);
    // 48 consecutive start positions cover every alignment for any stride up to 48 bytes. In text
    // rows the written bytes start at 6 to 53, as "<r><t>" takes 6.
    for (int before = 0; before < 48; ++before) {
        const QByteArray lead = "<r>" + open + QByteArray(before, 'a');
        const QByteArray tail = "xyz" + close + "</r>";
        // Compares the whole output, so damage to neighbouring bytes shows as well.
        QCOMPARE(mendEntityReferences(lead + written + tail), lead + mended + tail);
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSyndicationFeed)
#include "tst_syndicationfeed.moc"
