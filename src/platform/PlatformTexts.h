#pragma once
// The few texts that name the platform itself (its computer, its settings, its file system):
// each platform supplies its own words where the design names the original one.
#include <QString>

class PlatformTexts {
public:
    virtual ~PlatformTexts() = default;
    // How the machine calls itself in a sentence: "This computer".
    virtual QString thisComputer() const = 0;
    // The note under the battery's capacity bar, naming where the system shows its own figure.
    virtual QString batteryHealthNote() const = 0;
    // The type of the file system mounted on "/" ("ext4", "btrfs"); empty when unknown.
    virtual QString rootFileSystemType() const = 0;
};
