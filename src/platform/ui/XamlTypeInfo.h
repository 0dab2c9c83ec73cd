#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMetaObject;
class QWidget;

namespace Tolvane::Platform {

// Type information for the page markup: what a frame needs to create a page
// from its full name.
class XamlType {
public:
    using Activator = std::function<QWidget *()>;

    XamlType(QString fullName, QString baseTypeName, bool isSystemType, Activator activator)
        : m_fullName(std::move(fullName)), m_baseTypeName(std::move(baseTypeName)),
          m_isSystemType(isSystemType), m_activator(std::move(activator)) {}

    const QString &FullName() const { return m_fullName; }
    // Empty for a platform type.
    const QString &BaseTypeName() const { return m_baseTypeName; }
    bool IsSystemType() const { return m_isSystemType; }
    bool IsConstructible() const { return bool(m_activator); }
    // A new instance owned by the caller; null or a failure when it cannot be made.
    QWidget *ActivateInstance() const { return m_activator ? m_activator() : nullptr; }

private:
    QString m_fullName;
    QString m_baseTypeName;
    bool m_isSystemType;
    Activator m_activator;
};

struct XmlnsDefinition {
    QString XmlNamespace;
    QString Namespace;
};

// Answers the platform's type-information requests; the application object
// implements it, and a frame asks it when it navigates.
class IXamlMetadataProvider {
public:
    virtual ~IXamlMetadataProvider() = default;
    // The entry for that full name, or null (also for a null or empty name).
    virtual const XamlType *GetXamlType(const QString &fullName) = 0;
    // By C++ type: "Tolvane::MainPage" is looked up as "Tolvane.MainPage".
    virtual const XamlType *GetXamlType(const QMetaObject &type) = 0;
    virtual QList<XmlnsDefinition> GetXmlnsDefinitions() = 0;
};

// The table of types that the markup tool chain would generate: entries in
// order, looked up by full name (ordinal).
class XamlTypeInfoProvider {
public:
    void add(XamlType type) { m_types.push_back(std::make_unique<XamlType>(std::move(type))); }
    const XamlType *find(const QString &fullName) const;
    const XamlType *find(const QMetaObject &type) const;
    int count() const { return int(m_types.size()); }
    const XamlType &at(int i) const { return *m_types.at(size_t(i)); }

    // The markup name of a C++ class name.
    static QString fullNameOf(const QMetaObject &type);

private:
    std::vector<std::unique_ptr<XamlType>> m_types;
};

} // namespace Tolvane::Platform
