/*
 * Answers whether the internet can be reached by asking up to three sources in turn: an installed
 * override, Qt's reachability, then the kernel's routing tables. The first definite answer wins;
 * the tables are read when no backend loads or when it reports Unknown. The route check works on
 * text handed to it, so it needs no system access itself.
 */
#include "platform/background/Connectivity.h"

#include <QFile>
#include <QList>
#include <QNetworkInformation>

namespace Tolvane::Platform {

namespace {

std::function<bool()> &checkOverride()
{
    static std::function<bool()> check;
    return check;
}

QByteArray readProcFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // A table that cannot be opened counts as empty, and hasDefaultRoute finds no route in empty
    // text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll(); // proc files report no size; readAll reads to the end
}

constexpr unsigned RouteUp = 0x0001;     // RTF_UP
constexpr unsigned RouteReject = 0x0200; // RTF_REJECT: an "unreachable" route

} // namespace

bool hasDefaultRoute(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex, first line a header)
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4.at(i).simplified().split(' ');
        // Drops the empty piece after the final newline and keeps f.at(7) below within bounds.
        if (f.size() < 8 || f.at(0) == "lo")
            continue;
        bool ok = false;
        const unsigned flags = f.at(3).toUInt(&ok, 16);
        if (ok && f.at(1) == "00000000" && f.at(7) == "00000000" && (flags & RouteUp) && !(flags & RouteReject))
            return true;
    }
    // dest dest_prefix_len src src_prefix_len next_hop metric refcnt use flags device (no header)
    for (const QByteArray &line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f.at(9) == "lo")
            continue;
        bool ok = false;
        const unsigned flags = f.at(8).toUInt(&ok, 16);
        if (ok && f.at(0) == QByteArray(32, '0') && f.at(1) == "00" && (flags & RouteUp) && !(flags & RouteReject))
            return true;
    }
    return false;
}

bool isInternetAvailable()
{
    if (const auto &check = checkOverride())
        return check();
    // The instance stays null until a backend has loaded, so loading is tried just while there is
    // none.
    if (QNetworkInformation::instance()
        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        switch (QNetworkInformation::instance()->reachability()) {
        case QNetworkInformation::Reachability::Online:
            return true;
        case QNetworkInformation::Reachability::Disconnected:
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
            return false;
        // No verdict: leave the switch and let the routing tables decide.
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
    }
    return hasDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}

void setInternetAvailabilityCheck(std::function<bool()> check)
{
    checkOverride() = std::move(check);
}

} // namespace Tolvane::Platform
