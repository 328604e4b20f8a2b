#pragma once
// A private system bus and session bus for one test, with mocked services on them. The buses
// load no service files, so nothing of the machine's is ever started on them; every process is
// killed when the fixture ends, and dies with the test program if it crashes.
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

class PrivateBuses {
public:
    PrivateBuses() {
        writeConfig(dir_.filePath(QStringLiteral("bus.conf")));
        systemAddress = startBus();
        sessionAddress = startBus();
        env_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemAddress);
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
        // Anything in this process that asks for "the" buses gets these, never the machine's.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemAddress.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.toUtf8());
    }

    ~PrivateBuses() {
        QDBusConnection::disconnectFromBus(QStringLiteral("test-system"));
        QDBusConnection::disconnectFromBus(QStringLiteral("test-session"));
        // Mocks first, the buses last.
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            QProcess* p = it->get();
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(10000);
        }
    }

    // A session-type bus that loads no service files, so nothing can be activated on it. The
    // daemon needs an address here, but each is given one of its own (--address, which takes
    // the place of this one) in a folder of its test's.
    static bool writeConfig(const QString& path) {
        QFile config(path);
        if (!config.open(QIODevice::WriteOnly)) return false;
        config.write(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        return config.error() == QFileDevice::NoError;
    }

    bool isValid() const { return !systemAddress.isEmpty() && !sessionAddress.isEmpty(); }

    QDBusConnection system() const {
        return QDBusConnection::connectToBus(systemAddress, QStringLiteral("test-system"));
    }
    QDBusConnection session() const {
        return QDBusConnection::connectToBus(sessionAddress, QStringLiteral("test-session"));
    }

    // Starts python3-dbusmock with a template (a name or a file) and waits until `busName` is
    // on the bus.
    bool startMock(const QString& templ, const QString& busName, bool onSystemBus) {
        QProcess* p = start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                             onSystemBus ? QStringLiteral("--system") : QStringLiteral("--session"),
                             QStringLiteral("--template"), templ},
                            true);
        if (!p) return false;
        QDBusConnection bus = onSystemBus ? system() : session();
        return TestSupport::waitUntil(
            [&] {
                return p->state() == QProcess::Running &&
                       bus.interface()->isServiceRegistered(busName).value();
            },
            std::chrono::seconds(30));
    }

    // A call on a bus that waits for the answer; for the test's own questions to the mocks.
    static QDBusMessage ask(QDBusConnection bus, const QString& service, const QString& path,
                            const QString& interface, const QString& method,
                            const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 20000);
    }

    using Names = std::multiset<QString>;

    // logind's block locks as "what (who, why, mode)", one entry per lock.
    Names logindLocks() const {
        const QDBusMessage reply =
            ask(system(), QStringLiteral("org.freedesktop.login1"),
                QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
        Names names;
        if (reply.type() != QDBusMessage::ReplyMessage) return {QStringLiteral("<no answer>")};
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            names.insert(what + QStringLiteral(" (") + who + QStringLiteral(", ") + why +
                         QStringLiteral(", ") + mode + QStringLiteral(")"));
        }
        list.endArray();
        return names;
    }

    // The screensaver mock's cookies as "who, why".
    Names screenSaverLocks() const {
        const QString name = QStringLiteral("org.freedesktop.ScreenSaver");
        const QDBusMessage reply =
            ask(session(), name, QStringLiteral("/org/freedesktop/ScreenSaver"), name,
                QStringLiteral("ListInhibitors"));
        Names names;
        if (reply.type() != QDBusMessage::ReplyMessage) return {QStringLiteral("<no answer>")};
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            uint cookie = 0;
            QString who, why;
            list.beginStructure();
            list >> cookie >> who >> why;
            list.endStructure();
            names.insert(who + QStringLiteral(", ") + why);
        }
        list.endArray();
        return names;
    }

    // The arguments of each call of `method` the logind mock has seen, or nothing when it does
    // not answer.
    std::optional<std::vector<QVariantList>> logindCalls(const QString& method) const {
        const QDBusMessage calls = ask(system(), QStringLiteral("org.freedesktop.login1"),
                                       QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("GetMethodCalls"), {method});
        if (calls.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        const QDBusArgument list = calls.arguments().value(0).value<QDBusArgument>();
        std::vector<QVariantList> seen;
        list.beginArray();
        while (!list.atEnd()) {
            qulonglong stamp = 0;
            QVariantList args;
            list.beginStructure();
            list >> stamp >> args;
            list.endStructure();
            seen.push_back(args);
        }
        list.endArray();
        return seen;
    }

    QString systemAddress;
    QString sessionAddress;

private:
    QString startBus() {
        QProcess* p =
            start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + dir_.filePath(QStringLiteral("bus.conf")),
                   // The socket goes with the folder; one in /tmp would outlive the test.
                   QStringLiteral("--address=unix:dir=") + dir_.path(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        if (!p ||
            !TestSupport::waitUntil([&] { return p->canReadLine(); }, std::chrono::seconds(30)))
            return {};
        return QString::fromUtf8(p->readLine()).trimmed();
    }

    QProcess* start(const QString& program, const QStringList& args, bool logOutput = false) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        if (logOutput)
            p->setStandardOutputFile(dir_.filePath(QStringLiteral("mocks.log")), QIODevice::Append);
        p->setStandardErrorFile(dir_.filePath(QStringLiteral("buses.log")), QIODevice::Append);
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(program, args);
        if (!p->waitForStarted(20000)) return nullptr;
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> processes_;
};
