#pragma once
// The power-management command-line tool: daily wake schedule and immediate sleep.
#include <QString>
#include <QStringList>

class PowerTool {
public:
    virtual ~PowerTool() = default;
    // Runs the tool with the given arguments; returns its exit status, or -1 when it cannot run.
    virtual int run(const QStringList& arguments) = 0;
};
