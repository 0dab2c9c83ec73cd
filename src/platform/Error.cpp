/*
 * Gives the text of a caught failure, keeping an Error's own QString and decoding what() as UTF-8
 * otherwise.
 */
#include "platform/Error.h"

namespace Tolvane::Platform {

QString errorMessage(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

QString errorMessage(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorMessage(ex);
    } catch (...) {
    }
    // Reached for a null pointer or a thrown value outside std::exception.
    return QStringLiteral("Unknown error");
}

} // namespace Tolvane::Platform
