/*
 * Works out which install tree the program runs from and whether that tree may be swapped for a
 * newer one. The path goes from the executable's real location up to the tree's root, then through
 * a chain of checks whose first failure becomes the sentence in the problem field; an empty
 * sentence means the tree can be replaced. The last check walks the tree on disk and compares it
 * with the installed manifest. Nothing is kept between calls, so an answer holds only for the
 * moment it was made.
 */
#include "settings/InstallTree.h"

#include "settings/AppcastParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString cantUpdate(const QString& reason) {
    return QStringLiteral("This copy of Pellmont can't update itself: ") + reason +
           QLatin1Char('.');
}

// "/usr/lib/x" counts as managed, while "/usr/local/x" and "/opt/x" don't. Bare "/usr/local" needs
// its own comparison: it starts with "/usr/" but not with "/usr/local/".
bool managedBySystem(const QString& root) {
    // The package manager owns these prefixes; /usr/local and /opt/<name> belong to the admin.
    return root == u"/" || root == u"/usr" ||
           (root.startsWith(QStringLiteral("/usr/")) &&
            !root.startsWith(QStringLiteral("/usr/local/")) && root != u"/usr/local");
}

// access() answers for the real user id, the same id replaceProblem compares the folder's owner
// with.
bool writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QString cantUpdateShared(const QString& reason) {
    return cantUpdate(reason) +
           QStringLiteral(
               " Install it in a folder of its own to update it from here, such as: "
               "cmake --install build --prefix ~/.local/opt/pellmont");
}

// Only `listed` lets the tree be replaced; `unreadable` means the walk couldn't finish, so nothing
// is known about the rest.
enum class Contents { listed, foreign, unreadable };

// Walks the folder open at `fd` (its path in the tree is `prefix`, ending in "/" unless it is
// the root), which it closes. Each entry found must be a different line of the manifest, so
// the walk ends after as many entries as the manifest lists, however large the folder.
Contents walkListed(int fd, const QByteArray& prefix, const QSet<QByteArray>& listed) {
    // Once fdopendir succeeds, closedir closes `fd` too; only when it fails is the descriptor
    // still ours to close.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        ::close(fd);
        return Contents::unreadable;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared each round because the calls in between may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) return errno == 0 ? Contents::listed : Contents::unreadable;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Contents::unreadable;
        QByteArray path = prefix + name;
        // A link is judged as itself, so even one that points to a folder needs a line without a
        // final "/" and is never entered.
        if (!S_ISDIR(st.st_mode)) {
            if (!listed.contains(path)) return Contents::foreign;
            continue;
        }
        // With prefix "share/", the folder "pellmont" gives "share/pellmont/", which is both the
        // line looked up and the prefix for the level below.
        path += '/';
        if (!listed.contains(path)) return Contents::foreign;
        // Opened relative to the folder already open; O_NOFOLLOW makes this fail if a link has
        // taken the folder's place since the fstatat. The nested call closes `sub`.
        const int sub = ::openat(::dirfd(dir.get()), entry->d_name,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return Contents::unreadable;
        if (const Contents inside = walkListed(sub, path, listed); inside != Contents::listed)
            return inside;
    }
}
}  // namespace

InstallTree InstallTree::locate(const QString& executable) {
    InstallTree tree;
    // The canonical path resolves links, so starting through a link elsewhere still finds the real
    // tree. It is empty for a missing file, which the empty file name below catches.
    const QFileInfo exe(QFileInfo(executable).canonicalFilePath());
    QDir bin = exe.absoluteDir();
    // cdUp changes `bin` itself, so the name is tested first: "/home/u/app/bin" becomes
    // "/home/u/app", the root.
    if (exe.fileName().isEmpty() || bin.dirName() != u"bin" || !bin.cdUp()) {
        tree.problem = cantUpdate(QStringLiteral("it doesn't run from an installed copy"));
        return tree;
    }
    const QString root = bin.absolutePath();
    if (QFileInfo::exists(root + QStringLiteral("/CMakeCache.txt"))) {
        tree.problem = cantUpdate(QStringLiteral("it runs from a build folder"));
        return tree;
    }
    if (!QFileInfo(buildFile(root)).isFile()) {
        tree.problem = cantUpdate(QStringLiteral("it doesn't run from an installed copy"));
        return tree;
    }
    // The root is set even when a problem follows: loginProgram needs only the root, canUpdate
    // needs both.
    tree.root = root;
    if (managedBySystem(root))
        tree.problem =
            cantUpdate(QStringLiteral("it was installed by the system's package manager"));
    else
        tree.problem = replaceProblem(root);
    return tree;
}

