#pragma once
// The command-line tool that prints cumulative per-process, per-connection byte counts as CSV.
#include <QByteArray>

#include <optional>

class FlowCounterTool {
public:
    virtual ~FlowCounterTool() = default;
    // Runs the tool once to completion and returns its standard output; absent when it could not
    // be launched. Blocks, and may be called from any thread.
    virtual std::optional<QByteArray> runOnce() = 0;
};
