#pragma once
// Running applications from the desktop's systemd scopes: a process whose cgroup is an
// application's scope (app-<launcher>-<desktop id>-<n>.scope, app-flatpak-<id>-<n>.scope,
// snap.<name>.<app>-<n>.scope) and whose parent is outside that scope is the application's main
// process. Names and icons come from the desktop entries, read once per id.
#include "platform/RunningApplications.h"

#include <QHash>
#include <QStringList>

#include <optional>

struct DesktopEntryInfo {
    QString name;
    QString icon;
    bool noDisplay = false;
};

class LinuxRunningApplications : public RunningApplications {
public:
    // `root` is prepended to /proc; `applicationDirs` are searched in order for <id>.desktop;
    // `locale` picks the entry's Name (e.g. "de_DE.UTF-8@euro").
    LinuxRunningApplications(QString root, QStringList applicationDirs, QString locale);
    // The XDG data folders' applications/ folders, then the one snap writes to.
    static QStringList defaultApplicationDirs();

    std::optional<RunningApplication> application(qint64 pid) override;
    std::optional<qint64> parentPid(qint64 pid) override;

    // The desktop id an application scope's unit name stands for; empty for other units.
    static QString desktopIdOfUnit(const QString& unit);
    // The application scope unit in a /proc/<pid>/cgroup text; empty when there is none.
    static QString appScopeOfCgroup(const QByteArray& cgroup);
    static DesktopEntryInfo parseDesktopEntry(const QByteArray& text, const QString& locale);

private:
    QString scopeOf(qint64 pid) const;
    const DesktopEntryInfo& entry(const QString& id);

    QString root_;
    QStringList applicationDirs_;
    QString locale_;
    QHash<QString, DesktopEntryInfo> entries_;
};
