/*
 * Runs an external helper once per reading and passes on its raw output, or nothing when the run
 * cannot be relied on. The constructor fixes the program and its environment; runOnce() then
 * blocks for up to five seconds, so it does not belong on a thread that must stay responsive.
 */
#include "platform/linux/HelperFlowCounterTool.h"

#include "core/Logging.h"
#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QStringList>

HelperFlowCounterTool::HelperFlowCounterTool(QString program, QString cachePath)
    : program_(std::move(program)) {
    if (!cachePath.isEmpty()) environment_ << QStringLiteral("PELLMONT_NETTOP_CACHE=") + cachePath;
}

QString HelperFlowCounterTool::besideExecutable() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pellmont-nettop");
}

const QStringList& HelperFlowCounterTool::arguments() {
    static const QStringList args{QStringLiteral("-L"), QStringLiteral("1"), QStringLiteral("-x"),
                                  QStringLiteral("-J"), QStringLiteral("bytes_in,bytes_out")};
    return args;
}

std::optional<QByteArray> HelperFlowCounterTool::runOnce() {
    ProcessResult result =
        ProcessRunner::run(program_, arguments(), std::chrono::seconds(5), environment_);
    if (!result.started) {
        // The flag is static, hence shared by all instances: a missing helper is reported through
        // one flag instead of at every reading.
        static std::atomic<bool> logged{false};
        if (firstTime(logged))
            qCWarning(lcNetwork).noquote()
                << "Per-application traffic: could not start" << program_ << "-" << result.error;
        return std::nullopt;
    }
    // A helper that was killed, timed out or gave up has printed no reading, or part of one.
    if (result.timedOut || result.exitStatus != 0) return std::nullopt;
    return result.output;
}
