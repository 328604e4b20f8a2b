/*
 * Decides whether a process is the main process of a desktop application, and finds its name and
 * icon. application() reads the process's cgroup to get its scope unit, compares that with the
 * parent's scope, turns the unit name into a desktop id and looks the id up through entry(). That
 * searches the application folders on first use and keeps the result in entries_, which
 * application() fills without a lock. The parsing steps are static and need no file system.
 */
#include "platform/linux/LinuxRunningApplications.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
// A file that cannot be opened gives empty bytes, which the parsers here turn into an empty or
// absent result, so a process that has ended needs no case of its own. Longer files are cut at 64
// KiB.
QByteArray readSmall(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64 * 1024);
}

// systemd escapes unit-name characters as \xNN.
QString unescapeUnit(const QString& text) {
    // Works on bytes and decodes at the end, because one character can span several escapes:
    // \xc3\xa9 is a single "é".
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int c = in.mid(i + 2, 2).toInt(&ok, 16);
            // Two valid hex digits become one byte, so \x2d gives "-"; the loop's own step passes
            // the fourth character. Anything else keeps its backslash.
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// Desktop-entry value escapes.
QString unescapeValue(const QString& value) {
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        // An unknown escape yields the character itself, so a doubled backslash becomes one; a
        // lone backslash at the end is kept.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar c = value[++i];
            out += c == QLatin1Char('s')   ? QStringLiteral(" ")
                   : c == QLatin1Char('n') ? QStringLiteral("\n")
                   : c == QLatin1Char('t') ? QStringLiteral("\t")
                   : c == QLatin1Char('r') ? QStringLiteral("\r")
                                           : QString(c);
            continue;
        }
        out += value[i];
    }
    return out;
}
}  // namespace

LinuxRunningApplications::LinuxRunningApplications(QString root, QStringList applicationDirs,
                                                   QString locale)
    : root_(std::move(root)),
      applicationDirs_(std::move(applicationDirs)),
      locale_(std::move(locale)) {}

QStringList LinuxRunningApplications::defaultApplicationDirs() {
    QStringList dirs;
    // An empty variable counts as unset, here and for XDG_DATA_DIRS below. The user's folder goes
    // first, so its entries win over the system's in entry().
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString data = qEnvironmentVariable("XDG_DATA_DIRS");
    if (data.isEmpty()) data = QStringLiteral("/usr/local/share:/usr/share");
    dirs << data.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Runs before the snap folder is added, as that path already ends in "applications".
    for (QString& d : dirs) d += QStringLiteral("/applications");
    dirs << QStringLiteral("/var/lib/snapd/desktop/applications");
    return dirs;
}

