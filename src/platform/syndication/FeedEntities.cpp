#include "platform/syndication/FeedEntities.h"

#include "platform/html/HtmlEntities.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tolvane::Platform {

namespace {

struct Entity {
    const char *name;
    char32_t codePoint;
};

// The HTML 4.01 character entity set (Latin-1, symbols, special), with the
// angle brackets of HTML5.
constexpr Entity htmlEntities[] = {
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164}, {"yen", 165},
    {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169}, {"ordf", 170}, {"laquo", 171},
    {"not", 172}, {"shy", 173}, {"reg", 174}, {"macr", 175}, {"deg", 176}, {"plusmn", 177},
    {"sup2", 178}, {"sup3", 179}, {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183},
    {"cedil", 184}, {"sup1", 185}, {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},
    {"Atilde", 195}, {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199},
    {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204},
    {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209}, {"Ograve", 210},
    {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214}, {"times", 215},
    {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219}, {"Uuml", 220},
    {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224}, {"aacute", 225},
    {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229}, {"aelig", 230},
    {"ccedil", 231}, {"egrave", 232}, {"eacute", 233}, {"ecirc", 234}, {"euml", 235},
    {"igrave", 236}, {"iacute", 237}, {"icirc", 238}, {"iuml", 239}, {"eth", 240}, {"ntilde", 241},
    {"ograve", 242}, {"oacute", 243}, {"ocirc", 244}, {"otilde", 245}, {"ouml", 246},
    {"divide", 247}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251},
    {"uuml", 252}, {"yacute", 253}, {"thorn", 254}, {"yuml", 255},
    {"fnof", 402}, {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916},
    {"Epsilon", 917}, {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927}, {"Pi", 928},
    {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934}, {"Chi", 935},
    {"Psi", 936}, {"Omega", 937}, {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948},
    {"epsilon", 949}, {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960},
    {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964}, {"upsilon", 965}, {"phi", 966},
    {"chi", 967}, {"psi", 968}, {"omega", 969}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    {"bull", 8226}, {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254},
    {"frasl", 8260}, {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595},
    {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658},
    {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707},
    {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715},
    {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730},
    {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745},
    {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773},
    {"asymp", 8776}, {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834},
    {"sup", 8835}, {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853},
    {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969},
    {"lfloor", 8970}, {"rfloor", 8971}, {"lang", 0x27E8}, {"rang", 0x27E9}, {"loz", 9674},
    {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
    {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"apos", 39}, {"OElig", 338},
    {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"circ", 710},
    {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204},
    {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212},
    {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221},
    {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240}, {"lsaquo", 8249},
    {"rsaquo", 8250}, {"euro", 8364},
};

const std::unordered_map<std::string_view, char32_t> &entityTable()
{
    static const auto table = [] {
        std::unordered_map<std::string_view, char32_t> t;
        t.reserve(std::size(htmlEntities));
        for (const Entity &e : htmlEntities)
            t.emplace(e.name, e.codePoint);
        return t;
    }();
    return table;
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
        || static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isForbiddenControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
}

// The windows-1252 character that a C1 control (U+0080 to U+009F, in UTF-8
// the lead byte 0xC2 and one of 0x80 to 0x9F) at `p` stands for, or 0.
char16_t c1Replacement(const char *p, const char *end)
{
    if (end - p < 2 || static_cast<unsigned char>(p[0]) != 0xC2)
        return 0;
    const auto second = static_cast<unsigned char>(p[1]);
    return second <= 0x9F ? Html::windows1252C1(second) : 0;
}

void appendUtf8(QByteArray &out, char16_t c)
{
    // Every windows-1252 character lies in the BMP above U+07FF.
    const char bytes[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
}

// Bytes the main loop must look at: markup starts, references, forbidden
// controls, the lead byte of a C1 control. Everything else is copied as it is.
struct ByteClasses {
    bool special[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0; c < 0x20; ++c)
            special[c] = c != '\t' && c != '\n' && c != '\r';
        special[static_cast<unsigned char>('<')] = true;
        special[static_cast<unsigned char>('&')] = true;
        special[0xC2] = true;
    }
};
constexpr ByteClasses byteClasses;

