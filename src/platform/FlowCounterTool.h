#pragma once
// The command-line tool that prints cumulative per-process, per-connection byte counts as CSV.
#include <QByteArray>

#include <optional>

class FlowCounterTool {
public:
    virtual ~FlowCounterTool() = default;
    // Runs the tool once to completion and returns its standard output; absent when the run
    // failed: the tool could not be launched, or did not exit normally with status 0. Blocks,
    // and may be called from any thread.
    virtual std::optional<QByteArray> runOnce() = 0;
};
