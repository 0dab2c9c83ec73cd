#pragma once

#include <QString>

namespace Tolvane::Platform::Html {

// Replaces named character references (the full HTML list) and decimal and
// hexadecimal numeric references, each closed by a semicolon, by their
// characters. Anything that is not a complete reference stays as written.
QString HtmlDecode(const QString &text);

// Replaces & < > " ' by character references, so no markup of the text survives.
QString HtmlEncode(const QString &text);

} // namespace Tolvane::Platform::Html
