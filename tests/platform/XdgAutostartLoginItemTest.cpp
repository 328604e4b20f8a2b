/*
 * Checks the desktop entry that starts a program at login: how the program's path is written into
 * Exec, when an entry counts as enabled, and what registering and unregistering leave on disk.
 * XdgAutostartLoginItem takes a folder, an id and an optional program path, and entryPath() names
 * the file that the tests write or inspect themselves. One test passes a registered entry to gio
 * and waits for the launched script to leave a marker file, so the quoting is also tried by a real
 * reader of such entries.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "core/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Creates missing parent folders first. If that fails, open fails too and the result is false; it
// is true only when all the bytes were accepted.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A missing file reads as empty, so a caller can poll for content without checking that the file
// exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(XdgAutostartLoginItem, ExecQuotesByTheDesktopEntryRulesAndRefusesUnsafePaths) {
    // A path of plain characters stays bare, while a space, an apostrophe, a semicolon or
    // parentheses put the whole path in double quotes. Refused are the characters that stay
    // special inside double quotes, the percent sign, which begins a field code in Exec, newline
    // and tab, and a path that is not absolute.
    const struct {
        const char* program;
        const char* exec;  // nullptr: refused
    } cases[] = {
        {"/opt/pellmont/bin/pellmont", "/opt/pellmont/bin/pellmont"},
        {"/home/a b/Pellmont/bin/pellmont", "\"/home/a b/Pellmont/bin/pellmont\""},
        {"/home/o'neil/bin/pellmont", "\"/home/o'neil/bin/pellmont\""},
        {"/home/a;b(c)/bin/pellmont", "\"/home/a;b(c)/bin/pellmont\""},
        {"/home/x\"y/bin/pellmont", nullptr},
        {"/home/$HOME/bin/pellmont", nullptr},
        {"/home/a\\b/bin/pellmont", nullptr},
        {"/home/100%/bin/pellmont", nullptr},
        {"/home/`id`/bin/pellmont", nullptr},
        {"/home/a\nb/bin/pellmont", nullptr},
        {"/home/a\tb/bin/pellmont", nullptr},
        {"relative/bin/pellmont", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto exec = XdgAutostartLoginItem::execValue(QString::fromUtf8(c.program));
        ASSERT_EQ(exec.has_value(), c.exec != nullptr);
        // The assertion above tied exec to c.exec, so c.exec is not null in here.
        if (exec) {
            EXPECT_EQ(*exec, QString::fromUtf8(c.exec));
        }
    }
}

TEST(XdgAutostartLoginItem, EnabledOnlyForAParsedEntryThatIsNotSwitchedOff) {
    QTemporaryDir dir;
    // No program is given: isEnabled has to judge the entry's text alone.
    XdgAutostartLoginItem item(dir.path(), QStringLiteral("org.pellmont.Pellmont"), std::nullopt);
    const QByteArray head =
        "[Desktop Entry]\nType=Application\nName=Pellmont\nExec=/opt/p/bin/pellmont\n";
    // An entry is on unless a key says otherwise, but it needs an Exec line. Hidden counts only
    // within the [Desktop Entry] group: in the third row it stands under [Other] and the entry
    // stays enabled.
    const struct {
        const char* name;
        std::optional<QByteArray> text;  // absent: no file
        bool enabled;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"plain entry", head, true},
        {"comments and other groups", "# x\n[Other]\nHidden=true\n" + head, true},
        {"hidden", head + "Hidden=true\n", false},
        {"switched off", head + "X-GNOME-Autostart-enabled=false\n", false},
        {"switched on", head + "X-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        {"no exec", "[Desktop Entry]\nType=Application\n", false},
        {"not an entry", "garbage\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one entry path, so the file of the row before must go, or a row without
        // text would read it.
        QFile::remove(item.entryPath());
        if (c.text) {
            ASSERT_TRUE(writeFile(item.entryPath(), *c.text));
        }
        EXPECT_EQ(item.isEnabled(), c.enabled);
    }
}

// The entry must start the program at a path with a space and a quote as GLib reads it.
TEST(XdgAutostartLoginItem, GioLaunchStartsTheRegisteredProgram) {
    QTemporaryDir dir;
    // The space, the apostrophe and the parentheses all force quoting, so the launch works only if
    // the reader undoes it correctly.
    const QString program = dir.path() + QStringLiteral("/Apps dir's (x)/Pellmont/bin/pellmont");
    const QString marker = dir.path() + QStringLiteral("/started");
    ASSERT_TRUE(writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" > \"$PELLMONT_MARKER\"\n"));
    QFile::setPermissions(program,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The test's own XDG_CONFIG_HOME, never the user's.
    const QString autostart = Paths::autostartDirectory();
    // Stops the test before it writes anything if the autostart folder lies outside the home
    // directory of this run.
    ASSERT_TRUE(autostart.startsWith(QDir::homePath()));
    XdgAutostartLoginItem item(autostart, QStringLiteral("org.pellmont.Pellmont"), program);

    ASSERT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    QProcess gio;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLMONT_MARKER"), marker);
    // With no usable session bus and no display, the launch can't lean on a running desktop
    // session.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    gio.setProcessEnvironment(env);
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), item.entryPath()});
    ASSERT_TRUE(gio.waitForFinished(60000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAll().constData();
    // gio may exit before the program has run, so the marker is polled. The newline is the last
    // thing the script prints, so its presence means the path is complete.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(marker).endsWith('\n'); },
                                       std::chrono::seconds(60)));
    // The script prints the path it was started under; an exact match shows that the path arrived
    // as one word with its quotes removed.
    EXPECT_EQ(readFile(marker), QFile::encodeName(program) + '\n');

    EXPECT_TRUE(item.unregisterItem());
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.unregisterItem());  // nothing left to remove
}

TEST(XdgAutostartLoginItem, RefusedRegistrationsLeaveNothingEnabled) {
    QTemporaryDir dir;
    // No program (a build folder), an unsafe path, and a folder that can't be written: the mode
    // alone doesn't stop root, so a folder also stands where the entry would go.
    XdgAutostartLoginItem none(dir.path() + QStringLiteral("/a"), QStringLiteral("p"),
                               std::nullopt);
    XdgAutostartLoginItem unsafe(dir.path() + QStringLiteral("/b"), QStringLiteral("p"),
                                 QStringLiteral("/x/$y/pellmont"));
    const QString locked = dir.path() + QStringLiteral("/c");
    XdgAutostartLoginItem readOnly(locked, QStringLiteral("p"),
                                   QStringLiteral("/opt/p/bin/pellmont"));
    QDir().mkpath(locked);
    if (::geteuid() == 0) QDir().mkpath(readOnly.entryPath());
    // Reading and entering the folder stay allowed, so the entry can be looked up there but not
    // created.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    for (XdgAutostartLoginItem* item : {&none, &unsafe, &readOnly}) {
        SCOPED_TRACE(item->entryPath().toStdString());
        EXPECT_FALSE(item->registerItem());
        EXPECT_FALSE(item->isEnabled());
    }
    // readOnly is left out of these checks, because under root a folder stands at its entry path.
    EXPECT_FALSE(QFileInfo::exists(none.entryPath()));
    EXPECT_FALSE(QFileInfo::exists(unsafe.entryPath()));
    // Gives the write right back, without which QTemporaryDir could not remove what lies in the
    // folder.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
