#pragma once

#include <QCoroTask>
#include <QUrl>

namespace Tolvane::Platform {

// Hands an address to the system's browser (QDesktopServices::openUrl).
namespace Launcher {
// Only http and https addresses are handed over; anything else gives false
// without launching, so outside text can never start a local program or open
// a local file.
QCoro::Task<bool> LaunchUriAsync(QUrl uri);
// The synchronous form, for callers that cannot wait.
bool launchUri(const QUrl &uri);
bool isLaunchable(const QUrl &uri);

// Tests replace the system launcher; null restores it.
using OpenUrlFunction = bool (*)(const QUrl &);
void setOpenUrlFunction(OpenUrlFunction function);
} // namespace Launcher

} // namespace Tolvane::Platform
