#pragma once
// The power command runner: "sleepnow", "repeat wake <days> HH:MM:SS" and "repeat cancel".
#include <QString>
#include <QStringList>

struct PowerToolResult {
    // 0 on success, another status when the command was refused, -1 when it could not run.
    int exitStatus = -1;
    // Why it failed, in words for the user; empty on success.
    QString message;
};

class PowerTool {
public:
    virtual ~PowerTool() = default;
    // Runs one command and waits for its outcome. Blocking and thread-safe: callers run it off
    // the main thread.
    virtual PowerToolResult run(const QStringList& arguments) = 0;
};
