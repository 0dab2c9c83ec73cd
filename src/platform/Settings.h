#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

namespace Tolvane::Platform {

// Typed values under string keys, kept per application across restarts and shared
// by every object and every process of the application (a QSettings file).
class PropertySet {
public:
    bool HasKey(const QString &key) const;
    // Typed reads: a value of another type fails with TypeError. After a restart
    // the file gives every value back as text, so "true"/"false" read as booleans
    // and a decimal 32-bit number reads as an integer.
    bool GetBoolean(const QString &key) const;
    qint32 GetInt32(const QString &key) const;
    // Inserts the key or replaces its value, and writes the file at once.
    void Insert(const QString &key, bool value);
    void Insert(const QString &key, qint32 value);
    // Raw access, for tests that store a value of the wrong type.
    void InsertRaw(const QString &key, const QVariant &value);

private:
    friend class ApplicationDataContainer;
    explicit PropertySet(std::shared_ptr<QSettings> settings) : m_settings(std::move(settings)) {}
    QVariant read(const QString &key) const;
    void write(const QString &key, const QVariant &value);
    std::shared_ptr<QSettings> m_settings;
};

class ApplicationDataContainer {
public:
    // The application's local settings: $XDG_CONFIG_HOME/Tolvane/Tolvane.conf
    // (or the file set with setFilePath, for tests).
    static ApplicationDataContainer forApplication();
    static void setFilePath(const QString &path);
    static QString filePath();

    PropertySet &Values() { return m_values; }
    const PropertySet &Values() const { return m_values; }

private:
    explicit ApplicationDataContainer(std::shared_ptr<QSettings> settings) : m_values(std::move(settings)) {}
    PropertySet m_values;
};

} // namespace Tolvane::Platform
