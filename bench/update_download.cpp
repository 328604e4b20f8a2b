// The updater's download of an archive the service refuses, from a local HTTPS server, with the
// process's resident memory read from /proc/self/status:
//   streamed:0  the server declares 2 GiB in Content-Length
//   streamed:1  the server sends 2 GiB with no length, until the size limit refuses it
//   busy:1      the main thread is also busy 15 ms in every 20, as when the program draws
// Counters: idle_MB before the attempt, peak_MB during it (the high-water mark is reset first),
// after_MB once the refusal has been handled, all resident set sizes.
#include "settings/UpdateService.h"
#include "../tests/settings/UpdateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

UpdateFixture::HttpsServer* server = nullptr;

double statusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

bool settled(const UpdateService& s) {
    return !std::holds_alternative<UpdateService::Checking>(s.state()) &&
           !std::holds_alternative<UpdateService::Downloading>(s.state()) &&
           !std::holds_alternative<UpdateService::Installing>(s.state());
}

void RefusedArchive(benchmark::State& state) {
    const bool streamed = state.range(0) == 1;
    const qint64 size = qint64(2) << 30;
    const QString zip = server->root() + QStringLiteral("/pellmont/Pellmont-6.zip");
    QFile::remove(zip);
    QFile::remove(zip + QStringLiteral(".stream"));
    if (streamed) {
        UpdateFixture::writeFile(zip, "");
        UpdateFixture::writeFile(zip + QStringLiteral(".stream"), QByteArray::number(size));
    } else {
        QDir().mkpath(QFileInfo(zip).absolutePath());
        QFile file(zip);  // sparse: nothing is written to the disk
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return state.SkipWithError("no sparse file");
    }
    UpdateFixture::writeFile(server->root() + QStringLiteral("/pellmont/appcast.xml"),
                             "<rss><item><build>6</build><url>" +
                                 server->url(QStringLiteral("/pellmont/Pellmont-6.zip")).toUtf8() +
                                 "</url></item></rss>");
    QTemporaryDir dir;
    const QString installed = dir.path() + QStringLiteral("/Pellmont");
    UpdateFixture::writeFile(
        InstallTree::programPath(installed), "#!/bin/sh\n",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    UpdateFixture::writeFile(InstallTree::buildFile(installed), "5\n");

    for (auto _ : state) {
        UpdateEnvironment env;
        env.host = server->host();
        env.tls = server->tls();
        env.currentBuild = 5;
        env.publicKey = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        env.install = InstallTree::locate(InstallTree::programPath(installed));
        env.workFolder = dir.path() + QStringLiteral("/updates");
        UpdateService service(env);
        service.checkForUpdates(true);
        TestSupport::waitUntil([&] { return settled(service); }, std::chrono::seconds(60));
        if (!service.availableUpdate()) return state.SkipWithError("no offer");
        TestSupport::spin(std::chrono::milliseconds(500));
        const double idle = statusMB("VmRSS:");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            return state.SkipWithError("no clear_refs");
        reset.close();
        // The program's main thread also samples and draws: here it is busy 15 ms in every 20.
        QTimer busy;
        if (state.range(1) == 1) {
            QObject::connect(&busy, &QTimer::timeout, [] {
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 15) {}
            });
            busy.start(20);
        }
        service.installUpdate();
        TestSupport::waitUntil([&] { return settled(service); }, std::chrono::seconds(120));
        busy.stop();
        const double peak = statusMB("VmHWM:");
        TestSupport::spin(std::chrono::milliseconds(1000));
        const double after = statusMB("VmRSS:");
        const auto* failed = std::get_if<UpdateService::Failed>(&service.state());
        if (!failed || failed->message != UpdateError::tooLarge())
            return state.SkipWithError("not refused as too large");
        state.counters["idle_MB"] = idle;
        state.counters["peak_MB"] = peak;
        state.counters["after_MB"] = after;
    }
}
BENCHMARK(RefusedArchive)
    ->ArgNames({"streamed", "busy"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    UpdateFixture::HttpsServer https;
    if (!https.start()) {
        std::fprintf(stderr,
                     "update_download: the local HTTPS server did not start (openssl, python3)\n");
        return 1;
    }
    server = &https;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
