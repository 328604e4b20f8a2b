#pragma once
// A service container over fakes: settings in a temporary file, a recording application
// platform, fake power tool and assertions, and a free port for the local server (tests run
// in parallel with other suites, so never the program's own).
#include "app/ui/AppServices.h"
#include "app/ui/MainWindowController.h"
#include "core/UserDefaults.h"
#include "support/FakePower.h"
#include "support/FakeApplicationPlatform.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>

#include <functional>
#include <memory>

struct AppHarness {
    // `prepare` may store settings before the container reads them.
    explicit AppHarness(const std::function<void(UserDefaults&)>& prepare = {},
                        ApplicationPlatform* application = nullptr)
        : defaults(QDir::homePath() + QStringLiteral("/harness.conf")) {
        if (prepare) prepare(defaults);
        PlatformServices platform{&defaults, application ? application : &app, &powerTool,
                                  &powerAssertions};
        platform.serverPort = serverPort;
        container = std::make_unique<AppServices>(platform);
    }
    // A launch installs the shared window controller, which reads this harness's settings and
    // views over its services: it goes with them, so the next case starts without a window.
    ~AppHarness() { MainWindowController::setShared(nullptr); }

    static std::uint16_t freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    std::uint16_t serverPort = freePort();
    UserDefaults defaults;
    FakeApplicationPlatform app;
    FakePowerTool powerTool;
    FakePowerAssertions powerAssertions;
    std::unique_ptr<AppServices> container;
};
