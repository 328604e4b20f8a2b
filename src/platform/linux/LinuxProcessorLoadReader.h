#pragma once
// Per-processor ticks from <root>/proc/stat.
#include "platform/ProcessorLoadReader.h"
#include "platform/linux/ProcFile.h"

#include <string>

class LinuxProcessorLoadReader : public ProcessorLoadReader {
public:
    explicit LinuxProcessorLoadReader(const std::string& root = "/");
    bool readProcessorTicks(std::vector<ProcessorTicks>& out) override;

    // Parses the text of /proc/stat; exposed for tests.
    static bool parse(std::string_view text, std::vector<ProcessorTicks>& out);

private:
    ProcFile file_;
};
