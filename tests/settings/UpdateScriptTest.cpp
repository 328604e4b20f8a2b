/*
 * Runs the swap script, the unpacker and the release script on real files in temporary folders,
 * and judges them by what is left on disk. The swap cases start bash on a freshly written script
 * and wait for the program it launches to write a marker. The zip case packs a small tree with the
 * command-line tool and reads it back through UpdateInstaller. The release case puts a wrapper for
 * cmake first on the PATH and sends the script's output through parseAppcast, verifySignature and
 * unpack. Each pass of a loop writes to a folder of its own, so no output carries over to the
 * next.
 */
#include "settings/AppcastParser.h"
#include "settings/InstallTree.h"
#include "settings/UpdateInstaller.h"

#include "settings/UpdateFixture.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

using namespace UpdateFixture;

namespace {

// The swap script run directly: a tree that says which copy started, a finished pid. Only a
// real folder holding a regular, executable bin/pellmont takes the installed tree's place, and
// only an installed tree that holds nothing but what its manifest lists is moved; anything else
// leaves the old tree where it was, as it was, and starts it.
TEST(UpdateScript, SwapsOrPutsTheInstalledTreeBackAndStartsIt) {
    const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Builds the new tree at `fresh`; `installed` and `other` (a valid tree elsewhere) are given.
    using Make =
        std::function<bool(const QString& fresh, const QString& installed, const QString& other)>;
    // The program writes the name of its own tree to the marker, so the marker tells which copy
    // was started. The path stands in single quotes inside the script, so it must not hold a
    // single quote itself.
    const auto program = [](const QString& marker, const char* which) {
        return QByteArray("#!/bin/sh\necho ") + which + " > '" + QFile::encodeName(marker) + "'\n";
    };
    // Writes the least that makes a tree here: an executable program and a build file. It writes
    // no manifest, so the installed tree needs writeManifest afterwards.
    const auto tree = [&](const QString& root, const QString& marker, const char* which,
                          const QByteArray& build) {
        return writeFile(InstallTree::programPath(root), program(marker, which), exe) &&
               writeFile(InstallTree::buildFile(root), build);
    };
    const QString keyring = QStringLiteral("/share/keyrings/login.keyring");
    // Changes the installed tree after its manifest was written.
    using Spoil = std::function<bool(const QString& installed)>;
    // An empty make stands for a valid new tree of build 6, and an empty spoil for an installed
    // tree left as its manifest describes it. The value of started also settles which build must
    // be in place at the end: "new" means 6 and "old" means 5.
    const struct {
        const char* name;
        bool leftovers;  // an earlier attempt's .old and .new
        const char* started;
        Make make;
        Spoil spoil = {};
    } cases[] = {
        {"swap", false, "new", {}},
        {"swap over an earlier attempt's leftovers", true, "new", {}},
        {"no new tree: the old tree starts again", false, "old",
         [](const QString&, const QString&, const QString&) { return true; }},
        {"the new tree is a link to the installed one", false, "old",
         [](const QString& fresh, const QString& installed, const QString&) {
             // QFile::link creates no folders, so the parent is made first. If this link were
             // moved to the installed path, it would point at itself.
             return QDir().mkpath(QFileInfo(fresh).absolutePath()) && QFile::link(installed, fresh);
         }},
        {"the new tree is a link to another tree", false, "old",
         [](const QString& fresh, const QString&, const QString& other) {
             // The target is a complete tree of build 7, so being a link is the only thing wrong
             // with the new tree.
             return QDir().mkpath(QFileInfo(fresh).absolutePath()) && QFile::link(other, fresh);
         }},
        {"its bin folder is a link", false, "old",
         [](const QString& fresh, const QString&, const QString& other) {
             // The build file goes first because writing it creates the tree's root, which the
             // link needs.
             return writeFile(InstallTree::buildFile(fresh), "6\n") &&
                    QFile::link(other + QStringLiteral("/bin"), fresh + QStringLiteral("/bin"));
         }},
        {"its program is a link", false, "old",
         [](const QString& fresh, const QString&, const QString& other) {
             return writeFile(InstallTree::buildFile(fresh), "6\n") &&
                    QDir().mkpath(fresh + QStringLiteral("/bin")) &&
                    QFile::link(InstallTree::programPath(other), InstallTree::programPath(fresh));
         }},
        {"its program is not executable", false, "old",
         [&](const QString& fresh, const QString&, const QString&) {
             return writeFile(InstallTree::programPath(fresh), "#!/bin/sh\n",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    writeFile(InstallTree::buildFile(fresh), "6\n");
         }},
        {"its program is a folder", false, "old",
         [](const QString& fresh, const QString&, const QString&) {
             // Making a folder below the program's path turns that path itself into a folder.
             // Folders normally carry the execute bit, so a test for that bit alone would accept
             // it.
             return writeFile(InstallTree::buildFile(fresh), "6\n") &&
                    QDir().mkpath(InstallTree::programPath(fresh) + QStringLiteral("/x"));
         }},
        {"the installed tree holds another program's file",
         true,
         "old",
         {},
         [&](const QString& installed) { return writeFile(installed + keyring, "secret"); }},
        {"the installed tree holds a folder it didn't install",
         false,
         "old",
         {},
         [](const QString& installed) {
             // The folder is empty, so a comparison that looked at files alone would miss it.
             return QDir().mkpath(installed + QStringLiteral("/share/fonts"));
         }},
        {"the installed tree has no manifest",
         false,
         "old",
         {},
         [](const QString& installed) {
             // Without a manifest nothing vouches for what the tree holds, and that has to count
             // as a refusal, not as an empty list of objections.
             return QFile::remove(InstallTree::manifestFile(installed));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The space, the double quotes and the dollar sign would split or expand if the script
        // used the path unquoted or evaluated it a second time. Here $HOME is part of a folder's
        // name.
        const QString installed = dir.path() + QStringLiteral("/my \"apps\" $HOME/Pellmont");
        const QString unpacked = dir.path() + QStringLiteral("/unpacked");
        const QString fresh = unpacked + QStringLiteral("/Pellmont");
        const QString other = dir.path() + QStringLiteral("/other/Pellmont");
        const QString marker = dir.path() + QStringLiteral("/started");
        ASSERT_TRUE(tree(installed, marker, "old", "5\n"));
        // Written after the tree, so that it lists the tree's files, and before spoil, so that
        // what spoil adds is missing from it.
        ASSERT_TRUE(writeManifest(installed));
        if (c.spoil) {
            ASSERT_TRUE(c.spoil(installed));
        }
        // Taken after spoil, so that a foreign file or folder belongs to what must survive. The
        // leftovers come later but lie beside the tree, not in it.
        const QStringList installedBefore = snapshot(installed);
        ASSERT_TRUE(tree(other, marker, "other", "7\n"));
        if (c.make) {
            ASSERT_TRUE(c.make(fresh, installed, other));
        } else {
            ASSERT_TRUE(tree(fresh, marker, "new", "6\n"));
        }
        if (c.leftovers) {
            ASSERT_TRUE(writeFile(installed + QStringLiteral(".old/stale"), "x"));
            ASSERT_TRUE(writeFile(installed + QStringLiteral(".new/stale"), "x"));
        }
        // Yields the pid of a process that has really ended. The wait after the kill matters,
        // because a killed child that nobody has collected remains a zombie and its pid still
        // looks alive. The pid is read before the kill, since QProcess gives 0 once the process
        // has finished.
        QProcess gone;
        gone.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(gone.waitForStarted(30000));
        const qint64 pid = gone.processId();
        gone.kill();
        ASSERT_TRUE(gone.waitForFinished(30000));
        const QString script = dir.path() + QStringLiteral("/swap.sh");
        ASSERT_TRUE(UpdateInstaller::writeScript(script));

        QProcess bash;
        // The new tree lies inside the last argument, the folder that must be gone at the end.
        bash.start(QStringLiteral("/bin/bash"),
                   {script, QString::number(pid), installed, fresh, unpacked});
        ASSERT_TRUE(bash.waitForFinished(60000));
        // The launched program can still be running when bash has ended, and the shell creates the
        // marker before echo fills it. Waiting for the line feed avoids reading it empty.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(marker).endsWith('\n'); },
                                           std::chrono::seconds(60)));
        EXPECT_EQ(readFile(marker), QByteArray(c.started) + '\n');
        EXPECT_TRUE(InstallTree::holdsProgram(installed));
        // The marker shows which program ran and the build shows which tree is in place, so the
        // two are checked separately.
        EXPECT_EQ(InstallTree::readBuild(installed), QByteArray(c.started) == "new" ? 6 : 5);
        if (QByteArray(c.started) == "old") {
            EXPECT_EQ(snapshot(installed), installedBefore);
        }
        EXPECT_EQ(InstallTree::readBuild(other), 7);
        // A tree it may not move is refused before anything is removed beside it either.
        const bool refused = bool(c.spoil);
        // Only cases with a spoil count as refused. With the foreign file, refused and leftovers
        // are both true, so .old and .new must still be there. In the swap over leftovers refused
        // is false, so both must be gone.
        EXPECT_EQ(QFileInfo::exists(installed + QStringLiteral(".old")), refused && c.leftovers);
        EXPECT_EQ(QFileInfo::exists(installed + QStringLiteral(".new")), refused && c.leftovers);
        // The attempt's unpacked folder and the script itself are gone, whatever happened.
        EXPECT_FALSE(QFileInfo(unpacked).exists() || QFileInfo(unpacked).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(script));
    }
}

// scripts/release packs with the zip tool; a zip written to a pipe carries its sizes after the data.
TEST(UpdateInstaller, UnpacksZipsMadeByTheZipTool) {
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "seekable");
        QTemporaryDir dir;
        const QString stage = dir.path() + QStringLiteral("/stage");
        const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        ASSERT_TRUE(writeFile(InstallTree::programPath(stage + QStringLiteral("/Pellmont")),
                              "#!/bin/sh\nexit 0\n", exe));
        ASSERT_TRUE(writeFile(InstallTree::buildFile(stage + QStringLiteral("/Pellmont")), "6\n"));
        // The relative target keeps the link inside the tree wherever it is unpacked.
        ASSERT_TRUE(
            QFile::link(QStringLiteral("pellmont"), stage + QStringLiteral("/Pellmont/bin/alias")));
        const QString zip = dir.path() + QStringLiteral("/update.zip");
        // The -y option stores the link as a link, not as a copy of the program it leads to. In
        // the streamed form zip writes to standard output, where it can't go back to fill in
        // sizes.
        const QString command = streamed ? QStringLiteral("zip -qry - Pellmont > '%1'")
                                         : QStringLiteral("zip -qry '%1' Pellmont");
        ASSERT_TRUE(
            run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.arg(zip)}, stage));

        const QString folder = dir.path() + QStringLiteral("/unpacked");
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(UpdateInstaller::unpack(zip, folder));
        const std::optional<QString> app = UpdateInstaller::findApplication(folder);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(InstallTree::readBuild(*app), 6);
        EXPECT_EQ(readFile(InstallTree::programPath(*app)), QByteArray("#!/bin/sh\nexit 0\n"));
        EXPECT_TRUE(QFileInfo(InstallTree::programPath(*app)).permissions() &
                    QFileDevice::ExeOwner);
        // symLinkTarget gives an absolute path even for a relative link, so the target pellmont
        // compares equal to the full path of the program beside it.
        EXPECT_EQ(QFileInfo(*app + QStringLiteral("/bin/alias")).symLinkTarget(),
                  InstallTree::programPath(*app));
    }
}

