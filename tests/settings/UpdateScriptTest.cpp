#include "settings/InstallTree.h"
#include "settings/UpdateInstaller.h"

#include "settings/UpdateFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace UpdateFixture;

namespace {

// The swap script run directly: a tree that says which copy started, a finished pid.
TEST(UpdateScript, SwapsOrPutsTheInstalledTreeBackAndStartsIt) {
    const struct {
        const char* name;
        bool newTreeExists;
        bool leftovers;  // an earlier attempt's .old and .new
        const char* started;
    } cases[] = {
        {"swap", true, false, "new"},
        {"swap over an earlier attempt's leftovers", true, true, "new"},
        {"copy fails: the old tree starts again", false, false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString installed = dir.path() + QStringLiteral("/my \"apps\" $HOME/Pellmont");
        const QString fresh = dir.path() + QStringLiteral("/unpacked/Pellmont");
        const QString marker = dir.path() + QStringLiteral("/started");
        const auto program = [&](const char* which) {
            return QByteArray("#!/bin/sh\necho ") + which + " > '" + QFile::encodeName(marker) + "'\n";
        };
        const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        ASSERT_TRUE(writeFile(InstallTree::programPath(installed), program("old"), exe));
        ASSERT_TRUE(writeFile(InstallTree::buildFile(installed), "5\n"));
        if (c.newTreeExists) {
            ASSERT_TRUE(writeFile(InstallTree::programPath(fresh), program("new"), exe));
            ASSERT_TRUE(writeFile(InstallTree::buildFile(fresh), "6\n"));
        }
        if (c.leftovers) {
            ASSERT_TRUE(writeFile(installed + QStringLiteral(".old/stale"), "x"));
            ASSERT_TRUE(writeFile(installed + QStringLiteral(".new/stale"), "x"));
        }
        QProcess gone;
        gone.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(gone.waitForStarted(30000));
        const qint64 pid = gone.processId();
        gone.kill();
        ASSERT_TRUE(gone.waitForFinished(30000));
        const QString script = dir.path() + QStringLiteral("/swap.sh");
        ASSERT_TRUE(UpdateInstaller::writeScript(script));

        QProcess bash;
        bash.start(QStringLiteral("/bin/bash"), {script, QString::number(pid),
                                                 installed, fresh});
        ASSERT_TRUE(bash.waitForFinished(60000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(marker).endsWith('\n'); }, std::chrono::seconds(60)));
        EXPECT_EQ(readFile(marker), QByteArray(c.started) + '\n');
        EXPECT_EQ(InstallTree::readBuild(installed), c.newTreeExists ? 6 : 5);
        EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".old")));
        EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".new")));
    }
}

// scripts/release packs with the zip tool; a zip written to a pipe carries its sizes after the data.
TEST(UpdateInstaller, UnpacksZipsMadeByTheZipTool) {
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "seekable");
        QTemporaryDir dir;
        const QString stage = dir.path() + QStringLiteral("/stage");
        const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        ASSERT_TRUE(writeFile(InstallTree::programPath(stage + QStringLiteral("/Pellmont")), "#!/bin/sh\nexit 0\n", exe));
        ASSERT_TRUE(writeFile(InstallTree::buildFile(stage + QStringLiteral("/Pellmont")), "6\n"));
        ASSERT_TRUE(QFile::link(QStringLiteral("pellmont"), stage + QStringLiteral("/Pellmont/bin/alias")));
        const QString zip = dir.path() + QStringLiteral("/update.zip");
        const QString command = streamed ? QStringLiteral("zip -qry - Pellmont > '%1'") : QStringLiteral("zip -qry '%1' Pellmont");
        ASSERT_TRUE(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.arg(zip)}, stage));

        const QString folder = dir.path() + QStringLiteral("/unpacked");
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(UpdateInstaller::unpack(zip, folder));
        const std::optional<QString> app = UpdateInstaller::findApplication(folder);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(InstallTree::readBuild(*app), 6);
        EXPECT_EQ(readFile(InstallTree::programPath(*app)), QByteArray("#!/bin/sh\nexit 0\n"));
        EXPECT_TRUE(QFileInfo(InstallTree::programPath(*app)).permissions() & QFileDevice::ExeOwner);
        EXPECT_EQ(QFileInfo(*app + QStringLiteral("/bin/alias")).symLinkTarget(), InstallTree::programPath(*app));
    }
}

}  // namespace
