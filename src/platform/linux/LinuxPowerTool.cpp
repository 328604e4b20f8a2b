#include "platform/linux/LinuxPowerTool.h"

#include "platform/WakeNotifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QThreadPool>

namespace {
constexpr int kSuspendTimeoutMs = 10000;

PowerToolResult fromOutcome(const RtcWakeAlarm::Outcome& outcome) {
    return outcome.ok ? PowerToolResult{0, QString()} : PowerToolResult{1, outcome.reason};
}
}  // namespace

LinuxPowerTool::LinuxPowerTool(QDBusConnection systemBus, const QString& root, WakeNotifier* wake,
                               RtcWakeAlarm::Clock clock, QObject* parent)
    : QObject(parent), system_(std::move(systemBus)), alarm_(std::make_shared<RtcWakeAlarm>(root, std::move(clock))) {
    if (!wake) return;
    std::weak_ptr<RtcWakeAlarm> alarm = alarm_;
    connect(wake, &WakeNotifier::didWake, this, [alarm] {
        // The alarm that woke the machine is spent; the next occurrence is set off the main thread.
        QThreadPool::globalInstance()->start([alarm] {
            if (auto held = alarm.lock()) held->rearm();
        });
    });
    wake->start();
}

PowerToolResult LinuxPowerTool::run(const QStringList& arguments) {
    if (arguments == QStringList{QStringLiteral("sleepnow")}) return suspend();
    if (arguments == QStringList{QStringLiteral("repeat"), QStringLiteral("cancel")}) return fromOutcome(alarm_->cancel());
    if (arguments.size() == 4 && arguments[0] == QLatin1String("repeat") && arguments[1] == QLatin1String("wake")) {
        const auto days = RtcWakeAlarm::parseDays(arguments[2]);
        const QTime time = QTime::fromString(arguments[3], QStringLiteral("HH:mm:ss"));
        if (!days || !time.isValid()) return {1, QStringLiteral("The wake time is not valid")};
        return fromOutcome(alarm_->schedule(*days, time));
    }
    return {1, QStringLiteral("Unknown power command")};
}

PowerToolResult LinuxPowerTool::suspend() {
    if (!system_.isConnected()) return {-1, QStringLiteral("Sleep needs the system bus, which is not available")};
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Suspend"));
    call << false;
    const QDBusMessage reply = system_.call(call, QDBus::Block, kSuspendTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {0, QString()};
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {-1, QStringLiteral("Sleep needs logind, which is not running")};
    return {1, QStringLiteral("The computer could not be put to sleep: %1").arg(reply.errorMessage())};
}
