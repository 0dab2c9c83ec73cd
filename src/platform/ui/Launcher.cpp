/*
 * Lets only web addresses that name a host through to a replaceable opener, or to the desktop's
 * own when none is set.
 */
#include "platform/ui/Launcher.h"

#include <QDesktopServices>
#include <atomic>

namespace Tolvane::Platform::Launcher {

namespace {
std::atomic<OpenUrlFunction> g_openUrl{nullptr};
} // namespace

void setOpenUrlFunction(OpenUrlFunction function)
{
    g_openUrl.store(function);
}

bool isLaunchable(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    return uri.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !uri.host().isEmpty();
}

bool launchUri(const QUrl &uri)
{
    if (!isLaunchable(uri))
        return false;
    // Read once, so a concurrent reset to null cannot fall between the test and the call.
    if (auto open = g_openUrl.load())
        return open(uri);
    return QDesktopServices::openUrl(uri);
}

QCoro::Task<bool> LaunchUriAsync(QUrl uri)
{
    co_return launchUri(uri);
}

} // namespace Tolvane::Platform::Launcher
