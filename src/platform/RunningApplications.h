#pragma once
// The user-facing applications the processes belong to, and the process tree above them.
#include <QString>

#include <optional>

struct RunningApplication {
    qint64 pid = 0;          // the application's main process
    QString id;              // desktop id
    QString name;            // the entry's Name for the user's locale; empty when it has none
    QString iconName;        // the entry's Icon: a theme name or an absolute path; may be empty
    bool accessory = false;  // hidden from menus (NoDisplay)
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // The application whose main process `pid` is; nothing for its child processes, for
    // processes outside any application, and for processes that have gone.
    virtual std::optional<RunningApplication> application(qint64 pid) = 0;
    // The parent's process id; nothing when the process has gone.
    virtual std::optional<qint64> parentPid(qint64 pid) = 0;
};