// Bytes a CDATA section or processing instruction must stop at: its
// terminator's first byte, forbidden controls, the lead byte of a C1 control.
struct SectionClasses {
    bool stop[256] = {};
    constexpr SectionClasses(char terminator)
    {
        for (int c = 0; c < 256; ++c)
            stop[c] = byteClasses.special[c] && c != '<' && c != '&';
        stop[static_cast<unsigned char>(terminator)] = true;
    }
};
constexpr SectionClasses cdataClasses(']');
constexpr SectionClasses instructionClasses('?');

// The first byte from `p` on that `stop` marks, or `end`. `stop` is one of the
// tables above: forbidden controls, the lead byte 0xC2 and the bytes `a` and
// `b`. Sixteen bytes at a time where SSE2 is there, since nearly all of a feed
// is text that needs nothing and this scan is most of the pass. `a` and `b`
// are template arguments so that the vectors are constants: escaped markup
// brings the scan back after every reference.
template <char a, char b>
const char *findStop(const char *p, const char *end, const bool *stop)
{
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
        const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lineFeed)),
                                             _mm_cmpeq_epi8(v, carriageReturn));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, wantA), _mm_cmpeq_epi8(v, wantB)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, lead), _mm_andnot_si128(allowed, control)));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !stop[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

bool startsWith(const char *p, const char *end, std::string_view what)
{
    return static_cast<size_t>(end - p) >= what.size() && std::string_view(p, what.size()) == what;
}

// Position after the first `what` at or after `p`, or `end`.
const char *skipPast(const char *p, const char *end, std::string_view what)
{
    const std::string_view rest(p, end - p);
    const size_t at = rest.find(what);
    return at == std::string_view::npos ? end : p + at + what.size();
}

// Skips "<!DOCTYPE ...>" with its internal subset and records the general
// entities it declares; comments in the subset go to `drop`.
template<typename Drop>
const char *skipDoctype(const char *p, const char *end, std::unordered_set<std::string_view> &declared,
                        const Drop &drop)
{
    bool inSubset = false;
    char quote = 0;
    while (p < end) {
        const char c = *p;
        if (quote) {
            if (c == quote)
                quote = 0;
            ++p;
        } else if (c == '"' || c == '\'') {
            quote = c;
            ++p;
        } else if (inSubset && startsWith(p, end, "<!--")) {
            const char *after = skipPast(p + 4, end, "-->");
            drop(p, after);
            p = after;
        } else if (inSubset && startsWith(p, end, "<?")) {
            p = skipPast(p + 2, end, "?>");
        } else if (inSubset && startsWith(p, end, "<!ENTITY")) {
            p += 8;
            while (p < end && isXmlSpace(*p))
                ++p;
            if (p < end && *p != '%') {
                const char *nameStart = p;
                while (p < end && isNameChar(*p))
                    ++p;
                declared.emplace(nameStart, p - nameStart);
            }
        } else if (c == '[') {
            inSubset = true;
            ++p;
        } else if (c == ']') {
            inSubset = false;
            ++p;
        } else if (c == '>' && !inSubset) {
            return p + 1;
        } else {
            ++p;
        }
    }
    return end;
}

// What a numeric reference that XML refuses or misreads should stand for, as
// HTML reads it: 0x80 to 0x9F as windows-1252 (&#146; is an apostrophe in
// such feeds, not a control character), and U+FFFD for values that are no XML
// character (libxml2 would drop them). 0 when the reference is fine as it is.
char32_t mendedCharacterReference(char32_t value)
{
    if (value >= 0x80 && value <= 0x9F)
        return Html::windows1252C1(value);
    const bool xmlChar = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF)
        || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    return xmlChar ? 0 : 0xFFFD;
}

// libxml2 2.9 checks each attribute of a start tag against all before it, so a
// tag with tens of thousands of attributes takes minutes. No feed element
// needs more than a few; those past this many are left out.
constexpr int MaxAttributes = 64;

struct StartTag {
    const char *next;              // where the main loop goes on
    const char *surplus = nullptr; // attributes past MaxAttributes, up to surplusEnd
    const char *surplusEnd = nullptr;
};

