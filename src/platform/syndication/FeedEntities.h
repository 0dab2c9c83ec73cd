#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace Tolvane::Platform {

// The code point of an HTML named character reference (without & and ;), or 0
// when the name is not one of them or stands for more than one code point.
char32_t htmlEntityCodePoint(QByteArrayView name);

// Mends a UTF-8 feed document before libxml2 reads it, where libxml2's own
// recovery would lose text. Outside comments, CDATA sections, processing
// instructions and the document type declaration:
//   - a reference to an HTML entity that XML does not define (&nbsp;) becomes
//     a numeric character reference;
//   - an ampersand that starts no reference the document can resolve ("Fish &
//     Chips", "&bogus;", "?a=1&b=2") becomes &amp;, so it stays an ampersand;
//   - a "<" that starts no markup ("a < b") becomes &lt;;
//   - a numeric reference to 0x80..0x9F is read as windows-1252, as HTML does,
//     and one to a value that is no XML character becomes U+FFFD; one written
//     with an upper-case X (&#X41;), which XML refuses, is read as HTML reads it;
//   - a C1 control written literally (U+0080..U+009F) is read as windows-1252
//     too, also inside CDATA sections;
//   - control characters that XML forbids (NUL and the other C0 controls but
//     tab, line feed, carriage return) are dropped.
// References to the five XML entities, numeric references and entities the
// document declares itself are left for libxml2. Two things libxml2 2.9 takes
// quadratic time over are left out: comments (it reports every "--" in one,
// copying the comment each time) and the attributes of a start tag past the
// 64th (it checks each attribute against all before it). White space and comments
// before a misplaced XML declaration go, with the declaration (the encoding
// has already been decided). One linear pass; the input comes back unchanged,
// without a copy, when there is nothing to mend.
QByteArray mendEntityReferences(const QByteArray &utf8);

} // namespace Tolvane::Platform
