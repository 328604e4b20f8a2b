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

}  // namespace
