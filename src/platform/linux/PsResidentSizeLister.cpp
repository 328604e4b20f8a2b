#include "platform/linux/PsResidentSizeLister.h"

#include "platform/ProcessRunner.h"

PsResidentSizeLister::PsResidentSizeLister(QString program, std::chrono::milliseconds timeout)
    : program_(std::move(program)), timeout_(timeout) {}

std::optional<QByteArray> PsResidentSizeLister::listResidentSizes() {
    // Standard error is discarded by the runner; a UTF-8 locale keeps names intact; a run
    // that hangs is killed and counts as no result.
    const ProcessResult r =
        ProcessRunner::run(program_, {QStringLiteral("-axo"), QStringLiteral("rss=,comm=")},
                           timeout_, {QStringLiteral("LC_ALL=C.UTF-8")});
    if (!r.started || r.timedOut) return std::nullopt;
    return r.output;
}
