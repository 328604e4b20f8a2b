/*
 * Checks wake times against a writable copy of a fixture tree, reading back what was written to
 * its wakealarm file as seconds since the epoch. LinuxPowerTool takes commands as argument lists,
 * gets the time from a lambda over a shared QDateTime and listens to FakeWake, so a test moves the
 * clock first and then triggers a rearm through rearmIfPassed or wake. The remaining tests use
 * RtcWakeAlarm directly for the date arithmetic, a tree without a clock and a file that can't be
 * written.
 */
#include "platform/WakeNotifier.h"
#include "platform/linux/LinuxPowerTool.h"
#include "platform/linux/RtcWakeAlarm.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// start reports success without listening to anything, so didWake comes only when a test calls
// wake.
class FakeWake : public WakeNotifier {
public:
    bool start() override { return true; }
    void stop() override {}
    void wake() { Q_EMIT didWake(); }
};

// A copy of the fixture tree that the test may write, readable by every user.
struct RtcTree {
    QTemporaryDir dir{QDir::homePath() + QStringLiteral("/rtc-XXXXXX")};
    RtcTree() {
        const QString from = TestSupport::fixture(QStringLiteral("rtc"));
        QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Cutting off the prefix keeps the leading slash: with from as /f/rtc,
            // /f/rtc/sys/class becomes /sys/class below dir.
            const QString to = dir.path() + path.mid(from.size());
            if (it.fileInfo().isDir())
                QDir().mkpath(to);
            else
                QFile::copy(path, to);
        }
        // Climbs from wakealarm through its parents up to dir itself and stops at the first path
        // outside it. QTemporaryDir creates its folder for the owner alone, so without the last
        // step another user could not reach the file. Each hex digit holds the rights of owner,
        // user, group and others: 0x7755 gives rwxr-xr-x and 0x6644 gives rw-r--r--.
        for (QString p = alarm(); p.startsWith(dir.path()); p = QFileInfo(p).path())
            QFile::setPermissions(p, QFileInfo(p).isDir() ? QFileDevice::Permissions(0x7755)
                                                          : QFileDevice::Permissions(0x6644));
    }
    QString root() const { return dir.path(); }
    QString alarm() const { return dir.path() + QStringLiteral("/sys/class/rtc/rtc0/wakealarm"); }
    // Trimmed, so a trailing newline makes no difference. A missing file and an empty one both
    // read as empty.
    QByteArray written() const {
        QFile f(alarm());
        f.open(QIODevice::ReadOnly);
        return f.readAll().trimmed();
    }
};

QByteArray epoch(const QDateTime& at) { return QByteArray::number(at.toSecsSinceEpoch()); }

TEST(RtcWakeAlarm, NextOccurrence) {
    // 16 December 2026 is a Wednesday.
    const QDateTime wednesday8(QDate(2026, 12, 16), QTime(8, 0));
    // The next time is strictly later than now: at 8:00, an alarm for 9:00 is today's but one for
    // 8:00 is tomorrow's. Days outside the set are skipped, so from Friday the 18th at 8:00, MTWRF
    // at 7:00 lands on Monday the 21st. With W alone and the time already past, the result is a
    // full week on, the 23rd.
    const struct {
        QDateTime now;
        const char* days;
        QTime time;
        QDateTime next;
    } cases[] = {
        {wednesday8, "MTWRFSU", QTime(7, 30), QDateTime(QDate(2026, 12, 17), QTime(7, 30))},
        {wednesday8, "MTWRFSU", QTime(9, 0), QDateTime(QDate(2026, 12, 16), QTime(9, 0))},
        {wednesday8, "MTWRFSU", QTime(8, 0), QDateTime(QDate(2026, 12, 17), QTime(8, 0))},
        {QDateTime(QDate(2026, 12, 18), QTime(8, 0)), "MTWRF", QTime(7, 0),
         QDateTime(QDate(2026, 12, 21), QTime(7, 0))},
        {wednesday8, "W", QTime(7, 0), QDateTime(QDate(2026, 12, 23), QTime(7, 0))},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 50)), "MTWRFSU", QTime(0, 0),
         QDateTime(QDate(2027, 1, 1), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        const auto days = RtcWakeAlarm::parseDays(QLatin1String(c.days));
        ASSERT_TRUE(days);
        EXPECT_EQ(RtcWakeAlarm::nextOccurrence(c.now, *days, c.time), c.next)
            << c.days << " " << c.now.toString().toStdString();
    }
    EXPECT_EQ(RtcWakeAlarm::parseDays(QStringLiteral("MTWRFSU")), RtcWakeAlarm::everyDay);
    EXPECT_EQ(RtcWakeAlarm::parseDays(QString()), std::nullopt);
    // One unknown letter rejects the whole string; the valid M and T before it are not kept.
    EXPECT_EQ(RtcWakeAlarm::parseDays(QStringLiteral("MTX")), std::nullopt);
}

