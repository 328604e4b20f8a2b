#pragma once
// The volume service's platform over a private PulseAudio server: the players are started from
// the test, not from a desktop application, so each stands for itself.
#include "audio/AudioVolumeService.h"
#include "platform/linux/PulseSoundServer.h"

#include <QCoreApplication>

#include <memory>

struct StandalonePlayers : RunningApplications {
    std::optional<RunningApplication> application(qint64) override { return std::nullopt; }
    std::optional<qint64> parentPid(qint64) override { return std::nullopt; }
};

// `address` is the server's (PrivatePulseServer::address()); `journal` is where the mixer notes
// the volumes it changes.
inline AudioPlatform privatePulsePlatform(const QString& address, const QString& journal) {
    return {std::make_shared<PulseSoundServer>(address), std::make_shared<StandalonePlayers>(), nullptr,
            QCoreApplication::applicationPid(), QStringLiteral("org.pellmont.Pellmont"), journal};
}
