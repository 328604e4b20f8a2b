#include "platform/ProcessRunner.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// posix_spawn: the child borrows the parent's address space until it execs (no copy of page
// tables, no copy-on-write faults after it), and it gets only the three standard streams.
namespace ProcessRunner {
namespace {

using Clock = std::chrono::steady_clock;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Owns what one run opens; the descriptors close and the child is reaped on every way out.
struct Run {
    pid_t pid = -1;
    int out = -1;    // the read end of the child's standard output
    int death = -1;  // a pidfd that turns readable when the child ends; -1 where the kernel has none
    bool reaped = false;
    bool known = false;  // the status is the child's: false when another waiter took it
    int status = 0;

    ~Run() {
        closeIfOpen(out);
        closeIfOpen(death);
        if (pid > 0 && !reaped) {
            // Killed already; a child stuck in the kernel must not hold up the caller.
            std::thread([p = pid] { ::waitpid(p, nullptr, 0); }).detach();
        }
    }

    bool tryReap() {
        if (reaped) return true;
        pid_t r;
        do r = ::waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == pid) known = reaped = true;
        if (r < 0 && errno == ECHILD) reaped = true;
        return reaped;
    }

    // Waits for the child to end until the deadline; true once it is reaped.
    bool reapBy(Clock::time_point deadline) {
        while (!tryReap()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (death >= 0) {
                pollfd p{death, POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            } else {
                ::usleep(static_cast<useconds_t>(std::min<qint64>(left.count(), 10) * 1000));
            }
        }
        return true;
    }
};

// Reads what is in the pipe now, without waiting; false at end of file or on an error.
bool drain(int fd, QByteArray& into) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

}  // namespace

ProcessResult run(const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds timeout, const QStringList& extraEnvironment) {
    ProcessResult result;
    if (program.isEmpty()) {
        result.error = QStringLiteral("No program defined");
        return result;
    }
    // A bare name is looked up on PATH, as a shell would.
    QString path = program;
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty()) path = found;
    }

    const QByteArray file = QFile::encodeName(path);
    std::vector<QByteArray> argStore;
    argStore.reserve(static_cast<size_t>(arguments.size()) + 1);
    argStore.push_back(QFile::encodeName(program));
    for (const QString& a : arguments) argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    char** childEnvironment = environ;
    if (!extraEnvironment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : extraEnvironment) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        const QStringList entries = env.toStringList();
        envStore.reserve(static_cast<size_t>(entries.size()));
        for (const QString& e : entries) envStore.push_back(e.toLocal8Bit());
        for (QByteArray& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        childEnvironment = envp.data();
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = systemError(errno);
        return result;
    }
    Run run;
    run.out = pipeFds[0];
    int writeEnd = pipeFds[1];
    // With a standard stream of ours closed, the pipe could take its number and the child's
    // redirections would then close or reuse it.
    for (int* fd : {&run.out, &writeEnd}) {
        if (*fd > STDERR_FILENO) continue;
        const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(*fd);
        *fd = moved;
    }
    if (run.out < 0 || writeEnd < 0) {
        result.error = systemError(errno);
        closeIfOpen(writeEnd);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing of the parent's beyond the three standard streams reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, file.constData(), &actions, &attributes, argv.data(), childEnvironment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    closeIfOpen(writeEnd);
    if (spawned != 0) {
        result.error = systemError(spawned);
        return result;
    }
    run.pid = pid;
    run.death = openPidfd(pid);
    result.started = true;
    ::fcntl(run.out, F_SETFL, ::fcntl(run.out, F_GETFL) | O_NONBLOCK);

    // The run ends when the child does: what it wrote by then is its output, even if a process
    // it left behind still holds the pipe.
    const Clock::time_point deadline = Clock::now() + timeout;
    bool open = true;
    while (open) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{run.out, POLLIN, 0}, {run.death, POLLIN, 0}};
        const nfds_t count = run.death >= 0 ? 2 : 1;
        // Without a pidfd a child that exits and leaves the pipe open shows only by asking.
        const int wait = run.death >= 0 ? static_cast<int>(left.count()) + 1
                                        : static_cast<int>(std::min<qint64>(left.count(), 50));
        const int ready = ::poll(fds, count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) open = drain(run.out, result.output);
        if (open && ((count == 2 && fds[1].revents != 0) || (count == 1 && run.tryReap()))) {
            drain(run.out, result.output);
            break;
        }
    }
    if (!run.reapBy(deadline)) {
        ::kill(run.pid, SIGKILL);
        run.reapBy(Clock::now() + std::chrono::seconds(1));
        result.timedOut = true;
        result.output.clear();
        return result;
    }
    if (run.known && WIFEXITED(run.status)) result.exitStatus = WEXITSTATUS(run.status);
    return result;
}

}  // namespace ProcessRunner
