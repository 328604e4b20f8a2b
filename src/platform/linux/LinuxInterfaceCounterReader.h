#pragma once
// Interface counters from <root>/proc/net/dev: one line per interface, with its received and
// sent byte counts. The same counters getifaddrs reports, read for a third of its cost (it asks
// the kernel for every address as well); each is kept to its low 32 bits, as those counters are.
#include "platform/InterfaceCounters.h"
#include "platform/linux/ProcFile.h"

#include <string>
#include <string_view>

class LinuxInterfaceCounterReader : public InterfaceCounterReader {
public:
    explicit LinuxInterfaceCounterReader(const std::string& root = "/");
    std::optional<QList<InterfaceCounter>> read() override;
    // The interfaces of the file's text; lines that are no interface's are left out.
    static QList<InterfaceCounter> parse(std::string_view text);

private:
    ProcFile file_;
};