// Looks over a start tag from its "<". The main loop goes on past the tag when
// nothing in it needs mending, else just past the "<" (and then leaves out the
// surplus attributes when it gets there). The look ahead ends at the next "<"
// even inside quotes (no attribute value may hold one), so no byte is looked at
// more than twice.
StartTag checkStartTag(const char *tag, const char *end)
{
    int attributes = 0;
    char quote = 0;
    bool needsMending = false;
    const char *lastSpace = nullptr; // white space outside quotes before the current name
    const char *cut = nullptr;
    const char *q = tag + 1;
    for (; q < end; ++q) {
        const char c = *q;
        if (c == '<')
            break;
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (isXmlSpace(c)) {
            lastSpace = q;
        } else if (c == '=') {
            if (++attributes == MaxAttributes + 1 && lastSpace)
                cut = lastSpace;
        }
        if (c == '&' || (static_cast<unsigned char>(c) <= 0xC2 && (isForbiddenControl(c) || c1Replacement(q, end))))
            needsMending = true;
    }
    if (cut) {
        // Keep the "/" of an empty element.
        const char *tail = q;
        if (q < end && *q == '>' && q - 1 > cut && q[-1] == '/')
            tail = q - 1;
        return {tag + 1, cut, tail};
    }
    if (q < end && *q == '>' && !needsMending)
        return {q + 1};
    return {tag + 1};
}

// Past the ";" when the "&" at `p` starts a reference to one of the five XML
// entities, else null.
const char *pastXmlEntity(const char *p, const char *end)
{
    const auto past = [&](std::string_view rest) { return startsWith(p + 1, end, rest) ? p + 1 + rest.size() : nullptr; };
    switch (end - p > 1 ? p[1] : 0) {
    case 'l': return past("lt;");
    case 'g': return past("gt;");
    case 'q': return past("quot;");
    case 'a':
        if (const char *after = past("amp;"))
            return after;
        return past("apos;");
    default: return nullptr;
    }
}

void appendNumericReference(QByteArray &out, char32_t cp)
{
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "&#%u;", static_cast<unsigned>(cp));
    out.append(buffer, n);
}

} // namespace

char32_t htmlEntityCodePoint(QByteArrayView name)
{
    const auto &table = entityTable();
    const auto it = table.find(std::string_view(name.data(), name.size()));
    if (it != table.end())
        return it->second;
    // The rarer names of the full HTML list; those that stand for two code
    // points stay as written.
    const std::optional<QString> text = Html::lookupNamedReference(QString::fromLatin1(name));
    if (!text || text->isEmpty())
        return 0;
    const QList<uint> codePoints = text->toUcs4();
    return codePoints.size() == 1 ? char32_t(codePoints.front()) : 0;
}

