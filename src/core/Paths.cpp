#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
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
    return xdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Pellmont/updates");
}

QString instanceSocketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) runtime = dataDirectory();
    return runtime + QStringLiteral("/pellmont-%1.sock").arg(::getuid());
}

}  // namespace Paths