std::optional<qint64> LinuxRunningApplications::parentPid(qint64 pid) {
    const QByteArray stat = readSmall(root_ + QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in parentheses may hold anything; the fields after the last ')' are plain.
    const int close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    // After the name, field 0 is the state and field 1 the parent: "42 (a b) S 7 1" gives 7.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2) return std::nullopt;
    bool ok = false;
    const qint64 parent = fields[1].toLongLong(&ok);
    return ok ? std::optional<qint64>(parent) : std::nullopt;
}

QString LinuxRunningApplications::desktopIdOfUnit(const QString& unit) {
    if (!unit.endsWith(QLatin1String(".scope"))) return {};
    // Six characters are the length of ".scope".
    const QString base = unit.chopped(6);
    if (base.startsWith(QLatin1String("snap."))) {
        // snap.<name>.<app>-<n>: the entry snap installs is <name>_<app>.desktop.
        const QStringList parts = base.split(QLatin1Char('.'));
        if (parts.size() < 3 || parts[1].isEmpty()) return {};
        QString app = parts[2];
        // Cuts at the last dash only, so an app name with dashes stays whole:
        // snap.foo.bar-baz-12.scope gives foo_bar-baz.
        const int dash = app.lastIndexOf(QLatin1Char('-'));
        if (dash > 0) app.truncate(dash);
        return app.isEmpty() ? QString() : parts[1] + QLatin1Char('_') + app;
    }
    if (!base.startsWith(QLatin1String("app-"))) return {};
    // app-[<launcher>-]<id>-<n>, with dashes inside the fields escaped.
    const QStringList parts = base.mid(4).split(QLatin1Char('-'));
    if (parts.size() < 2) return {};
    // "app-foo-12" splits in two and the id comes first; "app-gnome-foo\x2dbar-12" splits in three
    // and the id is second. Unescaping has to wait until after the split, or the dash in "foo-bar"
    // would divide the id.
    const QString id = parts.size() == 2 ? parts[0] : parts[1];
    return unescapeUnit(id);
}

QString LinuxRunningApplications::appScopeOfCgroup(const QByteArray& cgroup) {
    QByteArray path;
    for (const QByteArray& line : cgroup.split('\n')) {
        // The unified hierarchy's line ends the search and replaces a path found earlier; the
        // named systemd hierarchy serves only when there is no such line.
        if (line.startsWith("0::")) {
            path = line.mid(3);
            break;
        }
        // 14 is the length of ":name=systemd:", so the rest is the path.
        if (line.contains(":name=systemd:")) path = line.mid(line.indexOf(":name=systemd:") + 14);
    }
    const QList<QByteArray> components = path.split('/');
    // Searched from the innermost component outwards, so a process in a group nested below its
    // scope is still matched to that scope.
    for (auto it = components.crbegin(); it != components.crend(); ++it) {
        const QString unit = QString::fromUtf8(*it);
        if (!desktopIdOfUnit(unit).isEmpty()) return unit;
    }
    return {};
}

DesktopEntryInfo LinuxRunningApplications::parseDesktopEntry(const QByteArray& text,
                                                             const QString& locale) {
    // The locale's candidates, best first: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
    static const QRegularExpression shape(
        QStringLiteral("^([^_.@]+)(?:_([^.@]+))?(?:\\.[^@]*)?(?:@(.+))?$"));
    QStringList candidates;
    // "de_DE.UTF-8@euro" gives de_DE@euro, de_DE, de@euro and de, with the encoding dropped. A
    // locale that does not match, such as an empty one, leaves no candidates, and the plain Name
    // is used.
    if (const auto m = shape.match(locale); m.hasMatch()) {
        const QString lang = m.captured(1), country = m.captured(2), modifier = m.captured(3);
        if (!country.isEmpty() && !modifier.isEmpty())
            candidates << lang + '_' + country + '@' + modifier;
        if (!country.isEmpty()) candidates << lang + '_' + country;
        if (!modifier.isEmpty()) candidates << lang + '@' + modifier;
        candidates << lang;
    }

    DesktopEntryInfo info;
    QHash<QString, QString> names;
    bool inMain = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for actions, can have their own Name and Icon, which
            // must not replace the main ones.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // Trimmed before unescaping, so a space written as \s at either end survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Name") || key.startsWith(QLatin1String("Name["))) {
            // The first of repeated names is kept, as is the first icon that is not empty; for
            // NoDisplay the last line decides.
            if (!names.contains(key)) names.insert(key, value);
        } else if (key == QLatin1String("Icon") && info.icon.isEmpty()) {
            info.icon = value;
        } else if (key == QLatin1String("NoDisplay")) {
            info.noDisplay = value == QLatin1String("true");
        }
    }
    // Chosen after the whole text is read, because a better translation may stand later in the
    // file than a weaker one.
    for (const QString& c : candidates) {
        const QString key = QStringLiteral("Name[") + c + QLatin1Char(']');
        if (names.contains(key)) {
            info.name = names.value(key);
            return info;
        }
    }
    info.name = names.value(QStringLiteral("Name"));
    return info;
}

QString LinuxRunningApplications::scopeOf(qint64 pid) const {
    return appScopeOfCgroup(readSmall(root_ + QStringLiteral("/proc/%1/cgroup").arg(pid)));
}

const DesktopEntryInfo& LinuxRunningApplications::entry(const QString& id) {
    auto it = entries_.constFind(id);
    // Ids with no file are stored too, with empty fields, so they are not searched for again; an
    // entry installed later goes unnoticed by this object. The reference points into entries_ and
    // should be used before another id is inserted.
    if (it != entries_.constEnd()) return *it;
    DesktopEntryInfo info;
    // <id>.desktop, or with the id's first dash as a subfolder (kde-foo: kde/foo.desktop).
    QStringList names{id + QStringLiteral(".desktop")};
    if (const int dash = id.indexOf(QLatin1Char('-')); dash > 0)
        names << id.left(dash) + QLatin1Char('/') + id.mid(dash + 1) + QStringLiteral(".desktop");
    bool found = false;
    // The folder outranks the form of the name: either form in an earlier folder wins over both in
    // a later one.
    for (const QString& dir : applicationDirs_) {
        for (const QString& name : names) {
            const QString path = root_ + dir + QLatin1Char('/') + name;
            if (!QFile::exists(path)) continue;
            info = parseDesktopEntry(readSmall(path), locale_);
            found = true;
            break;
        }
        if (found) break;
    }
    return *entries_.insert(id, info);
}

std::optional<RunningApplication> LinuxRunningApplications::application(qint64 pid) {
    const QString scope = scopeOf(pid);
    if (scope.isEmpty()) return std::nullopt;
    // If 500 and its parent 480 share a scope, 500 is not reported. When the parent is unknown, 0
    // or in another scope, the process counts as the main one.
    if (const std::optional<qint64> parent = parentPid(pid);
        parent && *parent > 0 && scopeOf(*parent) == scope)
        return std::nullopt;  // a child process inside the application
    const QString id = desktopIdOfUnit(scope);
    const DesktopEntryInfo& e = entry(id);
    // Name and icon are empty when no desktop entry was found; the application is still reported
    // under its id.
    return RunningApplication{pid, id, e.name, e.icon, e.noDisplay};
}
