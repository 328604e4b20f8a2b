#pragma once
// One line per process: resident size in KiB, a space, then the command (the output of
// `ps -axo rss=,comm=`).
#include <QByteArray>

#include <optional>

class ResidentSizeLister {
public:
    virtual ~ResidentSizeLister() = default;
    // Blocking; absent when the listing could not be produced. Called off the main thread.
    virtual std::optional<QByteArray> listResidentSizes() = 0;
};
