/*
 * Starts a child process, waits for it and reports the outcome in a ProcessResult whose defaults
 * stand for failure. Each exit path fills in just what it has learned, so callers should check
 * started and timedOut before using the output. The time limit applies to starting and to
 * finishing separately.
 */
#include "platform/ProcessRunner.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace ProcessRunner {

ProcessResult run(const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds timeout, const QStringList& extraEnvironment) {
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    if (!extraEnvironment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : extraEnvironment) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            // Splits at the first '=', so "A=b=c" sets A to "b=c"; an entry without '=' or without
            // a name is skipped.
            if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        process.setProcessEnvironment(env);
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        // Gives the killed child up to one more second to exit; its partial output is not
        // returned.
        process.waitForFinished(1000);
        result.timedOut = true;
        return result;
    }
    result.output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit) result.exitStatus = process.exitCode();
    return result;
}

}  // namespace ProcessRunner
