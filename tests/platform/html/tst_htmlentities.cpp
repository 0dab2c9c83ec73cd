/*
 * Qt Test cases that pin down HTML escaping: decoding character references, encoding text, and
 * finding a name in the reference table. Where a slot has a partner ending in _data, Qt Test runs
 * the partner first to fill a table, then calls the slot once per row, and QFETCH reads the
 * columns by the names given to addColumn. The remaining slots hold their own input. No state
 * passes between slots, so rows and slots can be added or reordered freely. Decoding is strict: a
 * reference counts only with its semicolon, and text that is not a complete reference must come
 * back unchanged.
 */
#include "platform/html/HtmlEntities.h"

#include <QTest>

using namespace Tolvane::Platform::Html;

class TestHtmlEntities : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeLeavesNullAndPlainTextAlone();
    void encode_data();
    void encode();
    void encodeThenDecodeGivesTheText();
    void lookup_data();
    void lookup();
    void namesAcrossTheTableAreFound();
    void hostileInputStaysLinear_data();
    void hostileInputStaysLinear();
};

void TestHtmlEntities::decode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // The row name is what a failure report shows and what can be given on the command line to run
    // one case, so keep names distinct within the table.
    const auto row = [](const char *name, const QString &in, const QString &out) {
        QTest::newRow(name) << in << out;
    };
    // Named references.
    row("amp", QStringLiteral("Fish &amp; Chips"), QStringLiteral("Fish & Chips"));
    row("html4 names", QStringLiteral("&lt;b&gt; &quot;x&quot; &copy;"), QStringLiteral("<b> \"x\" \u00A9"));
    row("nbsp becomes no-break space", QStringLiteral("a&nbsp;b"), QStringLiteral("a\u00A0b"));
    row("html5 only name", QStringLiteral("&apos;&rsquo;&aacute;"), QStringLiteral("'\u2019\u00E1"));
    // Both spellings of aacute exist with different characters, so a lookup that folds case would
    // return the wrong letter. AMP works because HTML lists it as a name of its own, unlike NBSP
    // in the next row.
    row("names are case-sensitive", QStringLiteral("&Aacute;&aacute;&AMP;"), QStringLiteral("\u00C1\u00E1&"));
    row("wrong case unknown", QStringLiteral("&NBSP;"), QStringLiteral("&NBSP;"));
    // This name has 31 characters, the longest in HTML. A limit on how far the decoder looks for a
    // semicolon must still admit it; the row with an added X, at 32, sits just past that limit.
    row("longest name", QStringLiteral("&CounterClockwiseContourIntegral;"), QStringLiteral("\u2233"));
    // U+1D504 does not fit in one UTF-16 unit, so the one UCS-4 character passed here becomes a
    // QString of length 2, a surrogate pair.
    row("outside the BMP", QStringLiteral("&Afr;"), QString::fromUcs4(U"\U0001D504", 1));
    row("two code points", QStringLiteral("&acE;"), QStringLiteral("\u223E\u0333"));
    row("adjacent references", QStringLiteral("&lt;&lt;&amp;&gt;"), QStringLiteral("<<&>"));
    // Decoded output must not be scanned again: &amp;lt; gives &lt;, and a second pass would
    // wrongly turn that into a less-than sign.
    row("double-escaped decodes once", QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("&lt;b&gt;"));

    // Not a complete reference: stays exactly as written.
    row("bare ampersand", QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry"));
    row("no semicolon", QStringLiteral("&amp Chips"), QStringLiteral("&amp Chips"));
    row("no semicolon at end", QStringLiteral("a &amp"), QStringLiteral("a &amp"));
    row("unknown name", QStringLiteral("&bogus; &amp;"), QStringLiteral("&bogus; &"));
    row("empty name", QStringLiteral("&; x"), QStringLiteral("&; x"));
    row("lone ampersand at end", QStringLiteral("x&"), QStringLiteral("x&"));
    // The first two ampersands are plain text, and the third starts a real reference. Giving up on
    // one ampersand must therefore not swallow the next, which may open a valid reference.
    row("ampersand run", QStringLiteral("&&&amp;"), QStringLiteral("&&&"));
    row("name longer than any", QStringLiteral("&CounterClockwiseContourIntegralX;"),
        QStringLiteral("&CounterClockwiseContourIntegralX;"));
    // Browsers accept the old name "not" without a semicolon and would decode the start of this
    // text. Here the whole run up to the semicolon has to match a name.
    row("prefix of a name is not it", QStringLiteral("&notit;"), QStringLiteral("&notit;"));
    row("space inside", QStringLiteral("&am p;"), QStringLiteral("&am p;"));

    // Numeric references.
    row("decimal", QStringLiteral("&#65;&#097;"), QStringLiteral("Aa"));
    row("hex lower x", QStringLiteral("&#x41;&#x2019;"), QStringLiteral("A\u2019"));
    row("hex upper X and digits", QStringLiteral("&#X41;&#xaB;"), QStringLiteral("A\u00AB"));
    row("numeric outside the BMP", QStringLiteral("&#128512;&#x1F600;"),
        QString::fromUcs4(U"\U0001F600\U0001F600", 2));
    // Leading zeros carry no value, so a numeric reference cannot be rejected for its digit count
    // alone.
    row("leading zeros", QStringLiteral("&#0000065;"), QStringLiteral("A"));
    row("numeric ampersand", QStringLiteral("R&#38;D"), QStringLiteral("R&D"));
    row("no digits", QStringLiteral("&#; &#x; &#X;"), QStringLiteral("&#; &#x; &#X;"));
    row("numeric without semicolon", QStringLiteral("&#65 &#x41"), QStringLiteral("&#65 &#x41"));
    row("hex digit in decimal", QStringLiteral("&#6A;"), QStringLiteral("&#6A;"));
    row("non-digit after x", QStringLiteral("&#xG;"), QStringLiteral("&#xG;"));
    row("minus sign", QStringLiteral("&#-65;"), QStringLiteral("&#-65;"));

    // Invalid code points become U+FFFD; windows-1252 range as browsers read it.
    row("zero", QStringLiteral("&#0;"), QStringLiteral("\uFFFD"));
    // These are the two ends of the surrogate range: 57343 is 0xDFFF. Neither may reach the output
    // as a lone surrogate, which would make the string invalid UTF-16.
    row("surrogate", QStringLiteral("&#xD800;&#57343;"), QStringLiteral("\uFFFD\uFFFD"));
    // Both spell the same number, 1114112 being 0x110000, one above the highest code point. The
    // next row checks that the highest itself still decodes.
    row("above the last code point", QStringLiteral("&#x110000;&#1114112;"), QStringLiteral("\uFFFD\uFFFD"));
    row("last code point", QStringLiteral("&#x10FFFF;"), QString::fromUcs4(U"\U0010FFFF", 1));
    // Both numbers exceed 64 bits (twenty F digits are 80 bits). Plain accumulation would wrap
    // round and could land on a valid code point, so the value has to stay out of range once it
    // gets there.
    row("huge number saturates", QStringLiteral("&#99999999999999999999999999;&#xFFFFFFFFFFFFFFFFFFFF;"),
        QStringLiteral("\uFFFD\uFFFD"));
    // Read as windows-1252 bytes, 128 (0x80) is the euro sign, 146 (0x92) the right single quote
    // and 0x96 the en dash, not the C1 control characters with those numbers.
    row("windows-1252 range", QStringLiteral("&#128;&#146;&#x96;"), QStringLiteral("\u20AC\u2019\u2013"));
    row("windows-1252 hole kept", QStringLiteral("&#x81;"), QStringLiteral("\u0081"));
}

