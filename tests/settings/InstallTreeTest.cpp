/*
 * Builds small install trees in temporary folders and checks whether a program found there may
 * replace its own installation, and with which message it is refused. The first test varies where
 * the executable sits. The second keeps the place and alters the tree after its manifest is
 * written. Both compare whole messages, put together by the two text helpers, so a change of
 * wording in the program shows up here as a failure. The order of setup matters: the manifest
 * describes the tree as it stands when written, so whatever is added later counts as foreign.
 */
#include "settings/InstallTree.h"

#include "settings/UpdateFixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace UpdateFixture;

namespace {

// Wraps a reason in the fixed opening and adds the full stop, so reasons are passed without one:
// "it runs from a build folder" ends up as "...itself: it runs from a build folder."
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
    ASSERT_TRUE(writeManifest(tree));
    const QString build = dir.path() + QStringLiteral("/build");
    ASSERT_TRUE(writeFile(InstallTree::programPath(build), "#!/bin/sh\n", exe));
    // This folder has no build file either, yet the build folder message is expected below, so
    // that finding must win over "doesn't run from an installed copy".
    ASSERT_TRUE(writeFile(build + QStringLiteral("/CMakeCache.txt"), ""));
    const QString bare = dir.path() + QStringLiteral("/bare");
    ASSERT_TRUE(writeFile(InstallTree::programPath(bare), "#!/bin/sh\n", exe));
    const QString loose = dir.path() + QStringLiteral("/loose/pellmont");
    ASSERT_TRUE(writeFile(loose, "#!/bin/sh\n", exe));

