// The audio service on a private PulseAudio server with one playing stream, over the Linux
// platform the program uses:
//   FirstRows    time from startMonitoring to the stream's row (the program must list it
//                within the 1.5 s refresh interval)
//   StoppedIdle  CPU time the process spends in 2 s of event loop after stopMonitoring, with
//                the stream still playing (expected: none from the service)
#include "audio/AudioVolumeService.h"
#include "core/UserDefaults.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/PulseSoundServer.h"
#include "../tests/audio/PrivatePulseServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

// Measures how soon a started audio service lists a playing stream and what a stopped one still
// costs. main starts the private server, sets a stream playing and stores the server here before
// the benchmarks run, because platform() dereferences this pointer. The benchmarks build their
// services from platform(), keep settings and journal in a temporary directory, and pump the Qt
// event loop themselves while they wait for rows.
PrivatePulseServer* pulse = nullptr;

// Adds the user and system time of the whole process, its threads included. Seconds and
// microseconds are summed apart, so 1 s 600000 us and 0 s 700000 us give 1 + 1.3 = 2.3 s without a
// carry.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

AudioPlatform platform(const QString& journal) {
    return {std::make_shared<PulseSoundServer>(pulse->address()),
            std::make_shared<LinuxRunningApplications>(
                QStringLiteral("/"), LinuxRunningApplications::defaultApplicationDirs(),
                QStringLiteral("C")),
            nullptr,
            QCoreApplication::applicationPid(),
            QStringLiteral("org.pellmont.Pellmont"),
            journal};
}

void FirstRows(benchmark::State& state) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/bench.conf"));
    for (auto _ : state) {
        // A new service for each iteration makes every measured start a first one.
        AudioVolumeService service(defaults,
                                   platform(dir.path() + QStringLiteral("/journal.json")));
        QElapsedTimer t;
        t.start();
        service.startMonitoring();
        while (service.sessions().isEmpty() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The clock starts after construction, so only startMonitoring and the wait for the row
        // count. The library wants seconds: 250000000 ns is passed as 0.25.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // SkipWithError does not leave the loop body, so stopMonitoring below still runs.
        if (service.sessions().isEmpty()) state.SkipWithError("no row within 10 s");
        service.stopMonitoring();
    }
}
BENCHMARK(FirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void StoppedIdle(benchmark::State& state) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/bench.conf"));
    AudioVolumeService service(defaults, platform(dir.path() + QStringLiteral("/journal.json")));
    service.startMonitoring();
    while (service.sessions().isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // The service is stopped but stays alive, so a timer or thread it left running would show in
    // the CPU time below.
    service.stopMonitoring();
    for (auto _ : state) {
        const double before = cpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
        // This counter is the result, since the benchmark's own wall time is just the 2 s wait. A
        // rise from 0.150 s to 0.153 s reads as 3 ms.
        state.counters["cpu_ms"] = (cpuSeconds() - before) * 1000;
    }
}
BENCHMARK(StoppedIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (PrivatePulseServer::binary().isEmpty()) {
        fprintf(stderr, "audio_service: pulseaudio is not installed (scripts/setup installs it)\n");
        return 1;
    }
    PrivatePulseServer server;
    QString error;
    if (!server.start(error)) {
        fprintf(stderr, "audio_service: private server did not start: %s\n", qPrintable(error));
        return 1;
    }
    server.play(QStringLiteral("Bench"));
    QElapsedTimer waited;
    waited.start();
    while (server.streams().empty() && waited.elapsed() < 20000) QCoreApplication::processEvents();
    pulse = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
