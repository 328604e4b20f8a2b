#pragma once
// The shared objects that every view below the root reads: the services, and the sources and
// words of this machine that the pages show.
#include "core/Services.h"

#include <functional>

class ApplicationPlatform;
class HardwareSource;
class LoginItemService;
class PlatformTexts;
class PowerSources;
struct SystemInfo;

struct ViewEnvironment : Services {
    // The login item the settings page registers and unregisters.
    LoginItemService* loginItem = nullptr;
    ApplicationPlatform* application = nullptr;
    // The platform's own words where the pages name the computer, its settings or file system.
    const PlatformTexts* platformTexts = nullptr;
    // The description the root gathered at start, and the sources to read afresh (Refresh,
    // a page's battery subtitle).
    const SystemInfo* systemInfo = nullptr;
    const HardwareSource* hardware = nullptr;
    const PowerSources* powerSources = nullptr;
    // Brings the main window back (the tray's "Open Pellmont"); the root knows the window.
    std::function<void()> showMainWindow;
};
