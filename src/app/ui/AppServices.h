#pragma once
// The one service container: picks this machine's platform implementations, creates every
// service once over them, owns them for the life of the process, and wires them together.
#include "app/ui/ViewEnvironment.h"
#include "audio/AudioVolumeService.h"
#include "core/Services.h"

#include <cstdint>
#include <functional>
#include <memory>

class LoginItemService;
class PowerAssertions;
class PowerTool;
class UserDefaults;
class WakeNotifier;
class QWidget;

// The platform implementations the services are built on; tests pass fakes.
struct PlatformServices {
    UserDefaults* defaults = nullptr;
    ApplicationPlatform* application = nullptr;
    PowerTool* powerTool = nullptr;
    PowerAssertions* powerAssertions = nullptr;
    AudioPlatform audio;  // no sound server: no mixer
    // The local server's port; tests choose a free one.
    std::uint16_t serverPort = 8765;
    // Wake-ups from sleep, heard by the battery service; none: no refresh after a wake.
    WakeNotifier* wake = nullptr;
};

// This machine's implementations of the platform interfaces above, each built once: main()
// holds one for the whole run, and the shared container is built on it.
class LinuxPlatform {
public:
    explicit LinuxPlatform(ApplicationPlatform* application);
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;
    const PlatformServices& services() const { return services_; }

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    PlatformServices services_;
};

class AppServices {
    // This machine's sources, built before the services that read them.
    struct Machine;
    std::unique_ptr<Machine> machine_;

public:
    // The process-wide container over this machine's platform, created on first use.
    static AppServices& shared();
    // Installs the platform that shared() builds on; main() calls it before first use.
    static void setSharedPlatform(const PlatformServices& platform);

    explicit AppServices(const PlatformServices& platform);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Each created once, in this order, and constant for the life of the container.
    const Services services;

    bool hasLaunched() const { return hasLaunched_; }
    // Runs once: builds the main window and starts what the settings ask for; `stayAlive` becomes
    // the rule that keeps the process running with no window. Later changes of the three
    // settings are applied as they are announced, window or not.
    void launch(std::function<bool()>& stayAlive);
    void applyMenuBarSetting(bool on);
    void applyLocalServerSetting(bool on);
    void applyNetworkRecordingSetting(bool on);
    ViewEnvironment environment();
    QWidget* makeRootView();
    std::function<bool()> backgroundFeaturesEnabled() const;

    ApplicationPlatform& application() const { return *platform_.application; }

private:
    PlatformServices platform_;
    // The login item the settings page switches: an autostart entry for the installed program.
    std::unique_ptr<LoginItemService> loginItem_;
    bool hasLaunched_ = false;
};
