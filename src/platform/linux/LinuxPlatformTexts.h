#pragma once
// The Linux desktop's words; the root file system's type comes from /proc/self/mounts.
#include "platform/PlatformTexts.h"

class LinuxPlatformTexts : public PlatformTexts {
public:
    explicit LinuxPlatformTexts(QString root = QStringLiteral("/"));

    QString thisComputer() const override;
    QString batteryHealthNote() const override;
    QString rootFileSystemType() const override;

private:
    QString root_;
};
