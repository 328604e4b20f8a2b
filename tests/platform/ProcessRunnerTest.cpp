/*
 * Runs real child processes through ProcessRunner::run and checks the ProcessResult that comes
 * back. Most tests go through shell(), which hands a script to /bin/sh, so one line of script can
 * set up an exit code, a signal, a full pipe or a lingering grandchild. The tests about finding
 * and starting a program call run directly with its name. An exitStatus of -1 means there is no
 * exit code, whether the child was killed, timed out or never started; started and timedOut tell
 * these apart.
 */
#include "platform/ProcessRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace {

const QString sh = QStringLiteral("/bin/sh");

ProcessResult shell(const QString& script, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                    const QStringList& environment = {}) {
    return ProcessRunner::run(sh, {QStringLiteral("-c"), script}, timeout, environment);
}

// Signal 0 delivers nothing and only asks whether the pid can be signalled. EPERM still means that
// the process exists, so ESRCH alone counts as gone. A zombie keeps its pid and would count as
// existing.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

TEST(ProcessRunner, CollectsStandardOutputAndTheExitCode) {
    struct Case {
        const char* script;
        QByteArray output;
        int exitStatus;
    };
    // 255 is the highest code a child can exit with and the same byte as -1, so its row keeps a
    // real exit apart from the -1 of a killed child.
    const Case cases[] = {
        {"printf 'one\\ntwo\\n'", "one\ntwo\n", 0},
        // Standard error is dropped, and a failing run still hands over what it printed.
        {"echo out; echo err >&2; exit 3", "out\n", 3},
        {"exit 255", "", 255},
        // Killed by a signal: no exit code.
        {"echo before; kill -9 $$", "before\n", -1},
        // Standard input reads as empty.
        {"cat; echo end", "end\n", 0},
    };
    for (const Case& c : cases) {
        const ProcessResult r = shell(QString::fromUtf8(c.script));
        EXPECT_TRUE(r.started) << c.script;
        EXPECT_FALSE(r.timedOut) << c.script;
        EXPECT_EQ(r.output, c.output) << c.script;
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.script;
    }
}

TEST(ProcessRunner, OutputLargerThanThePipeBufferArrivesWhole) {
    // 4 MiB, far beyond a pipe's 64 KiB: the child blocks on a full pipe unless it is read
    // while it runs.
    const ProcessResult r = shell(QStringLiteral("head -c 4194304 /dev/zero | tr '\\0' x"));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output.size(), 4194304);
    // The size alone would accept damaged bytes. As many x as there are bytes means that each zero
    // byte came through tr and the pipe intact.
    EXPECT_EQ(r.output.count('x'), 4194304);
}

TEST(ProcessRunner, ATimeoutKillsTheChild) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The shell writes its own pid, then exec turns it into sleep under that same pid, so the file
    // names the very process that has to be killed. The pid travels through a file because a
    // timed-out run returns no output.
    const ProcessResult r =
        shell(QStringLiteral("echo partial; echo $$ > '%1'; exec sleep 60").arg(pidFile),
              std::chrono::milliseconds(500));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitStatus, -1);
    EXPECT_TRUE(r.output.isEmpty());  // a cut-short run hands over nothing
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = file.readAll().trimmed().toInt();
    // toInt gives 0 for text that is not a number, and kill with pid 0 addresses the caller's own
    // process group, so this must hold before the pid is used.
    ASSERT_GT(child, 0);
    // Killed and reaped: not even a zombie is left.
    EXPECT_FALSE(processExists(child));
}

TEST(ProcessRunner, TheRunEndsWithTheChildEvenIfItsOwnChildHoldsThePipe) {
    // The background sleep inherits the shell's standard output and keeps the pipe open for 60
    // seconds after the shell has gone. A run that waited for end of file would hit the 30 second
    // limit and report timedOut.
    const ProcessResult r = shell(QStringLiteral("sleep 60 & echo $!"), std::chrono::seconds(30));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    const pid_t left = r.output.trimmed().toInt();
    // This has to stop the test on 0: the kill below would otherwise send SIGKILL to the test's
    // own process group.
    ASSERT_GT(left, 0) << r.output.constData();
    ::kill(left, SIGKILL);
}

TEST(ProcessRunner, AProgramThatCannotStartSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("not-executable"));
    {
        // The file is created without an execute bit, so starting it is refused even though its
        // first line names a valid interpreter. The inner block closes it, which writes the
        // buffered text out.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho hi\n");
    }
    struct Case {
        QString program;
        const char* reason;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing")), "No such file or directory"},
        {plain, "Permission denied"},
        {QStringLiteral("pellmont-no-such-tool-on-path"), "No such file or directory"},
        {dir.path(), "Permission denied"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = ProcessRunner::run(c.program, {});
        EXPECT_FALSE(r.started) << c.program.toStdString();
        EXPECT_FALSE(r.timedOut) << c.program.toStdString();
        EXPECT_EQ(r.exitStatus, -1) << c.program.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason)))
            << c.program.toStdString() << ": " << r.error.toStdString();
    }
}

TEST(ProcessRunner, FindsABareNameOnThePath) {
    const ProcessResult r = ProcessRunner::run(QStringLiteral("printf"), {QStringLiteral("ok")});
    ASSERT_TRUE(r.started) << r.error.toStdString();
    EXPECT_EQ(r.output, "ok");
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(ProcessRunner, ExtraEnvironmentIsAddedToTheInheritedOne) {
    qputenv("PELLMONT_RUNNER_INHERITED", "from parent");
    qputenv("PELLMONT_RUNNER_REPLACED", "old");
    const QString script = QStringLiteral(
        "printf '%s|%s|%s' \"$PELLMONT_RUNNER_INHERITED\" \"$PELLMONT_RUNNER_REPLACED\" "
        "\"$PELLMONT_RUNNER_ADDED\"");
    EXPECT_EQ(shell(script).output, "from parent|old|");
    // Only the first equals sign parts name from value, so ADDED receives "a=b c". The entry with
    // an empty name and the one without an equals sign must not disturb the others.
    const ProcessResult r = shell(script, std::chrono::seconds(20),
                                  {QStringLiteral("PELLMONT_RUNNER_REPLACED=new"),
                                   QStringLiteral("PELLMONT_RUNNER_ADDED=a=b c"),
                                   QStringLiteral("=ignored"), QStringLiteral("no-equals-sign")});
    EXPECT_EQ(r.output, "from parent|new|a=b c");
    EXPECT_EQ(qgetenv("PELLMONT_RUNNER_REPLACED"), "old");  // the parent's own stays as it was
    qunsetenv("PELLMONT_RUNNER_INHERITED");
    qunsetenv("PELLMONT_RUNNER_REPLACED");
}
