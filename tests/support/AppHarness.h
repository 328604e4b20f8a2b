#pragma once
// A service container over fakes: settings in a temporary file, a recording application
// platform and fake power tool and assertions.
#include "app/ui/AppServices.h"
#include "platform/UserDefaults.h"
#include "support/FakePower.h"
#include "support/FakeApplicationPlatform.h"

#include <QDir>

#include <functional>
#include <memory>

struct AppHarness {
    // `prepare` may store settings before the container reads them.
    explicit AppHarness(const std::function<void(UserDefaults&)>& prepare = {},
                        ApplicationPlatform* application = nullptr)
        : defaults(QDir::homePath() + QStringLiteral("/harness.conf")) {
        if (prepare) prepare(defaults);
        services = std::make_unique<AppServices>(
            PlatformServices{&defaults, application ? application : &app, &powerTool, &powerAssertions});
    }

    UserDefaults defaults;
    FakeApplicationPlatform app;
    FakePowerTool powerTool;
    FakePowerAssertions powerAssertions;
    std::unique_ptr<AppServices> services;
};
