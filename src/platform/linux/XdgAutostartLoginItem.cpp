/*
 * Switches start at login on and off by writing, reading back and removing one desktop file. The
 * file itself is the only state: registerItem() turns the program path into an Exec value with
 * execValue() and replaces the file, unregisterItem() deletes it, and isEnabled() parses whatever
 * is on disk, so an edit made elsewhere shows up at the next call.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString autostartFolder, QString desktopId,
                                             std::optional<QString> program)
    : folder_(std::move(autostartFolder)),
      desktopId_(std::move(desktopId)),
      program_(std::move(program)) {}

QString XdgAutostartLoginItem::entryPath() const {
    return folder_ + QLatin1Char('/') + desktopId_ + QStringLiteral(".desktop");
}

std::optional<QString> XdgAutostartLoginItem::execValue(const QString& program) {
    // A relative path is refused as well as an empty one, so the entry names one fixed executable.
    if (program.isEmpty() || !program.startsWith(u'/')) return std::nullopt;
    for (const QChar c : program) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'"' || c == u'$' || c == u'\\' ||
            c == u'%' || c == u'`')
            return std::nullopt;
    }
    // An argument holding a reserved character is quoted; inside the quotes ", `, $ and \ take a
    // backslash. The value is then a string, whose backslashes double, and % is written %%.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    // A path such as /opt/My App/run holds a space and is wrapped in double quotes; /usr/bin/run
    // stays bare.
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (const QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
            quoted += c;
        }
        argument = u'"' + quoted + u'"';
    }
    return argument.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("%%"));
}

bool XdgAutostartLoginItem::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool inEntry = false, sawEntry = false, hidden = false, switchedOff = false;
    QString exec, type;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // Keys count only inside this group; a later header of another group ends it.
            inEntry = line == u"[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) return false;  // not a desktop entry
        if (!inEntry) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Exec")
            exec = value;
        else if (key == u"Type")
            type = value;
        else if (key == u"Hidden")
            hidden = value == u"true";
        else if (key == u"X-GNOME-Autostart-enabled")
            switchedOff = value == u"false";
    }
    // A missing Type or Exec counts as off, and of a repeated key the last value has decided.
    return sawEntry && type == u"Application" && !exec.isEmpty() && !hidden && !switchedOff;
}

bool XdgAutostartLoginItem::registerItem() {
    const std::optional<QString> exec = program_ ? execValue(*program_) : std::nullopt;
    // Without a usable program nothing is created on disk, not even the folder.
    if (!exec || !QDir().mkpath(folder_)) return false;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // earlier entry whole.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray text =
        QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=Pellmont\nExec=%1\nIcon=%2\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n")
            .arg(*exec, desktopId_)
            .toUtf8();
    return file.write(text) == text.size() && file.commit();
}

bool XdgAutostartLoginItem::unregisterItem() {
    QFile file(entryPath());
    // An entry that is already absent counts as success.
    return !file.exists() || file.remove();
}
