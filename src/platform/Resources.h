#pragma once

#include "platform/Color.h"

#include <QHash>
#include <QString>

namespace Tolvane::Platform {

// The application's resource dictionary: named shared objects such as the
// accent brush "AppAccentBrush", which every element painted with it shares.
class ResourceDictionary {
public:
    void Insert(const QString &key, BrushPtr value) { m_items.insert(key, std::move(value)); }
    bool HasKey(const QString &key) const { return m_items.contains(key); }
    void Remove(const QString &key) { m_items.remove(key); }
    // Fails with ArgumentError when the key is missing.
    BrushPtr Lookup(const QString &key) const;

private:
    QHash<QString, BrushPtr> m_items;
};

// The one dictionary of the running application (Application::Resources).
ResourceDictionary &applicationResources();

} // namespace Tolvane::Platform
