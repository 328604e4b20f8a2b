/*
 * Works out the install tree from the executable's real path and judges whether it can be
 * replaced. Locating sets the root before the problem, so a tree can be known yet not replaceable,
 * and a login item can still start its program. The checks that take a root as argument serve a
 * freshly unpacked tree just as well.
 */
#include "settings/InstallTree.h"

#include "settings/AppcastParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString cantUpdate(const QString& reason) {
    return QStringLiteral("This copy of Pellmont can't update itself: ") + reason +
           QLatin1Char('.');
}

bool managedBySystem(const QString& root) {
    // The package manager owns these prefixes; /usr/local and /opt/<name> belong to the admin.
    return root == u"/" || root == u"/usr" ||
           (root.startsWith(QStringLiteral("/usr/")) &&
            !root.startsWith(QStringLiteral("/usr/local/")) && root != u"/usr/local");
}

bool writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}
}  // namespace

InstallTree InstallTree::locate(const QString& executable) {
    InstallTree tree;
    // Links are resolved first, so a link in some other bin folder still leads to the real tree. A
    // path that doesn't exist gives an empty file name and is refused below.
    const QFileInfo exe(QFileInfo(executable).canonicalFilePath());
    QDir bin = exe.absoluteDir();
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
    tree.root = root;
    if (managedBySystem(root))
        tree.problem =
            cantUpdate(QStringLiteral("it was installed by the system's package manager"));
    else
        tree.problem = replaceProblem(root);
    return tree;
}

InstallTree InstallTree::ofRunningProgram() {
    return locate(QCoreApplication::applicationFilePath());
}

QString InstallTree::replaceProblem(const QString& root) {
    const QFileInfo info(root);
    // isDir() follows links, so a link to a folder needs a test of its own.
    if (!info.isDir() || info.isSymLink())
        return cantUpdate(QStringLiteral("its install folder is missing"));
    if (info.ownerId() != ::getuid())
        return cantUpdate(QStringLiteral("its install folder belongs to another user"));
    // The swap renames the tree and puts its replacement beside it.
    if (!writable(root) || !writable(info.absolutePath()))
        return cantUpdate(QStringLiteral("its install folder isn't writable"));
    return {};
}

std::optional<QString> InstallTree::loginProgram() const {
    if (root.isEmpty()) return std::nullopt;
    for (const QString& temporary : {QDir::tempPath(), QStringLiteral("/tmp"),
                                     QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")}) {
        // The root is canonical, so these must be too. A folder that doesn't exist gives an empty
        // string, and an empty string plus the slash would match every absolute root.
        const QString canonical = QFileInfo(temporary).canonicalFilePath();
        if (!canonical.isEmpty() &&
            (root == canonical || root.startsWith(canonical + QLatin1Char('/'))))
            return std::nullopt;
    }
    return programPath(root);
}

bool InstallTree::holdsProgram(const QString& root) {
    struct stat st {};
    // lstat() looks at a link itself, so a linked folder or program fails the type test instead of
    // passing as its target.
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
    // A signed 64-bit number takes at most 20 characters, so 64 bytes leave room for blanks around
    // it; trimming lets a final newline through.
    return parseBuildNumber(QString::fromUtf8(file.read(64)).trimmed());
}
