#pragma once
// Linux has no unprivileged tool for a repeating wake schedule, so the schedule is kept
// in process: commands are understood and remembered, and nothing changes on the machine.
#include "platform/PowerTool.h"

class SimulatedPowerTool : public PowerTool {
public:
    int run(const QStringList& arguments) override;

    const QStringList& lastArguments() const { return lastArguments_; }
    // The wake time currently scheduled ("07:30:00"), empty when none is.
    const QString& scheduledWake() const { return scheduledWake_; }
    int runCount() const { return runCount_; }

private:
    QStringList lastArguments_;
    QString scheduledWake_;
    int runCount_ = 0;
};