QByteArray mendEntityReferences(const QByteArray &utf8)
{
    const char *const begin = utf8.constData();
    const char *const end = begin + utf8.size();
    const char *p = begin;
    // The output is only built once something must change; until then `copied`
    // marks how much of the input it would hold.
    QByteArray out;
    bool changed = false;
    const char *copied = begin;
    const auto flush = [&](const char *upTo) {
        if (!changed) {
            out.reserve(utf8.size() + utf8.size() / 16 + 64);
            changed = true;
        }
        out.append(copied, upTo - copied);
    };

    // Leading white space or comments before an XML declaration: libxml2 gives
    // up on the declaration there; drop all of it.
    {
        const char *q = p;
        for (;;) {
            while (q < end && isXmlSpace(*q))
                ++q;
            if (startsWith(q, end, "<!--")) {
                q = skipPast(q + 4, end, "-->");
                continue;
            }
            break;
        }
        if (q != p && startsWith(q, end, "<?xml") && q + 5 < end && (isXmlSpace(q[5]) || q[5] == '?')) {
            flush(p);
            copied = skipPast(q, end, "?>");
            p = copied;
        }
    }

    // Passes over a CDATA section or processing instruction, leaving its
    // references alone but still dropping forbidden control characters and
    // reading C1 controls as windows-1252.
    const auto skipSection = [&](const char *from, std::string_view terminator) {
        const bool *stop = (terminator[0] == ']' ? cdataClasses : instructionClasses).stop;
        for (const char *q = from; q < end; ++q) {
            q = terminator[0] == ']' ? findStop<']', ']'>(q, end, stop) : findStop<'?', '?'>(q, end, stop);
            if (q >= end)
                break;
            if (*q == terminator[0] && startsWith(q, end, terminator))
                return q + terminator.size();
            if (isForbiddenControl(*q)) {
                flush(q);
                copied = q + 1;
            } else if (const char16_t c1 = c1Replacement(q, end)) {
                flush(q);
                appendUtf8(out, c1);
                copied = ++q + 1;
            }
        }
        return end;
    };

    // Leaves out the bytes from `from` to `to` (what is already written stays).
    const auto drop = [&](const char *from, const char *to) {
        if (from < copied)
            from = copied;
        if (to <= from)
            return;
        flush(from);
        copied = to;
    };
    const char *surplus = nullptr;
    const char *surplusEnd = nullptr;

    std::unordered_set<std::string_view> declared;
    while (p < end) {
        const char *limit = surplus ? surplus : end;
        p = findStop<'<', '&'>(p, limit, byteClasses.special);
        if (surplus && p >= surplus) {
            drop(surplus, surplusEnd);
            p = std::max(p, surplusEnd);
            surplus = surplusEnd = nullptr;
            continue;
        }
        if (p >= end)
            break;
        const char c = *p;
        if (c == '<') {
            if (p + 1 < end && isNameStart(p[1])) {
                const StartTag tag = checkStartTag(p, end);
                p = tag.next;
                surplus = tag.surplus;
                surplusEnd = tag.surplusEnd;
                continue;
            }
            if (p + 1 < end && p[1] == '/') {
                ++p; // an end tag
                continue;
            }
            if (p + 1 >= end || (p[1] != '!' && p[1] != '?')) {
                // A "<" that starts no markup ("a < b"): libxml2 would drop
                // text around it, reporting each one at some cost.
                flush(p);
                out.append("&lt;", 4);
                copied = ++p;
                continue;
            }
            if (startsWith(p, end, "<!--")) {
                // libxml2 reports every "--" inside a comment and copies the
                // comment so far each time: quadratic. Comments carry nothing
                // of a feed, so they go before libxml2 sees them.
                const char *after = skipPast(p + 4, end, "-->");
                drop(p, after);
                p = after;
            } else if (startsWith(p, end, "<![CDATA["))
                p = skipSection(p + 9, "]]>");
            else if (startsWith(p, end, "<?"))
                p = skipSection(p + 2, "?>");
            else if (startsWith(p, end, "<!DOCTYPE"))
                p = skipDoctype(p + 9, end, declared, drop);
            else
                ++p;
            continue;
        }
        if (c == '&') {
            // Escaped markup is mostly references to the XML entities, which stay.
            if (const char *after = pastXmlEntity(p, end)) {
                p = after;
                continue;
            }
            const char *q = p + 1;
            bool keep = false;
            char32_t replacement = 0;
            if (q < end && *q == '#') {
                ++q;
                const bool hex = q < end && (*q == 'x' || *q == 'X');
                if (hex)
                    ++q;
                const char *digits = q;
                char32_t value = 0;
                while (q < end && q - digits < 8) {
                    int digit = -1;
                    if (*q >= '0' && *q <= '9')
                        digit = *q - '0';
                    else if (hex && *q >= 'a' && *q <= 'f')
                        digit = *q - 'a' + 10;
                    else if (hex && *q >= 'A' && *q <= 'F')
                        digit = *q - 'A' + 10;
                    if (digit < 0)
                        break;
                    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                    ++q;
                }
                if (q > digits && q < end && *q == ';') {
                    replacement = mendedCharacterReference(value);
                    // XML knows only "&#x"; libxml2 drops the "&#" of "&#X41;".
                    if (!replacement && digits[-1] == 'X')
                        replacement = value;
                    keep = replacement == 0;
                }
            } else if (q < end && isNameStart(*q)) {
                const char *name = q;
                while (q < end && isNameChar(*q))
                    ++q;
                if (q < end && *q == ';') {
                    const std::string_view n(name, q - name);
                    if (n == "amp" || n == "lt" || n == "gt" || n == "quot" || n == "apos"
                        || declared.count(n))
                        keep = true;
                    else
                        replacement = htmlEntityCodePoint(QByteArrayView(name, q - name));
                }
            }
            if (keep) {
                p = q + 1;
            } else if (replacement) {
                flush(p);
                appendNumericReference(out, replacement);
                p = q + 1;
                copied = p;
            } else {
                flush(p + 1);
                out.append("amp;", 4);
                p = p + 1;
                copied = p;
            }
            continue;
        }
        if (isForbiddenControl(c)) {
            flush(p);
            ++p;
            copied = p;
            continue;
        }
        if (const char16_t c1 = c1Replacement(p, end)) {
            flush(p);
            appendUtf8(out, c1);
            p += 2;
            copied = p;
            continue;
        }
        ++p;
    }
    if (!changed)
        return utf8;
    out.append(copied, end - copied);
    return out;
}

} // namespace Tolvane::Platform