void TestHtmlEntities::decode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(HtmlDecode(input), expected);
}

void TestHtmlEntities::decodeLeavesNullAndPlainTextAlone()
{
    // QCOMPARE treats a null and an empty QString as equal, so the table rows cannot tell them
    // apart. These two checks ask isNull directly: null stays null, and empty stays empty without
    // becoming null.
    QVERIFY(HtmlDecode(QString()).isNull());
    QVERIFY(!HtmlDecode(QStringLiteral("")).isNull());
    QCOMPARE(HtmlDecode(QStringLiteral("plain text")), QStringLiteral("plain text"));
}

void TestHtmlEntities::encode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The apostrophe is written as the number 39, not as a name. The ampersands inserted by the
    // other replacements must not be escaped themselves.
    QTest::newRow("all five") << QStringLiteral("<a href=\"x\" title='y'>&</a>")
                              << QStringLiteral("&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
    QTest::newRow("reference is escaped again") << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
    QTest::newRow("other text unchanged") << QStringLiteral("caf\u00E9 \U0001F600")
                                          << QStringLiteral("caf\u00E9 \U0001F600");
    QTest::newRow("empty") << QString() << QString();
}

void TestHtmlEntities::encode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(HtmlEncode(input), expected);
}

void TestHtmlEntities::encodeThenDecodeGivesTheText()
{
    // The text already contains references. Encoding turns &amp; into &amp;amp;, so one decoding
    // gives &amp; back; an encoder that spared existing references would lose them here.
    const QString text = QStringLiteral("a < b && c > \"d\" 'e' &amp; &#39;");
    QCOMPARE(HtmlDecode(HtmlEncode(text)), text);
}

