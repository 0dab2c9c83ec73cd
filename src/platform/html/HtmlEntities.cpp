/*
 * Converts text between HTML character references and the characters they stand for. Decoding hops
 * from one ampersand to the next, copies the stretch between them and lets decodeOne either
 * consume a complete reference or decline, in which case the ampersand stays literal. Named
 * references come from a constant table searched by bisection; numeric ones are parsed, then
 * sanitized before they are appended as UTF-16. Nothing here keeps state between calls.
 */
#include "platform/html/HtmlEntities.h"

#include <QLatin1StringView>

#include <algorithm>
#include <iterator>

namespace Tolvane::Platform::Html {

namespace {

// One table row. The name is stored without ampersand or semicolon, since lookups pass it bare;
// some names expand to two code points.
struct NamedReference {
    const char *name;
    char32_t first;
    char32_t second; // 0: none
};

// Rows must be in ascending, case-sensitive order of name, because findNamed bisects them; a
// misplaced row can make names unfindable.
constexpr NamedReference kNamedReferences[] = {
#include "platform/html/HtmlEntityTable.inc"
};

// Computed from the table at compile time, so the scan limit in decodeOne follows when rows
// change.
constexpr qsizetype longestName()
{
    qsizetype longest = 0;
    for (const NamedReference &ref : kNamedReferences)
        longest = std::max(longest, qsizetype(std::char_traits<char>::length(ref.name)));
    return longest;
}
constexpr qsizetype kLongestName = longestName();

// 0 keeps the code point as it is (the five holes of windows-1252).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kBeyond = 0x110000; // any value above the last code point

const NamedReference *findNamed(QStringView name)
{
    // True when the row's name sorts before the key; the operands are swapped, hence the
    // greater-than.
    const auto less = [](const NamedReference &ref, QStringView key) {
        return QStringView(key).compare(QLatin1StringView(ref.name), Qt::CaseSensitive) > 0;
    };
    const auto *end = std::end(kNamedReferences);
    const auto *it = std::lower_bound(std::begin(kNamedReferences), end, name, less);
    // lower_bound gives only the first name not below the key, so equality still has to be
    // checked.
    if (it == end || name.compare(QLatin1StringView(it->name), Qt::CaseSensitive) != 0)
        return nullptr;
    return it;
}

void appendCodePoint(QString &out, char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        out.append(QChar(char16_t(cp)));
    }
}

char32_t sanitizeNumeric(char32_t cp)
{
    // Runs before the windows-1252 mapping, where 0 means "no mapping". For example, 0x80 becomes
    // 0x20AC, while 0x81 has no mapping and is kept.
    if (cp == 0 || cp >= kBeyond || QChar::isSurrogate(cp))
        return kReplacement;
    if (const char16_t mapped = windows1252C1(cp))
        return mapped;
    return cp;
}

int digitValue(char16_t c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Tries to read one complete reference at text[at] == '&'. On success appends
// its characters and gives the index just past the ';'; otherwise gives -1 and
// appends nothing.
qsizetype decodeOne(QStringView text, qsizetype at, QString &out)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    if (i < n && text[i] == u'#') {
        ++i;
        const bool hex = i < n && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        // Stays within 32 bits: the largest value still multiplied is 0x10FFFF, giving at most
        // 0x10FFFFF in hexadecimal.
        char32_t value = 0;
        int d;
        while (i < n && (d = digitValue(text[i].unicode(), hex)) >= 0) {
            // Saturate so arbitrarily long digit runs neither overflow nor wrap round.
            if (value < kBeyond)
                value = value * (hex ? 16 : 10) + char32_t(d);
            ++i;
        }
        // Rejects "&#;" and "&#x;", which have no digits, and "&#38" without its semicolon.
        if (i == digitsStart || i >= n || text[i] != u';')
            return -1;
        appendCodePoint(out, sanitizeNumeric(value));
        return i + 1;
    }
    const qsizetype nameStart = i;
    // A name longer than the longest known one cannot match; stop looking there.
    while (i < n && i - nameStart <= kLongestName && isAsciiAlnum(text[i].unicode()))
        ++i;
    if (i == nameStart || i >= n || text[i] != u';')
        return -1;
    const NamedReference *ref = findNamed(text.sliced(nameStart, i - nameStart));
    if (!ref)
        return -1;
    appendCodePoint(out, ref->first);
    if (ref->second)
        appendCodePoint(out, ref->second);
    return i + 1;
}

} // namespace

QString HtmlDecode(const QString &text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    const QStringView view(text);
    QString out;
    out.reserve(text.size());
    // Everything before this index has already been written to the output.
    qsizetype copied = 0;
    while (amp >= 0) {
        out.append(view.sliced(copied, amp - copied));
        const qsizetype next = decodeOne(view, amp, out);
        if (next < 0) {
            out.append(u'&');
            copied = amp + 1;
        } else {
            copied = next;
        }
        // The search resumes in the source, never in the output, so decoding happens once:
        // "&amp;lt;" gives "&lt;", not "<".
        amp = text.indexOf(u'&', copied);
    }
    out.append(view.sliced(copied));
    return out;
}

// A single pass that doesn't recognise existing references: "&amp;" becomes "&amp;amp;".
QString HtmlEncode(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1StringView("&amp;"); break;
        case u'<': out += QLatin1StringView("&lt;"); break;
        case u'>': out += QLatin1StringView("&gt;"); break;
        case u'"': out += QLatin1StringView("&quot;"); break;
        case u'\'': out += QLatin1StringView("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

char16_t windows1252C1(char32_t cp)
{
    // The range test guards the index: 0x96 reads entry 22, which is 0x2013.
    return cp >= 0x80 && cp <= 0x9F ? kWindows1252[cp - 0x80] : 0;
}

std::optional<QString> lookupNamedReference(QStringView name)
{
    const NamedReference *ref = findNamed(name);
    if (!ref)
        return std::nullopt;
    QString out;
    appendCodePoint(out, ref->first);
    if (ref->second)
        appendCodePoint(out, ref->second);
    return out;
}

} // namespace Tolvane::Platform::Html
