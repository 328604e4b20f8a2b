/*
 * Checks typed settings written through one object and read back through a second one opened on
 * the same file name. It also checks where the program's folders lie and how private they are. The
 * path tests take their expected values from the XDG variables in the environment, which must
 * therefore be set before they run.
 */
#include "core/Paths.h"
#include "core/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(UserDefaults, ReadingsByKind) {
    UserDefaults d(QDir::homePath() + QStringLiteral("/kinds.conf"));
    d.setBool(QStringLiteral("b"), true);
    d.setInteger(QStringLiteral("i"), 42);
    d.setString(QStringLiteral("s"), QStringLiteral("hello"));
    d.setString(QStringLiteral("n"), QStringLiteral("7"));
    d.setString(QStringLiteral("yes"), QStringLiteral("YES"));

    UserDefaults r(d.fileName());  // reread from the file, where all types are text
    EXPECT_EQ(r.boolObject(QStringLiteral("b")), std::optional<bool>(true));
    // The optional form refuses 42 as a truth value, while boolValue() below takes it as true.
    // That form also accepts "YES" but turns "hello" into false.
    EXPECT_EQ(r.boolObject(QStringLiteral("i")), std::nullopt);
    EXPECT_EQ(r.boolObject(QStringLiteral("missing")), std::nullopt);
    EXPECT_TRUE(r.boolValue(QStringLiteral("b")));
    EXPECT_TRUE(r.boolValue(QStringLiteral("i")));
    EXPECT_TRUE(r.boolValue(QStringLiteral("yes")));
    EXPECT_FALSE(r.boolValue(QStringLiteral("s")));
    EXPECT_FALSE(r.boolValue(QStringLiteral("missing")));
    EXPECT_EQ(r.integerValue(QStringLiteral("i")), 42);
    EXPECT_EQ(r.integerValue(QStringLiteral("n")), 7);
    EXPECT_EQ(r.integerValue(QStringLiteral("b")), 1);
    // Text that is no number gives an empty optional here but a plain 0 from integerValue(), so
    // only the optional form can tell it from a stored zero.
    EXPECT_EQ(r.integerObject(QStringLiteral("s")), std::nullopt);
    EXPECT_EQ(r.integerValue(QStringLiteral("s")), 0);
    EXPECT_EQ(r.stringObject(QStringLiteral("s")), std::optional<QString>(QStringLiteral("hello")));
    EXPECT_EQ(r.stringObject(QStringLiteral("missing")), std::nullopt);
}

TEST(UserDefaults, DictionariesSurviveTheFile) {
    UserDefaults d(QDir::homePath() + QStringLiteral("/dict.conf"));
    d.setDictionary(QStringLiteral("m"), QVariantMap{{QStringLiteral("com.app"), 40}});
    UserDefaults r(d.fileName());
    EXPECT_EQ(r.dictionary(QStringLiteral("m")).value(QStringLiteral("com.app")).toInt(), 40);
    EXPECT_TRUE(r.dictionary(QStringLiteral("absent")).isEmpty());
}

TEST(Paths, FollowTheXdgFoldersAndIgnoreRelativeOnes) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(Paths::settingsFile(), config + QStringLiteral("/Pellmont/Pellmont.conf"));
    EXPECT_EQ(Paths::dataDirectory(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Pellmont"));
    EXPECT_EQ(UserDefaults::standard().fileName(), Paths::settingsFile());

    // The checks above need the variable as it was, so the change comes after them. The next call
    // must already see it, which rules out keeping the folder from the first call.
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Paths::dataDirectory(), QDir::homePath() + QStringLiteral("/.local/share/Pellmont"));
}

TEST(Paths, PrivateDirectoryIsOwnerOnly) {
    const QString dir = Paths::dataDirectory();
    ASSERT_TRUE(Paths::ensurePrivateDirectory(dir));
    const QFileInfo info(dir);
    EXPECT_TRUE(info.isDir());
    // An empty result means that none of the four masked bits is set.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

}  // namespace