// scripts/release with the real configure step (so the version reaches the build's own
// texts) and a stand-in for compiling and installing: it skips the compile and installs this
// test's own build with the real install rules, then gives the tree the configured build
// number.
TEST(ReleaseScript, OffersTheVersionAndBuildItWasGiven) {
    // Looked up before the wrapper's folder enters any PATH. The wrapper needs this full path, as
    // it would otherwise start itself.
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty());
    QTemporaryDir dir;
    const QString bin = dir.path() + QStringLiteral("/bin");
    // The wrapper goes by its first argument. With --install it takes the files from the build
    // this test belongs to, then copies the build file from "$2", the folder the script
    // configured. It reads the prefix from "$4", so the script has to call --install DIR --prefix
    // PREFIX in that order. An unknown call ends with 2, so that it shows up as a failure.
    ASSERT_TRUE(writeFile(
        bin + QStringLiteral("/cmake"),
        QStringLiteral(R"SH(#!/bin/sh
case "$1" in
  -S) exec '%1' "$@" >/dev/null ;;
  --build) exit 0 ;;
  --install)
    '%1' --install '%2' --prefix "$4" --strip >/dev/null &&
      cp "$2/generated/build" "$4/share/pellmont/build" ;;
  *) exit 2 ;;
esac
)SH")
            .arg(cmake, QFileInfo(QStringLiteral(PELLMONT_BIN_DIR "/..")).canonicalFilePath())
            .toUtf8(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    SigningKey key;
    ASSERT_TRUE(key.make(dir.path(), QStringLiteral("release")));
    const QString script = QStringLiteral(PELLMONT_FIXTURES "/../../scripts/release");
    const QString base = QStringLiteral("https://updates.example.org/pellmont");

    // Since leading holds both version and build, a case can leave one out: with {"7"} the script
    // gets four arguments in place of five.
    const struct {
        const char* name;
        QStringList leading;  // before KEYFILE OUTDIR BASEURL
        const char* version;  // nullptr: refused
        long long build;
    } cases[] = {
        {"version and build", {"1.4.0", "7"}, "1.4.0", 7},
        {"pre-release version", {"2.0.0-beta.2", "12"}, "2.0.0-beta.2", 12},
        {"no version", {"7"}, nullptr, 0},
        {"not a version", {"1.4.0\"<x>", "7"}, nullptr, 0},
        {"empty version", {"", "7"}, nullptr, 0},
        {"build not a number", {"1.4.0", "7a"}, nullptr, 0},
        {"build 0", {"1.4.0", "0"}, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The difference is the case's index, so the third case writes to out-2; this needs c to
        // be a reference into the array. A separate folder keeps an appcast.xml of an accepted
        // case from being found by a refused one.
        const QString out = dir.path() + QStringLiteral("/out-") + QString::number(&c - cases);
        QProcess release;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
        // A value set around the test run must not reach the script, because the build has to come
        // from the arguments.
        env.remove(QStringLiteral("PELLMONT_BUILD_NUMBER"));
        release.setProcessEnvironment(env);
        release.setProcessChannelMode(QProcess::MergedChannels);
        release.start(script, c.leading + QStringList{key.keyFile, out, base});
        ASSERT_TRUE(release.waitForFinished(120000));
        const QString said = QString::fromUtf8(release.readAll());
        if (!c.version) {
            EXPECT_NE(release.exitCode(), 0) << said.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/appcast.xml")));
            continue;
        }
        ASSERT_EQ(release.exitCode(), 0) << said.toStdString();
        const std::optional<AvailableUpdate> offer =
            parseAppcast(readFile(out + QStringLiteral("/appcast.xml")));
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->version, QString::fromUtf8(c.version));
        EXPECT_EQ(offer->build, c.build);
        // Version 1.4.0 and build 7 give Pellmont-1.4.0-7.zip.
        const QString zip =
            QStringLiteral("Pellmont-%1-%2.zip").arg(QString::fromUtf8(c.version)).arg(c.build);
        EXPECT_EQ(offer->downloadURL.toString(), base + u'/' + zip);
        EXPECT_TRUE(UpdateInstaller::verifySignature(
            out + u'/' + zip, readFile(out + u'/' + zip + QStringLiteral(".sig")), key.publicKey));
        // The script has to print the public half of the key it signed with, the same one the
        // signature was just checked against.
        EXPECT_TRUE(said.contains(QStringLiteral("updatePublicKey=") + key.publicKey))
            << said.toStdString();
        // The archive holds the tree with the build it was offered as.
        const QString unpacked = out + QStringLiteral("/unpacked");
        ASSERT_TRUE(QDir().mkpath(unpacked));
        ASSERT_TRUE(UpdateInstaller::unpack(out + u'/' + zip, unpacked));
        const std::optional<QString> app = UpdateInstaller::findApplication(unpacked);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(InstallTree::readBuild(*app), c.build);
        // It carries the manifest of what it holds, so once swapped in it can update again.
        EXPECT_TRUE(readFile(InstallTree::manifestFile(*app)).contains("\nbin/pellmont-nettop\n"));
        EXPECT_EQ(InstallTree::contentsProblem(*app), QString());
    }
}

}  // namespace
