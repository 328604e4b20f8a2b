/*
 * Hands back the raw output of one ps run per call, unparsed; a run that does not start or
 * outlasts the timeout yields nothing.
 */
#pragma once
// Runs `/bin/ps -axo rss=,comm=` (procps takes the same arguments).
#include "platform/ResidentSizeLister.h"

#include <QString>

#include <chrono>

class PsResidentSizeLister : public ResidentSizeLister {
public:
    explicit PsResidentSizeLister(QString program = QStringLiteral("/bin/ps"),
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::optional<QByteArray> listResidentSizes() override;

private:
    QString program_;
    std::chrono::milliseconds timeout_;
};
