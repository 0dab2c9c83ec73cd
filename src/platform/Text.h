#pragma once

#include <QString>

namespace Tolvane::Platform {

// Null, empty or white space only: typed and received text that carries nothing.
inline bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace Tolvane::Platform
