/*
 * Runs a PulseAudio daemon inside a temporary folder and drives it with the command-line tools
 * paplay and pactl. start() launches the daemon and polls it through pactl() until it answers;
 * after that play() adds players and streams() reads back what the server reports for them. The
 * daemon and the tools get the same environment from prepare(), which is what ties them to this
 * one socket. Call start() before play() or streams(), since both need a server that answers.
 */
#pragma once
// A PulseAudio server of the test's own: its own HOME, runtime folder and socket, a null sink,
// and no D-Bus. It, and every player started through it, is killed when the object goes, and
// also when the test process dies (parent-death signal). The benchmarks use it too.
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PrivatePulseServer {
public:
    // Empty when PulseAudio is not installed, so a caller can test this before trying start().
    static QString binary() { return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")); }

    PrivatePulseServer() : dir_(QDir::tempPath() + QStringLiteral("/pellmont-pulse-XXXXXX")) {}
    // Players go first, then the daemon. The folder is removed after both, because dir_ is
    // declared first and members are destroyed in reverse order.
    ~PrivatePulseServer() {
        for (auto& p : players_) stop(*p);
        stop(daemon_);
    }

    QString socket() const { return dir_.path() + QStringLiteral("/run/native"); }
    QString address() const { return QStringLiteral("unix:") + socket(); }

    // Starts the server and waits until it answers; false (with the reason in `error`) otherwise.
    bool start(QString& error) {
        // The comma expression stores the reason and then yields false as the return value.
        if (!dir_.isValid()) return error = QStringLiteral("no temporary folder"), false;
        QDir().mkpath(dir_.path() + QStringLiteral("/home"));
        QDir().mkpath(dir_.path() + QStringLiteral("/run"));
        // A runtime folder is meant to be accessible to its owner alone, while mkpath leaves the
        // mode to the umask.
        QFile::setPermissions(dir_.path() + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        prepare(daemon_);
        // With stderr merged in, readAll() below can hand the daemon's own messages back in
        // `error`.
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        // -n skips the default startup script, so the modules loaded at startup are those named
        // with -L. The idle time of -1 keeps the daemon alive while no client is connected.
        daemon_.start(binary(), {QStringLiteral("--daemonize=no"),
                                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                                 QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                                 QStringLiteral("module-null-sink"), QStringLiteral("-L"),
                                 QStringLiteral("module-native-protocol-unix socket=") + socket(),
                                 QStringLiteral("-L"), QStringLiteral("module-stream-restore")});
        if (!daemon_.waitForStarted(10000)) return error = daemon_.errorString(), false;
        QElapsedTimer waited;
        waited.start();
        bool up = false;
        // A started process may not be listening yet, so readiness means that `pactl info`
        // succeeds. The state is tested first, which avoids running pactl against a dead daemon,
        // and processEvents lets daemon_ notice an exit.
        while (!(up = daemon_.state() == QProcess::Running &&
                      pactl({QStringLiteral("info")}).has_value()) &&
               waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!up) error = QString::fromLocal8Bit(daemon_.readAll());
        return up;
    }

    // Kills the server and its players; start() brings it back on the same socket.
    void kill() {
        // Stopped players stay in the list; stop() returns at once for them on a later call.
        for (auto& p : players_) stop(*p);
        stop(daemon_);
    }

    // Plays a tone of a minute under the given client name; returns the player's process id.
    qint64 play(const QString& clientName) {
        // The tone is written once per folder and shared by later players.
        const QString tone = dir_.path() + QStringLiteral("/tone.wav");
        if (!QFile::exists(tone)) writeTone(tone);
        // QProcess can be neither copied nor moved, so the vector holds pointers and may grow
        // while players run.
        players_.push_back(std::make_unique<QProcess>());
        QProcess& p = *players_.back();
        prepare(p);
        p.start(QStandardPaths::findExecutable(QStringLiteral("paplay")),
                {QStringLiteral("--client-name=") + clientName, tone});
        // Zero means that the player did not start. A process id does not yet mean that the stream
        // is on the server, so a caller may have to poll streams().
        return p.waitForStarted(10000) ? p.processId() : 0;
    }

    // pactl against this server only; nothing when it fails.
    std::optional<QByteArray> pactl(const QStringList& args) const {
        QProcess p;
        prepare(p);
        p.start(QStandardPaths::findExecutable(QStringLiteral("pactl")), args);
        // waitForFinished also returns false when pactl could not be started, so a missing tool
        // ends in nullopt like a timeout or a nonzero exit code.
        if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(5000);
            return std::nullopt;
        }
        return p.readAllStandardOutput();
    }

    struct Stream {
        QString client;
        double linear = 0;  // the first channel's volume as a linear gain
        bool muted = false;
    };
    // The server's playback streams by client name, read with pactl.
    std::map<QString, Stream> streams() const {
        // An empty map can mean that nothing plays or that pactl failed. Streams with the same
        // client name share one entry, and the last one listed wins.
        std::map<QString, Stream> out;
        const auto json = pactl({QStringLiteral("-f"), QStringLiteral("json"),
                                 QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!json) return out;
        for (const QJsonValue& v : QJsonDocument::fromJson(*json).array()) {
            const QJsonObject o = v.toObject();
            Stream s;
            s.client = o.value("properties").toObject().value("application.name").toString();
            s.muted = o.value("mute").toBool();
            const QJsonObject volume = o.value("volume").toObject();
            if (!volume.isEmpty()) {
                // QJsonObject keeps its keys sorted, so "first" is by channel name: front-left
                // comes before front-right.
                const QJsonObject first = volume.begin()->toObject();
                const double raw = first.value("value").toDouble();
                // 65536 is full volume. A raw value of 32768 gives 0.5 here and 0.5 * 0.5 * 0.5 =
                // 0.125 as linear gain.
                const double cubic = raw / 65536.0;
                s.linear = cubic * cubic * cubic;  // the server's software volume is cubic
            }
            out[s.client] = s;
        }
        return out;
    }

private:
    void prepare(QProcess& p) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   dir_.path() + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        // Runs in the child between fork and exec, and the setting survives the exec. Linux ties
        // the signal to the thread that forked, so start processes from a thread that outlives
        // them.
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.kill();
        p.waitForFinished(10000);
    }
    static void writeTone(const QString& path) {
        // 8000 samples a second * 60 seconds * 2 bytes = 960000 bytes of mono 16-bit sound.
        const quint32 rate = 8000, seconds = 60, bytes = rate * seconds * 2;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QDataStream out(&f);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 36 remaining header bytes + 960000 =
        // 960036.
        out << quint32(36 + bytes);
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(1) << rate << rate * 2 << quint16(2)
            << quint16(16);
        out.writeRawData("data", 4);
        out << bytes;
        // A square wave: 20 samples high and 20 low make a period of 40, which is 200 Hz at 8000
        // samples a second.
        for (quint32 i = 0; i < rate * seconds; ++i) out << qint16((i % 40) < 20 ? 3000 : -3000);
    }

    // Keep this first among the members, so that the folder outlives the processes using it.
    QTemporaryDir dir_;
    QProcess daemon_;
    std::vector<std::unique_ptr<QProcess>> players_;
};
