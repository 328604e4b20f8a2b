#pragma once
// The volume service's platform over a private PulseAudio server: the players are started from
// the test, not from a desktop application, so each stands for itself.
#include "audio/AudioVolumeService.h"
#include "platform/linux/PulseSoundServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/prctl.h>
#include <csignal>
#include <memory>

struct StandalonePlayers : RunningApplications {
    std::optional<RunningApplication> application(qint64) override { return std::nullopt; }
    std::optional<qint64> parentPid(qint64) override { return std::nullopt; }
};

// `address` is the server's (PrivatePulseServer::address()); `journal` is where the mixer notes
// the volumes it changes.
inline AudioPlatform privatePulsePlatform(const QString& address, const QString& journal) {
    return {std::make_shared<PulseSoundServer>(address),
            std::make_shared<StandalonePlayers>(),
            nullptr,
            QCoreApplication::applicationPid(),
            QStringLiteral("org.pellmont.Pellmont"),
            journal};
}

// Starts one disabled test of this program in a process of its own, on the server at `address`,
// so that the test can kill it mid-run; it dies with the test process too.
inline void startTestInChild(QProcess& child, const QString& test, const QString& address,
                             const QString& journal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLMONT_TEST_PULSE"), address);
    env.insert(QStringLiteral("PELLMONT_TEST_JOURNAL"), journal);
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
}

// Waits until the child has printed `word` (gathered across reads: it may arrive in pieces) or
// has ended; `said` is all it printed. True when it said it and still runs.
inline bool waitUntilChildSays(QProcess& child, const QByteArray& word, QByteArray& said) {
    TestSupport::waitUntil(
        [&] {
            child.waitForReadyRead(10);
            said += child.readAllStandardOutput();
            return said.contains(word) || child.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    return said.contains(word) && child.state() == QProcess::Running;
}

// In the child: the test was started by startTestInChild, and the platform it is to run on.
inline bool isTestInChild() { return qEnvironmentVariableIsSet("PELLMONT_TEST_PULSE"); }
inline AudioPlatform privatePulsePlatformInChild() {
    return privatePulsePlatform(qEnvironmentVariable("PELLMONT_TEST_PULSE"),
                                qEnvironmentVariable("PELLMONT_TEST_JOURNAL"));
}