    const struct {
        const char* name;
        QString executable;
        // Whether a root is reported. In this table each refused place also has an empty root; an
        // empty problem means no refusal.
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
    // The file holds "12\n"; the line end must not keep the number from being read.
    EXPECT_EQ(InstallTree::readBuild(tree), 12);

    // Another user's tree is not ours to replace (only root can hand it over in a test).
    if (::geteuid() == 0) {
        // Changes the owner of the top folder alone, not of the files in it, and that must be
        // enough for a refusal. It comes last because the checks above need the tree to belong to
        // this user.
        ASSERT_EQ(::chown(QFile::encodeName(tree).constData(), 65534, 65534), 0);
        EXPECT_EQ(InstallTree::locate(InstallTree::programPath(tree)).problem,
                  cantUpdate("its install folder belongs to another user"));
    }
}

// Adds the way out for a shared prefix. The added text starts with a space because the first
// sentence already ends in a full stop.
QString shared(const char* reason) {
    return cantUpdate(reason) +
           QStringLiteral(
               " Install it in a folder of its own to update it from here, such as: "
               "cmake --install build --prefix ~/.local/opt/pellmont");
}

// A tree may replace itself only while it holds nothing but what its install listed: anything
// else means the prefix is shared (~/.local, /usr/local), and swapping it would take other
// programs' files with it.
TEST(InstallTree, OnlyATreeHoldingNothingButItsManifestCanReplaceItself) {
    const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString foreign = shared("its folder holds other programs' files");
    const QString noList = shared("its folder has no list of the files it installed");
    using Change = std::function<bool(const QString& tree, const QString& elsewhere)>;
    const struct {
        const char* name;
        // Returns false if the change itself could not be made, which stops the test before it
        // judges a tree that was not altered.
        Change change;  // after the manifest is written
        QString problem;
    } cases[] = {
        {"its own files only", [](const QString&, const QString&) { return true; }, {}},
        {"another program's file",
         [](const QString& tree, const QString&) {
             return writeFile(tree + QStringLiteral("/share/keyrings/login.keyring"), "secret");
         },
         foreign},
        {"a hidden file",
         [](const QString& tree, const QString&) {
             return writeFile(tree + QStringLiteral("/.profile"), "x");
         },
         foreign},
        {"an empty folder it didn't install",
         [](const QString& tree, const QString&) {
             // No file is added, so a check that compared files alone would miss this.
             return QDir().mkpath(tree + QStringLiteral("/share/fonts"));
         },
         foreign},
        {"a folder where it installed a file",
         [](const QString& tree, const QString&) {
             // The path is still one the manifest lists; what differs is its kind. The file has to
             // go first, or the folder could not take its name.
             return QFile::remove(tree + QStringLiteral("/bin/pellmont-nettop")) &&
                    QDir().mkpath(tree + QStringLiteral("/bin/pellmont-nettop"));
         },
         foreign},
        {"a link where it installed a folder",
         [](const QString& tree, const QString& elsewhere) {
             return QDir(tree + QStringLiteral("/share/icons")).removeRecursively() &&
                    QFile::link(elsewhere, tree + QStringLiteral("/share/icons"));
         },
         foreign},
        {"a file it installed is gone",
         [](const QString& tree, const QString&) {
             // Missing entries are no obstacle: the check looks for things that would be lost in a
             // swap, and an absent file can't be.
             return QFile::remove(tree + QStringLiteral("/bin/pellmont-nettop"));
         },
         {}},
        {"no manifest",
         [](const QString& tree, const QString&) {
             return QFile::remove(InstallTree::manifestFile(tree));
         },
         noList},
        {"its manifest is a link",
         [](const QString& tree, const QString& elsewhere) {
             // The list stays readable through the link with the same content, so the refusal
             // rests on the manifest being a link. The answer is the missing list, not a foreign
             // file.
             const QString manifest = InstallTree::manifestFile(tree);
             return QFile::rename(manifest, elsewhere + QStringLiteral("/manifest")) &&
                    QFile::link(elsewhere + QStringLiteral("/manifest"), manifest);
         },
         noList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, as the changes delete, move and replace parts of the tree.
        QTemporaryDir dir;
        const QString tree = dir.path() + QStringLiteral("/Pellmont");
        const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
        // Lies beside the tree, not in it, so it doesn't count as foreign; it also creates the
        // folder that the link cases need.
        ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/hicolor/other.svg"), "<svg/>"));
        ASSERT_TRUE(writeFile(InstallTree::programPath(tree), "#!/bin/sh\n", exe));
        ASSERT_TRUE(writeFile(tree + QStringLiteral("/bin/pellmont-nettop"), "#!/bin/sh\n", exe));
        ASSERT_TRUE(writeFile(InstallTree::buildFile(tree), "12\n"));
        ASSERT_TRUE(writeFile(tree + QStringLiteral("/share/icons/hicolor/p.svg"), "<svg/>"));
        ASSERT_TRUE(writeManifest(tree));
        ASSERT_TRUE(c.change(tree, elsewhere));
        EXPECT_EQ(InstallTree::contentsProblem(tree), c.problem);
        const InstallTree found = InstallTree::locate(InstallTree::programPath(tree));
        // Unlike the places refused in the first test, a tree with foreign contents keeps its
        // root; the problem alone makes canUpdate() false.
        EXPECT_EQ(found.root, tree);
        EXPECT_EQ(found.problem, c.problem);
        EXPECT_EQ(found.canUpdate(), c.problem.isEmpty());
    }

    // A link the install made is an entry like any file: what it leads to is never walked.
    QTemporaryDir dir;
    const QString tree = dir.path() + QStringLiteral("/Pellmont");
    ASSERT_TRUE(writeFile(InstallTree::programPath(tree), "#!/bin/sh\n", exe));
    ASSERT_TRUE(writeFile(InstallTree::buildFile(tree), "12\n"));
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/lib/other.so"), "x"));
    // Made before the manifest, so the link belongs to what was installed, unlike the link swapped
    // in for share/icons above.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/lib"), tree + QStringLiteral("/lib")));
    ASSERT_TRUE(writeManifest(tree));
    EXPECT_EQ(InstallTree::contentsProblem(tree), QString());
}

}  // namespace
