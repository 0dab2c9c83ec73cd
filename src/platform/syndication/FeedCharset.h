#pragma once

#include <QByteArray>

namespace Tolvane::Platform {

// How the character set of a feed document was decided.
enum class CharsetSource {
    ByteOrderMark, // a BOM, or UTF-16 / UTF-32 recognised by the zero bytes around "<"
    Declaration,   // the encoding of the XML declaration
    Http,          // the charset the server declared
    Default,       // UTF-8
    Detected,      // nothing named a charset and the bytes are no UTF-8: the detector's guess
    Fallback,      // nothing above decoded the bytes: windows-1252 (see decodeFeedDocument)
};

struct DecodedDocument {
    QByteArray utf8;     // the document in UTF-8, without a BOM
    QByteArray charset;  // the name of the character set the bytes were read with
    CharsetSource source = CharsetSource::Default;
};

// Decodes a feed document to UTF-8. The character set is decided in this order:
//   1. a byte-order mark (UTF-8, UTF-16, UTF-32), or UTF-32 and UTF-16 without
//      a mark recognised by the zero bytes around the first "<" (00 00 00 3C,
//      3C 00 00 00, 00 3C 00 3F, 3C 00 3F 00);
//   2. the encoding named by the XML declaration (also when the declaration
//      is preceded by white space or a comment);
//   3. the charset from HTTP;
//   4. UTF-8;
//   5. when no BOM, declaration or HTTP names any charset and the bytes are
//      not UTF-8 (not even mostly, see below), the charset that uchardet
//      detects, if it names one of a script other than Latin and the bytes
//      decode cleanly under it.
// Latin-1 and ASCII labels are read as windows-1252 and GB2312 as GB18030, the
// supersets such documents really use (as web browsers do). A name we do not
// know is passed over. A candidate whose decoding fails (bytes
// that are not UTF-8 under a UTF-8 label, a multi-byte name on a document whose
// declaration reads as ASCII) is passed over too: the label lies. When no
// candidate decodes cleanly, bytes that are mostly UTF-8 are read as UTF-8 with
// U+FFFD for the broken sequences; then comes the detector (5.); anything else
// is read as windows-1252, which gives every byte a character: no text is lost
// and nothing fails.
DecodedDocument decodeFeedDocument(const QByteArray &bytes, const QByteArray &httpCharset);

} // namespace Tolvane::Platform
