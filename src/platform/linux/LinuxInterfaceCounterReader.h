#pragma once
// Interface counters from getifaddrs: each AF_PACKET entry carries the link's rtnl_link_stats.
#include "platform/InterfaceCounters.h"

class LinuxInterfaceCounterReader : public InterfaceCounterReader {
public:
    std::optional<QList<InterfaceCounter>> read() override;
};
