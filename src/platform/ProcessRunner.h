#pragma once
// Runs a command-line tool as a child process and collects its standard output.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

struct ProcessResult {
    bool started = false;   // false when the program could not be started
    bool timedOut = false;  // killed after the time limit
    int exitStatus = -1;    // the exit code; -1 when not started, killed or crashed
    QByteArray output;      // standard output (standard error is discarded)
    QString error;          // why it did not start, in the system's words
};

namespace ProcessRunner {
// Blocking: call it off the main thread unless the caller accepts the wait. `extraEnvironment`
// entries ("NAME=value") are added to the inherited environment.
ProcessResult run(const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5),
                  const QStringList& extraEnvironment = {});
}  // namespace ProcessRunner
