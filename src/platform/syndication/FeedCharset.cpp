#include "platform/syndication/FeedCharset.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include <uchardet/uchardet.h>

namespace Tolvane::Platform {

namespace {

struct Utf8Check {
    qsizetype invalidBytes = 0;
    qsizetype multiByteSequences = 0;
};

// One pass over the bytes; stops counting early once the answer is clear.
Utf8Check checkUtf8(const QByteArray &bytes)
{
    Utf8Check result;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        // ASCII runs, eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        char32_t min = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2; min = 0x80; cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3; min = 0x800; cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4; min = 0x10000; cp = c & 0x07;
        } else {
            ++result.invalidBytes;
            ++p;
            continue;
        }
        if (end - p < length) {
            ++result.invalidBytes;
            ++p;
            continue;
        }
        bool ok = true;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++result.invalidBytes;
            ++p;
            continue;
        }
        ++result.multiByteSequences;
        p += length;
    }
    return result;
}

bool isMultiByteName(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n.startsWith("utf-16") || n.startsWith("utf16") || n.startsWith("utf-32")
        || n.startsWith("utf32") || n == "ucs-2" || n == "ucs-4" || n == "unicode";
}

bool isUtf8Name(const QByteArray &name)
{
    const QByteArray n = name.trimmed().toLower();
    return n == "utf-8" || n == "utf8";
}

// The encoding of an XML declaration in an ASCII-compatible document. White
// space and comments before the declaration are allowed for (a common fault).
QByteArray declaredEncoding(QByteArrayView bytes)
{
    const QByteArrayView head = bytes.first(qMin<qsizetype>(bytes.size(), 4096));
    qsizetype pos = 0;
    for (;;) {
        while (pos < head.size() && (head[pos] == ' ' || head[pos] == '\t' || head[pos] == '\r' || head[pos] == '\n'))
            ++pos;
        if (head.sliced(pos).startsWith("<!--")) {
            const qsizetype close = head.indexOf("-->", pos + 4);
            if (close < 0)
                return {};
            pos = close + 3;
            continue;
        }
        break;
    }
    if (!head.sliced(pos).startsWith("<?xml"))
        return {};
    const qsizetype close = head.indexOf("?>", pos);
    if (close < 0)
        return {};
    const QByteArrayView decl = head.sliced(pos, close - pos);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype p = at + 8;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '=' || decl[p] == '\t'))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return {};
    const char quote = decl[p];
    const qsizetype endQuote = decl.indexOf(quote, p + 1);
    if (endQuote < 0)
        return {};
    return decl.sliced(p + 1, endQuote - p - 1).trimmed().toByteArray();
}

// Labels read as the superset that documents so labelled really use, as web
// browsers do: Latin-1 and ASCII documents are full of windows-1252 quotes and
// dashes (0x80 to 0x9F), GB2312 documents of GBK characters.
QByteArray effectiveName(const QByteArray &label)
{
    const QByteArray n = label.trimmed().toLower();
    static const char *const latin1[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",
                                         "iso-ir-100", "cp819", "ibm819", "us-ascii", "ascii"};
    for (const char *name : latin1) {
        if (n == name)
            return QByteArrayLiteral("windows-1252");
    }
    if (n == "gb2312" || n == "gbk" || n == "x-gbk" || n == "csgb2312")
        return QByteArrayLiteral("GB18030");
    // The detector's name for the Korean superset of EUC-KR, which Qt knows as windows-949.
    if (n == "uhc")
        return QByteArrayLiteral("windows-949");
    return label;
}

// The bytes from `from` on, sharing the block instead of copying it: Qt's
// arrays may begin past the start of their block, as after remove(0, n). The
// end, and with it the terminating NUL, stays where it is.
QByteArray sharedTail(const QByteArray &bytes, qsizetype from)
{
    if (from == 0)
        return bytes;
    QByteArray shared = bytes;
    QByteArray::DataPointer tail = shared.data_ptr();
    tail.ptr += from;
    tail.size -= from;
    return QByteArray(std::move(tail));
}

// Charsets that give every ASCII byte its ASCII character, so that a document
// of ASCII bytes alone is its own UTF-8. Multi-byte and escape-based charsets
// (ISO-2022, HZ, UTF-7) are not among them.
bool isAsciiSuperset(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n.startsWith("windows-125") || n.startsWith("iso-8859-") || n.startsWith("koi8-");
}

