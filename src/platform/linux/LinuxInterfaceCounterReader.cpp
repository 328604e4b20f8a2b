/*
 * Walks the system's interface address list once and turns link-layer entries into names with
 * received and sent byte totals.
 */
#include "platform/linux/LinuxInterfaceCounterReader.h"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>

std::optional<QList<InterfaceCounter>> LinuxInterfaceCounterReader::read() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    QList<InterfaceCounter> out;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // The family test must precede the cast below: ifa_data has this layout for AF_PACKET
        // only.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_data ||
            !entry->ifa_name)
            continue;
        const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
        out.append({QString::fromUtf8(entry->ifa_name), stats->rx_bytes, stats->tx_bytes});
    }
    ::freeifaddrs(list);
    return out;
}