// Needs the QCoreApplication object to exist already.
InstallTree InstallTree::ofRunningProgram() {
    return locate(QCoreApplication::applicationFilePath());
}

QString InstallTree::replaceProblem(const QString& root) {
    const QFileInfo info(root);
    if (!info.isDir() || info.isSymLink())
        return cantUpdate(QStringLiteral("its install folder is missing"));
    if (info.ownerId() != ::getuid())
        return cantUpdate(QStringLiteral("its install folder belongs to another user"));
    // The swap renames the tree and puts its replacement beside it.
    if (!writable(root) || !writable(info.absolutePath()))
        return cantUpdate(QStringLiteral("its install folder isn't writable"));
    return contentsProblem(root);
}

QString InstallTree::contentsProblem(const QString& root) {
    // A regular file of its own: never a link, nor a pipe that would block the read.
    constexpr qint64 limit = 1 << 20;
    const int manifestFd = ::open(QFile::encodeName(manifestFile(root)).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    QFile manifest;
    // Type and size are tested on the open descriptor, so the file tested is the file read.
    if (manifestFd < 0 || ::fstat(manifestFd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > limit ||
        !manifest.open(manifestFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (manifestFd >= 0) ::close(manifestFd);
        return cantUpdateShared(QStringLiteral("its folder has no list of the files it installed"));
    }
    QSet<QByteArray> listed;
    // "bin/\nbin/pellmont\n" splits into three pieces, and the empty last one is dropped. The
    // manifest must also list itself and its folders, since the walk meets them too.
    for (const QByteArray& line : manifest.read(limit).split('\n'))
        if (!line.isEmpty()) listed.insert(line);
    const int fd = ::open(QFile::encodeName(root).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // walkListed closes `fd`, so it isn't closed here. The empty prefix makes the paths relative
    // to the root, as in the manifest.
    switch (fd < 0 ? Contents::unreadable : walkListed(fd, {}, listed)) {
        case Contents::listed:
            return {};
        case Contents::foreign:
            return cantUpdateShared(QStringLiteral("its folder holds other programs' files"));
        case Contents::unreadable:
            break;
    }
    return cantUpdateShared(QStringLiteral("its folder holds something it can't read"));
}

std::optional<QString> InstallTree::loginProgram() const {
    if (root.isEmpty()) return std::nullopt;
    for (const QString& temporary : {QDir::tempPath(), QStringLiteral("/tmp"),
                                     QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")}) {
        // Compared in canonical form, like the root from locate. A folder that doesn't exist gives
        // an empty path and is skipped; the added "/" keeps "/tmpfiles/app" from counting as
        // inside "/tmp".
        const QString canonical = QFileInfo(temporary).canonicalFilePath();
        if (!canonical.isEmpty() &&
            (root == canonical || root.startsWith(canonical + QLatin1Char('/'))))
            return std::nullopt;
    }
    return programPath(root);
}

bool InstallTree::holdsProgram(const QString& root) {
    struct stat st {};
    // lstat doesn't follow a link in the last component, so a link fails each type test. The
    // update script's holds_program makes the same test and has to stay in step.
    const auto is = [&st](const QString& path, mode_t type) {
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 &&
               (st.st_mode & S_IFMT) == type;
    };
    const QString program = programPath(root);
    return is(root, S_IFDIR) && is(root + QStringLiteral("/bin"), S_IFDIR) &&
           is(program, S_IFREG) && ::access(QFile::encodeName(program).constData(), X_OK) == 0;
}

std::optional<long long> InstallTree::readBuild(const QString& root) {
    QFile file(buildFile(root));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // "42\n" is trimmed and gives 42. A signed 64-bit number takes at most 20 characters, so 64
    // bytes leave room for whitespace.
    return parseBuildNumber(QString::fromUtf8(file.read(64)).trimmed());
}