// Decodes with a named decoder; nullopt when the name is unknown or the bytes
// do not decode cleanly. Bytes that are UTF-8 already come back shared.
std::optional<QByteArray> decodeStrict(const QByteArray &bytes, const QByteArray &label, qsizetype skip = 0)
{
    const QByteArray name = effectiveName(label);
    if (isUtf8Name(name)) {
        if (checkUtf8(bytes).invalidBytes)
            return std::nullopt;
        return sharedTail(bytes, skip);
    }
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    if (isAsciiSuperset(name)) {
        const Utf8Check check = checkUtf8(bytes);
        if (!check.invalidBytes && !check.multiByteSequences)
            return sharedTail(bytes, skip);
    }
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    if (decoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}

QByteArray decodeLenient(const QByteArray &bytes, QStringConverter::Encoding encoding, qsizetype skip)
{
    QStringDecoder decoder(encoding);
    return QString(decoder.decode(QByteArrayView(bytes).sliced(skip))).toUtf8();
}

// A guess is trusted only for scripts other than Latin. Latin text reads well
// enough as windows-1252, and on feed-sized texts uchardet takes windows-1252
// for a Central European charset (windows-1250, IBM852, ISO-8859-2, -10, -13)
// often, mangling letters that windows-1252 had right; for these scripts it
// names the charset reliably and never named one of them for Latin text.
bool isTrustedGuess(const QByteArray &name)
{
    static const char *const trusted[] = {
        // Chinese, Japanese, Korean
        "big5", "euc-tw", "gb18030", "gb2312", "hz-gb-2312", "iso-2022-cn", "euc-jp", "shift_jis",
        "iso-2022-jp", "euc-kr", "uhc", "iso-2022-kr",
        // Cyrillic, Greek, Hebrew, Arabic, Thai
        "koi8-r", "koi8-u", "windows-1251", "iso-8859-5", "ibm855", "ibm866", "mac-cyrillic",
        "windows-1253", "iso-8859-7", "windows-1255", "iso-8859-8", "windows-1256", "iso-8859-6",
        "tis-620", "iso-8859-11",
    };
    const QByteArray n = name.toLower();
    return std::any_of(std::begin(trusted), std::end(trusted), [&](const char *t) { return n == t; });
}

struct DetectorFree {
    void operator()(uchardet *detector) const { uchardet_delete(detector); }
};

// The detector's guess for bytes that name no charset, or empty when it has
// no trusted one. uchardet gives no score: it names a charset only once its
// best guess passes its own threshold, and the caller also requires the bytes
// to decode under it without an error.
QByteArray detectedCharset(const QByteArray &bytes)
{
    const std::unique_ptr<uchardet, DetectorFree> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return {};
    uchardet_data_end(detector.get());
    const QByteArray name(uchardet_get_charset(detector.get()));
    return isTrustedGuess(name) ? name : QByteArray();
}

// "koi8-r", "\"koi8-r\"" and " 'koi8-r' " name the same charset.
QByteArray unquoted(const QByteArray &name)
{
    QByteArray n = name.trimmed();
    if (n.size() >= 2 && (n.front() == '"' || n.front() == '\'') && n.back() == n.front())
        n = n.sliced(1, n.size() - 2).trimmed();
    return n;
}

} // namespace

DecodedDocument decodeFeedDocument(const QByteArray &bytes, const QByteArray &httpCharset)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();

    // 1. Byte-order mark, or the zero bytes around the first "<" in UTF-32 and
    // around "<?" in UTF-16 (XML's autodetection without a mark).
    struct Mark {
        const char *bytes;
        int length;
        const char *name;
        QStringConverter::Encoding encoding;
    };
    static const Mark marks[] = {
        {"\xEF\xBB\xBF", 3, "UTF-8", QStringConverter::Utf8},
        {"\xFF\xFE\x00\x00", 4, "UTF-32LE", QStringConverter::Utf32LE},
        {"\x00\x00\xFE\xFF", 4, "UTF-32BE", QStringConverter::Utf32BE},
        {"\xFF\xFE", 2, "UTF-16LE", QStringConverter::Utf16LE},
        {"\xFE\xFF", 2, "UTF-16BE", QStringConverter::Utf16BE},
        {"\x00\x00\x00\x3C", 0, "UTF-32BE", QStringConverter::Utf32BE},
        {"\x3C\x00\x00\x00", 0, "UTF-32LE", QStringConverter::Utf32LE},
        {"\x3C\x00\x3F\x00", 0, "UTF-16LE", QStringConverter::Utf16LE},
        {"\x00\x3C\x00\x3F", 0, "UTF-16BE", QStringConverter::Utf16BE},
    };
    for (const Mark &m : marks) {
        const int sniff = m.length ? m.length : 4;
        if (n >= sniff && std::memcmp(b, m.bytes, sniff) == 0) {
            if (m.encoding == QStringConverter::Utf8) {
                if (auto utf8 = decodeStrict(bytes, "UTF-8", 3))
                    return {*utf8, m.name, CharsetSource::ByteOrderMark};
                break; // a UTF-8 mark over broken bytes: decide below
            }
            // The mark settles it; a broken unit becomes U+FFFD.
            return {decodeLenient(bytes, m.encoding, m.length), m.name, CharsetSource::ByteOrderMark};
        }
    }
    const qsizetype skip = (n >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;

    // 2. to 4. Declaration, HTTP charset, UTF-8.
    const QByteArray declared = declaredEncoding(QByteArrayView(bytes).sliced(skip));
    const struct {
        QByteArray name;
        CharsetSource source;
    } candidates[] = {
        {declared, CharsetSource::Declaration},
        {unquoted(httpCharset), CharsetSource::Http},
        {QByteArrayLiteral("UTF-8"), CharsetSource::Default},
    };
    for (const auto &candidate : candidates) {
        // The declaration was read as ASCII, so the document cannot be in a
        // multi-byte encoding without a mark, whatever a label says.
        if (candidate.name.isEmpty() || isMultiByteName(candidate.name))
            continue;
        if (auto utf8 = decodeStrict(bytes, candidate.name, skip))
            return {*utf8, effectiveName(candidate.name), candidate.source};
    }

    const Utf8Check check = checkUtf8(bytes);
    if (check.multiByteSequences > check.invalidBytes)
        return {decodeLenient(bytes, QStringConverter::Utf8, skip), "UTF-8", CharsetSource::Fallback};
    // 5. Nothing named a charset at all: a detector's confident guess.
    if (!skip && declared.isEmpty() && unquoted(httpCharset).isEmpty()) {
        const QByteArray guess = detectedCharset(bytes);
        if (!guess.isEmpty()) {
            if (auto utf8 = decodeStrict(bytes, guess))
                return {*utf8, effectiveName(guess), CharsetSource::Detected};
        }
    }
    QStringDecoder cp1252("windows-1252");
    return {QString(cp1252.decode(QByteArrayView(bytes).sliced(skip))).toUtf8(), "windows-1252",
            CharsetSource::Fallback};
}

} // namespace Tolvane::Platform
