#pragma once
// The link-level byte counters of the machine's network interfaces.
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct InterfaceCounter {
    QString name;
    uint32_t receivedBytes = 0;  // the interface's own 32-bit counters, which wrap after 4 GiB
    uint32_t sentBytes = 0;
};

class InterfaceCounterReader {
public:
    virtual ~InterfaceCounterReader() = default;
    // One entry per interface, loopback included; absent when the list cannot be read.
    virtual std::optional<QList<InterfaceCounter>> read() = 0;
};
