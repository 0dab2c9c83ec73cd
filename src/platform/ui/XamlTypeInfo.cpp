/*
 * Finds entries in the type table by a linear, case-sensitive scan for the dotted full name, into
 * which a C++ class name is converted first.
 */
#include "platform/ui/XamlTypeInfo.h"

#include <QMetaObject>

namespace Tolvane::Platform {

const XamlType *XamlTypeInfoProvider::find(const QString &fullName) const
{
    if (fullName.isEmpty())
        return nullptr;
    // If a name was added twice, the earlier entry wins.
    for (const auto &type : m_types) {
        if (type->FullName() == fullName)
            return type.get();
    }
    return nullptr;
}

const XamlType *XamlTypeInfoProvider::find(const QMetaObject &type) const
{
    return find(fullNameOf(type));
}

QString XamlTypeInfoProvider::fullNameOf(const QMetaObject &type)
{
    return QString::fromLatin1(type.className()).replace(QStringLiteral("::"), QStringLiteral("."));
}

} // namespace Tolvane::Platform
