#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

namespace {

QString xdgBase(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid under the XDG rules and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

}  // namespace

namespace Paths {

QString settingsFile() {
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/Pellmont/Pellmont.conf");
}

QString dataDirectory() {
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Pellmont");
}

bool ensurePrivateDirectory(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

QString autostartDirectory() {
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/autostart");
}

QString updateDirectory() {
    return xdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")) +
           QStringLiteral("/Pellmont/updates");
}

bool ensureOwnPrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0) return true;  // the umask only takes bits away
    if (errno != EEXIST) return false;
    struct stat st {};
    // lstat: a symbolic link planted in our name is not our folder.
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString instanceSocketPath() {
    // The runtime folder belongs to the session, not to us: our socket goes in a folder of ours.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/Pellmont/instance.sock");
    return dataDirectory() + QStringLiteral("/instance.sock");
}

}  // namespace Paths