TEST(RtcWakeAlarm, SetsTheNextWakeRearmsAfterWakingAndClearsOnCancel) {
    RtcTree tree;
    auto now = std::make_shared<QDateTime>(QDate(2026, 12, 16), QTime(6, 0));
    FakeWake wake;
    // A connection name that was never opened gives a disconnected QDBusConnection, so the tool
    // has no bus to talk to. The lambda shares ownership of now, so assigning *now later changes
    // the time the tool sees.
    LinuxPowerTool tool(QDBusConnection(QStringLiteral("none")), tree.root(), &wake,
                        [now] { return *now; });

    EXPECT_EQ(tool.run({"repeat", "wake", "MTWRFSU", "07:30:00"}).exitStatus, 0);
    EXPECT_EQ(tree.written(), epoch(QDateTime(QDate(2026, 12, 16), QTime(7, 30))));

    // Before its time nothing is written again.
    QFile::remove(tree.alarm());
    // The temporary QFile leaves an empty file behind, so written() staying empty shows that
    // nothing was written since.
    QFile(tree.alarm()).open(QIODevice::WriteOnly);
    tool.rearmIfPassed();
    // A rearm may finish after the call has returned, which is why the later steps poll for it.
    // Absence can only be judged after some time has passed.
    TestSupport::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(tree.written(), QByteArray());

    // The time passed while the machine was awake: the next one is tomorrow's.
    *now = QDateTime(QDate(2026, 12, 16), QTime(7, 31));
    tool.rearmIfPassed();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return tree.written() == epoch(QDateTime(QDate(2026, 12, 17), QTime(7, 30))); }));

    // Woken by that one: the day after's.
    *now = QDateTime(QDate(2026, 12, 17), QTime(7, 31));
    wake.wake();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return tree.written() == epoch(QDateTime(QDate(2026, 12, 18), QTime(7, 30))); }));

    EXPECT_EQ(tool.run({"repeat", "cancel"}).exitStatus, 0);
    // Writing 0 to wakealarm clears the alarm on Linux.
    EXPECT_EQ(tree.written(), QByteArray("0"));
    *now = QDateTime(QDate(2026, 12, 18), QTime(9, 0));
    // The clock now stands past the last alarm, the state that caused a rearm before. Cancel must
    // therefore have dropped the repeat as well as cleared the file.
    wake.wake();
    TestSupport::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(tree.written(), QByteArray("0"));

    // A bad hour, bad days and an unknown command. The file still holding 0 afterwards shows that
    // a refused command writes nothing.
    for (const QStringList& bad :
         {QStringList{"repeat", "wake", "MTWRFSU", "25:00:00"},
          QStringList{"repeat", "wake", "XYZ", "07:30:00"}, QStringList{"shutdown"}}) {
        const PowerToolResult result = tool.run(bad);
        EXPECT_EQ(result.exitStatus, 1) << bad.join(' ').toStdString();
        EXPECT_FALSE(result.message.isEmpty());
    }
    EXPECT_EQ(tree.written(), QByteArray("0"));
}

TEST(RtcWakeAlarm, NoClockIsSaidSo) {
    QTemporaryDir empty(QDir::homePath() + QStringLiteral("/no-rtc-XXXXXX"));
    RtcWakeAlarm alarm(empty.path());
    const auto outcome = alarm.schedule(RtcWakeAlarm::everyDay, QTime(7, 30));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, QStringLiteral("This computer has no wake-capable clock"));
    EXPECT_TRUE(alarm.cancel().ok);  // nothing there to clear
}

TEST(RtcWakeAlarm, WithoutWriteAccessFailsAndChangesNothing) {
    RtcTree tree;
    {
        // A known earlier value, so that even an attempt which only truncated the file would show
        // at the end.
        QFile f(tree.alarm());
        f.open(QIODevice::WriteOnly);
        f.write("1234\n");
    }
    // Root writes any file, so as root the attempt runs in a child that has given its rights up.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const bool asRoot = ::geteuid() == 0;
    // The user running the test owns the file, so its write bit is taken away. As root, the 0x6644
    // set by RtcTree is enough, since others may only read.
    if (!asRoot)
        QFile::setPermissions(tree.alarm(), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    // Without root there is no fork: child is 0 and the test process itself runs the block below,
    // then goes on to read its own pipe. The short text fits into the pipe's buffer, so writing
    // before anyone reads does not block.
    const pid_t child = asRoot ? ::fork() : 0;
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups and gid must go before the uid, because after setuid the process no longer has
        // the right to change them. If one step fails, exit code 3 makes the parent's status check
        // fail.
        if (asRoot &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        RtcWakeAlarm alarm(tree.root());
        const auto outcome = alarm.schedule(RtcWakeAlarm::everyDay, QTime(7, 30));
        const QByteArray text = (outcome.ok ? QByteArray("ok") : outcome.reason.toUtf8());
        (void)::write(pipeFds[1], text.constData(), static_cast<size_t>(text.size()));
        // _exit skips destructors; a normal return would let the child's copy of tree delete the
        // folder that the parent still reads.
        if (asRoot) ::_exit(0);
    }
    ::close(pipeFds[1]);
    if (asRoot) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    char buffer[256] = {};
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    EXPECT_EQ(QString::fromUtf8(buffer, n > 0 ? n : 0),
              QStringLiteral("Setting a wake time needs administrator rights on Linux"));
    EXPECT_EQ(tree.written(), QByteArray("1234"));
}

}  // namespace
