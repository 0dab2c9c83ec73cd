/*
 * Looks up shared brushes by key, in a dictionary that applicationResources() builds on its first
 * call and then hands out by reference.
 */
#include "platform/Resources.h"

#include "platform/Error.h"

namespace Tolvane::Platform {

BrushPtr ResourceDictionary::Lookup(const QString &key) const
{
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        throw ArgumentError(QStringLiteral("The resource \"%1\" was not found").arg(key));
    return *it;
}

ResourceDictionary &applicationResources()
{
    static ResourceDictionary resources;
    return resources;
}

} // namespace Tolvane::Platform
