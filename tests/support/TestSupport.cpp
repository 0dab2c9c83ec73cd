/*
 * Supplies the timed event loop and the temporary application folders used by tests. The folder
 * overrides are process-wide, so two IsolatedAppData objects should not overlap.
 */
#include "support/TestSupport.h"

#include "platform/Settings.h"
#include "platform/Storage.h"

#include <QDir>

namespace Tolvane::Testing {

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    QTimer wake;
    // Wakes the blocking processEvents() about every 5 ms; with no other events the deadline would
    // otherwise not be checked.
    wake.start(5);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

IsolatedAppData::IsolatedAppData()
{
    QDir().mkpath(localFolder());
    Platform::ApplicationData::Current().setLocalFolderPath(localFolder());
    Platform::ApplicationDataContainer::setFilePath(settingsFile());
}

IsolatedAppData::~IsolatedAppData()
{
    Platform::ApplicationData::Current().setLocalFolderPath({});
    Platform::ApplicationDataContainer::setFilePath({});
}

QString IsolatedAppData::localFolder() const
{
    return m_dir.path() + QStringLiteral("/local");
}

QString IsolatedAppData::settingsFile() const
{
    return m_dir.path() + QStringLiteral("/config/Tolvane.conf");
}

} // namespace Tolvane::Testing