void TestHtmlEntities::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("expected");
    // Uppercase sorts before lowercase in code order, which puts AElig ahead of Aacute. This row
    // and the next probe the two ends of the table, where a binary search with a wrong bound fails
    // first.
    QTest::newRow("first in order") << QStringLiteral("AElig") << true << QStringLiteral("\u00C6");
    QTest::newRow("last in order") << QStringLiteral("zwnj") << true << QStringLiteral("\u200C");
    QTest::newRow("two code points") << QStringLiteral("bne") << true << QStringLiteral("=\u20E5");
    QTest::newRow("with semicolon is not a name") << QStringLiteral("amp;") << false << QString();
    QTest::newRow("case matters") << QStringLiteral("Amp") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    // A search for ampx stops at a valid position beside amp, so the entry found there still has
    // to be compared for equality.
    QTest::newRow("between two names") << QStringLiteral("ampx") << false << QString();
}

void TestHtmlEntities::lookup()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(QString, expected);
    const std::optional<QString> found = lookupNamedReference(name);
    // A mismatch ends the test here, so the dereference below is reached only when a value is
    // present.
    QCOMPARE(found.has_value(), known);
    if (known)
        QCOMPARE(*found, expected);
}

void TestHtmlEntities::namesAcrossTheTableAreFound()
{
    // A sample across the alphabet of the committed table, each decoded in context;
    // a badly sorted table would lose some of them to the binary search.
    const char *const names[] = {"AElig", "Aacute", "DoubleLongLeftRightArrow", "Mu", "NotNestedGreaterGreater",
                                 "Zscr", "aacute", "hearts", "lambda", "nbsp", "rsquo", "thetasym", "zwj"};
    for (const char *name : names) {
        const QString ref = QLatin1Char('&') + QLatin1StringView(name) + QLatin1Char(';');
        QVERIFY2(HtmlDecode(ref) != ref, name);
        QVERIFY2(lookupNamedReference(QString(QLatin1StringView(name))).has_value(), name);
    }
}

void TestHtmlEntities::hostileInputStaysLinear_data()
{
    QTest::addColumn<QString>("input");
    const qsizetype n = 2'000'000;
    // The rows stress different costs: a restart at every character, many names or numbers that
    // never close, and one name for which a search for the semicolon could run to the end of the
    // input.
    QTest::newRow("ampersands") << QString(n, u'&');
    QTest::newRow("unclosed names") << QStringLiteral("&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa").repeated(n / 40);
    QTest::newRow("unclosed numbers") << QStringLiteral("&#1111111111111111111").repeated(n / 20);
    QTest::newRow("one endless name") << (QStringLiteral("&") + QString(n, u'a'));
}

void TestHtmlEntities::hostileInputStaysLinear()
{
    // Nothing here is a reference, so all of it comes back as written; a scan that
    // went back over what it had read would not finish on two million characters.
    QFETCH(QString, input);
    QCOMPARE(HtmlDecode(input), input);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHtmlEntities)
#include "tst_htmlentities.moc"
