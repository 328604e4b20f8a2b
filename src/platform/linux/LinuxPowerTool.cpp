/*
 * Runs the power commands and keeps a one-shot wake alarm set. Commands enter through run(): sleep
 * becomes a blocking D-Bus call, while the alarm commands go to the shared alarm object and then
 * post followAlarm() to the main thread, which sets the timer to match. The timer and the wake
 * signal both lead to rearmOffMain(), which re-arms on a pool thread and posts followAlarm()
 * again, so the cycle continues.
 */
#include "platform/linux/LinuxPowerTool.h"

#include "platform/WakeNotifier.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QPointer>
#include <QDBusMessage>
#include <QThreadPool>

#include <algorithm>

namespace {
constexpr int kSuspendTimeoutMs = 10000;

PowerToolResult fromOutcome(const RtcWakeAlarm::Outcome& outcome) {
    return outcome.ok ? PowerToolResult{0, QString()} : PowerToolResult{1, outcome.reason};
}
}  // namespace

LinuxPowerTool::LinuxPowerTool(QDBusConnection systemBus, const QString& root, WakeNotifier* wake,
                               RtcWakeAlarm::Clock clock, QObject* parent)
    : QObject(parent),
      system_(std::move(systemBus)),
      clock_(clock),
      alarm_(std::make_shared<RtcWakeAlarm>(root, clock)) {
    passed_.setSingleShot(true);
    connect(&passed_, &QTimer::timeout, this, &LinuxPowerTool::rearmIfPassed);
    if (!wake) return;
    // The alarm that woke the machine is spent.
    connect(wake, &WakeNotifier::didWake, this, &LinuxPowerTool::rearmOffMain);
    // Started after the connection is made, so a wake reported right away still reaches
    // rearmOffMain().
    wake->start();
}

void LinuxPowerTool::rearmIfPassed() {
    const auto at = alarm_->armedFor();
    // The timer can fire before the alarm is due, since followAlarm() caps its wait at an hour;
    // then only the wait is renewed.
    if (at && clock_() < *at) {
        followAlarm();
        return;
    }
    rearmOffMain();
}

void LinuxPowerTool::rearmOffMain() {
    // The job holds the alarm weakly and locks it just for rearm(), so a job still queued does not
    // keep it alive once the tool is gone.
    std::weak_ptr<RtcWakeAlarm> alarm = alarm_;
    QPointer<LinuxPowerTool> self(this);
    QThreadPool::globalInstance()->start([alarm, self] {
        if (auto held = alarm.lock()) held->rearm();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self) self->followAlarm();
        });
    });
}

void LinuxPowerTool::followAlarm() {
    const auto at = alarm_->armedFor();
    if (!at) {
        passed_.stop();
        return;
    }
    // Looked at again at least hourly, so a changed wall clock is noticed too.
    const qint64 wait = std::clamp<qint64>(clock_().msecsTo(*at) + 5000, 1000, 3600 * 1000);
    // An alarm 10 s away gives 10000 + 5000 = 15000 ms, one 20 s past gives -15000, raised to
    // 1000, and one a day away is cut to 3600000, which fits the int.
    passed_.start(static_cast<int>(wait));
}

PowerToolResult LinuxPowerTool::run(const QStringList& arguments) {
    if (arguments == QStringList{QStringLiteral("sleepnow")}) return suspend();
    PowerToolResult result{1, QStringLiteral("Unknown power command")};
    if (arguments == QStringList{QStringLiteral("repeat"), QStringLiteral("cancel")}) {
        result = fromOutcome(alarm_->cancel());
    } else if (arguments.size() == 4 && arguments[0] == QLatin1String("repeat") &&
               arguments[1] == QLatin1String("wake")) {
        const auto days = RtcWakeAlarm::parseDays(arguments[2]);
        const QTime time = QTime::fromString(arguments[3], QStringLiteral("HH:mm:ss"));
        if (!days || !time.isValid()) return {1, QStringLiteral("The wake time is not valid")};
        result = fromOutcome(alarm_->schedule(*days, time));
    } else {
        return result;
    }
    // Called on a worker thread; the timer lives on the main thread.
    QPointer<LinuxPowerTool> self(this);
    // Posted even when the alarm call failed: the timer follows what armedFor() reports, not the
    // result.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
        if (self) self->followAlarm();
    });
    return result;
}

PowerToolResult LinuxPowerTool::suspend() {
    if (!system_.isConnected())
        return {-1, QStringLiteral("Sleep needs the system bus, which is not available")};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Suspend"));
    call << false;
    const QDBusMessage reply = system_.call(call, QDBus::Block, kSuspendTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {0, QString()};
    // An absent logind gives -1, like the missing bus above; other errors, a timeout among them,
    // give 1 with the bus's message.
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {-1, QStringLiteral("Sleep needs logind, which is not running")};
    return {1,
            QStringLiteral("The computer could not be put to sleep: %1").arg(reply.errorMessage())};
}
