#pragma once
// The static description of the machine, gathered in one synchronous call.
#include <QString>

struct SystemInfo {
    QString hostName;

    // Never fails: what cannot be read stays empty.
    static SystemInfo gather();
};
