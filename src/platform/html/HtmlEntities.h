#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace Tolvane::Platform::Html {

// Replaces named character references (the full HTML list) and decimal and
// hexadecimal numeric references, each closed by a semicolon, by their
// characters. Anything that is not a complete reference stays as written.
// A numeric reference to 0, a surrogate or a value above U+10FFFF becomes
// U+FFFD; 0x80 to 0x9F are read as windows-1252, as browsers do. Linear time.
QString HtmlDecode(const QString &text);

// Replaces & < > " ' by &amp; &lt; &gt; &quot; &#39; (the apostrophe numeric,
// since &apos; is unknown to HTML 4), so no markup of the text survives, in
// element content and in attribute values of either quote.
QString HtmlEncode(const QString &text);

// The characters of one named reference, given its name without the '&' and
// the ';' ("amp" gives "&"); case-sensitive, as HTML is. Nothing when the name
// is unknown.
std::optional<QString> lookupNamedReference(QStringView name);

// The character that windows-1252 gives a code point from 0x80 to 0x9F, or 0
// for the five it leaves undefined and for anything outside that range. Feeds
// that write those values (as numeric references or literally) mean
// windows-1252 punctuation, not C1 controls, as browsers read them.
char16_t windows1252C1(char32_t cp);

} // namespace Tolvane::Platform::Html
