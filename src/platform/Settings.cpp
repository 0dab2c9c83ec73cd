/*
 * Keeps typed settings in an INI file. Reads sync with the file first and then check the stored
 * type, while writes sync straight after setting the value and throw when that fails. The typed
 * getters and inserts go through one read() and one write(), so they share this behaviour. The
 * path is fixed when a container is made, so a later setFilePath affects only containers made
 * after it.
 */
#include "platform/Settings.h"

#include "platform/Error.h"

#include <QMetaType>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace Tolvane::Platform {

namespace {
// Guards the override, which one thread may set while another makes a container.
QMutex g_pathMutex;
QString g_pathOverride;

QString typeName(const QVariant &value)
{
    // A missing key yields an invalid QVariant with no type name, which the message reports as
    // "unknown".
    return QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "unknown");
}
} // namespace

void ApplicationDataContainer::setFilePath(const QString &path)
{
    QMutexLocker locker(&g_pathMutex);
    g_pathOverride = path;
}

QString ApplicationDataContainer::filePath()
{
    QMutexLocker locker(&g_pathMutex);
    if (!g_pathOverride.isEmpty())
        return g_pathOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tolvane/Tolvane.conf");
}

ApplicationDataContainer ApplicationDataContainer::forApplication()
{
    return ApplicationDataContainer(std::make_shared<QSettings>(filePath(), QSettings::IniFormat));
}

QVariant PropertySet::read(const QString &key) const
{
    // Picks up what another process wrote since our last look.
    m_settings->sync();
    return m_settings->value(key);
}

void PropertySet::write(const QString &key, const QVariant &value)
{
    // QSettings keeps the first error for the object's life; a fresh object on the
    // same file lets this write report only its own outcome.
    if (m_settings->status() != QSettings::NoError)
        m_settings = std::make_shared<QSettings>(m_settings->fileName(), QSettings::IniFormat);
    m_settings->setValue(key, value);
    // Writes the file now, so that status() below can tell whether this value reached it.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw IoError(QStringLiteral("Could not write the setting \"%1\" to \"%2\"").arg(key, m_settings->fileName()));
}

bool PropertySet::HasKey(const QString &key) const
{
    m_settings->sync();
    return m_settings->contains(key);
}

bool PropertySet::GetBoolean(const QString &key) const
{
    const QVariant value = read(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The match is exact: "True" or "1" throws TypeError, and so does a missing key.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    throw TypeError(QStringLiteral("The setting \"%1\" is not a boolean (%2)").arg(key, typeName(value)));
}

qint32 PropertySet::GetInt32(const QString &key) const
{
    const QVariant value = read(key);
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // A stored LongLong of 2147483647 still fits, while 2147483648 is one past the range and
        // ends in the TypeError.
        if (ok && n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return qint32(n);
        break;
    }
    case QMetaType::QString: {
        // Only the plain decimal form that an integer is written as.
        const QString text = value.toString();
        // toInt() alone would also take forms such as "+5", which this check refuses.
        static const auto isDecimal = [](const QString &t) {
            if (t.isEmpty())
                return false;
            qsizetype i = (t.at(0) == QLatin1Char('-')) ? 1 : 0;
            // A lone "-" has no digits.
            if (i == t.size())
                return false;
            for (; i < t.size(); ++i)
                if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
                    return false;
            return true;
        };
        if (isDecimal(text)) {
            // Digits alone can still overflow: "2147483648" leaves ok false and falls through to
            // the TypeError.
            bool ok = false;
            const int n = text.toInt(&ok);
            if (ok)
                return n;
        }
        break;
    }
    default:
        break;
    }
    throw TypeError(QStringLiteral("The setting \"%1\" is not a 32-bit integer (%2)").arg(key, typeName(value)));
}

void PropertySet::Insert(const QString &key, bool value)
{
    write(key, value);
}

void PropertySet::Insert(const QString &key, qint32 value)
{
    write(key, value);
}

void PropertySet::InsertRaw(const QString &key, const QVariant &value)
{
    write(key, value);
}

} // namespace Tolvane::Platform
