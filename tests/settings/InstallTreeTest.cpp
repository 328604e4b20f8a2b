/*
 * Lays out four small program folders in a temporary directory and checks what InstallTree::locate
 * says of the program in each: whether a root is found, which problem is reported and whether it
 * can update. The files must be on disk before the loop, since the table holds only paths and
 * expected answers. The ownership check comes last because it changes the tree that the first row
 * needs intact.
 */
#include "settings/InstallTree.h"

#include "settings/UpdateFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace UpdateFixture;

namespace {

// The reason is given without its full stop, which is added here; the result is compared with the
// reported problem word for word.
QString cantUpdate(const char* reason) {
    return QStringLiteral("This copy of Pellmont can't update itself: ") +
           QString::fromUtf8(reason) + u'.';
}

TEST(InstallTree, OnlyAnInstalledTreeOfThisUserCanReplaceItself) {
    QTemporaryDir dir;
    const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString tree = dir.path() + QStringLiteral("/Pellmont");
    ASSERT_TRUE(writeFile(InstallTree::programPath(tree), "#!/bin/sh\n", exe));
    ASSERT_TRUE(writeFile(InstallTree::buildFile(tree), "12\n"));
    const QString build = dir.path() + QStringLiteral("/build");
    ASSERT_TRUE(writeFile(InstallTree::programPath(build), "#!/bin/sh\n", exe));
    // Only this file, empty as it is, sets the build folder apart from the bare one below, and it
    // alone changes the reported reason.
    ASSERT_TRUE(writeFile(build + QStringLiteral("/CMakeCache.txt"), ""));
    const QString bare = dir.path() + QStringLiteral("/bare");
    ASSERT_TRUE(writeFile(InstallTree::programPath(bare), "#!/bin/sh\n", exe));
    // The program sits directly in its folder, not at the place programPath gives.
    const QString loose = dir.path() + QStringLiteral("/loose/pellmont");
    ASSERT_TRUE(writeFile(loose, "#!/bin/sh\n", exe));

    const struct {
        const char* name;
        QString executable;
        bool found;
        QString problem;
    } cases[] = {
        {"install tree", InstallTree::programPath(tree), true, {}},
        {"build folder", InstallTree::programPath(build), false,
         cantUpdate("it runs from a build folder")},
        {"no build file", InstallTree::programPath(bare), false,
         cantUpdate("it doesn't run from an installed copy")},
        {"not in a bin folder", loose, false, cantUpdate("it doesn't run from an installed copy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InstallTree found = InstallTree::locate(c.executable);
        EXPECT_EQ(!found.root.isEmpty(), c.found);
        EXPECT_EQ(found.problem, c.problem);
        EXPECT_EQ(found.canUpdate(), c.found && c.problem.isEmpty());
        // Never a login item for a build folder or a temporary folder.
        EXPECT_FALSE(found.loginProgram().has_value());
    }
    // The file holds "12" and a line break, which must not disturb the number.
    EXPECT_EQ(InstallTree::readBuild(tree), 12);

    // Another user's tree is not ours to replace (only root can hand it over in a test).
    if (::geteuid() == 0) {
        // Changes the owner of the top folder alone, not of the files in it, and that is enough to
        // turn the answer.
        ASSERT_EQ(::chown(QFile::encodeName(tree).constData(), 65534, 65534), 0);
        EXPECT_EQ(InstallTree::locate(InstallTree::programPath(tree)).problem,
                  cantUpdate("its install folder belongs to another user"));
    }
}

}  // namespace
