#pragma once

#include <QByteArray>
#include <functional>

namespace Tolvane::Platform {

// Whether the internet is available, for the InternetAvailable condition of a
// background task, checked when the task is activated. Asks Qt's network
// information backend (NetworkManager) when one loads and knows; otherwise a
// default route (IPv4 or IPv6) counts as available. Needs a QCoreApplication.
bool isInternetAvailable();

// Tests replace the check; an empty function restores it.
void setInternetAvailabilityCheck(std::function<bool()> check);

// Whether the kernel's routing tables (the text of /proc/net/route and
// /proc/net/ipv6_route) hold a usable default route.
bool hasDefaultRoute(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes);

} // namespace Tolvane::Platform
