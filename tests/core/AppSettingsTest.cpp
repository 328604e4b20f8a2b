/*
 * Checks how AppSettings reads, stores and announces its switches on top of a UserDefaults file,
 * and which version texts it takes from a BundleInfo. The storage tests share one path in the home
 * folder and open a second UserDefaults on it to see what a later run would read. They count on
 * the defaults at the start, so values from an earlier run must not be in that file.
 */
#include "core/AppSettings.h"
#include "core/BundleInfo.h"
#include "core/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QString settingsPath() { return QDir::homePath() + QStringLiteral("/settings.conf"); }

TEST(AppSettings, FirstStartDefaultsWriteNothing) {
    UserDefaults defaults(settingsPath());
    AppSettings settings(defaults);
    EXPECT_FALSE(settings.menuBarEnabled());
    EXPECT_FALSE(settings.localServerEnabled());
    EXPECT_TRUE(settings.networkRecordingEnabled());
    // Checked after the getters have run, so a getter that stored its default would fail here.
    EXPECT_FALSE(defaults.contains(AppSettings::menuBarKey));
    EXPECT_FALSE(defaults.contains(AppSettings::networkRecordingKey));
}

TEST(AppSettings, RecordingReadsTrueUnlessAStoredBooleanSaysFalse) {
    struct Case {
        QVariant stored;
        bool expected;
    };
    const Case cases[] = {
        {QVariant(false), false},
        {QStringLiteral("false"), false},  // what the INI file holds for a written false
        {QVariant(true), true},
        {QStringLiteral("off"), true},  // hand-written text is not a Boolean
        {QVariant(0), true},            // nor is a number
        {QVariant(), true},
    };
    for (const Case& c : cases) {
        UserDefaults defaults(settingsPath());
        // Clears the value of the previous case; for the invalid QVariant the key then stays
        // absent, which tests the default.
        defaults.remove(AppSettings::networkRecordingKey);
        if (c.stored.isValid()) defaults.setObject(AppSettings::networkRecordingKey, c.stored);
        // `defaults` is still alive here, so the stored value must be visible to a second object
        // before the first is destroyed.
        UserDefaults reread(settingsPath());  // as a new process would read the file
        EXPECT_EQ(AppSettings(reread).networkRecordingEnabled(), c.expected)
            << c.stored.toString().toStdString();
    }
}

TEST(AppSettings, SettersPersistAlwaysAndAnnounceOnlyChanges) {
    UserDefaults defaults(settingsPath());
    AppSettings settings(defaults);
    QSignalSpy menuBar(&settings, &AppSettings::menuBarEnabledChanged);
    QSignalSpy recording(&settings, &AppSettings::networkRecordingEnabledChanged);

    // Recording already reads true by default, yet the key must exist afterwards: an explicit
    // choice is stored even if it equals the default.
    settings.setNetworkRecordingEnabled(true);  // same value: written, not announced
    EXPECT_EQ(recording.count(), 0);
    EXPECT_EQ(defaults.boolObject(AppSettings::networkRecordingKey), std::optional<bool>(true));

    // The first call turns false into true and is announced; the second changes nothing, so the
    // count stays at 1.
    settings.setMenuBarEnabled(true);
    settings.setMenuBarEnabled(true);
    EXPECT_EQ(menuBar.count(), 1);
    settings.setLocalServerEnabled(true);

    UserDefaults reread(settingsPath());
    AppSettings next(reread);
    EXPECT_TRUE(next.menuBarEnabled());
    EXPECT_TRUE(next.localServerEnabled());
    EXPECT_TRUE(next.networkRecordingEnabled());
}

TEST(AppSettings, VersionTextsFallBackToADash) {
    const BundleInfo full(
        QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                    {QStringLiteral("CFBundleVersion"), QStringLiteral("42")}});
    EXPECT_EQ(AppSettings::currentAppVersion(full), QStringLiteral("2.1"));
    EXPECT_EQ(AppSettings::currentBuildNumber(full), QStringLiteral("42"));

    // Covers two ways to the dash: a version that is a number instead of text, and a build number
    // that is absent.
    const BundleInfo odd(QVariantMap{{QStringLiteral("CFBundleShortVersionString"), 7}});
    EXPECT_EQ(AppSettings::currentAppVersion(odd), QStringLiteral("\u2014"));
    EXPECT_EQ(AppSettings::currentBuildNumber(odd), QStringLiteral("\u2014"));

    // Without an argument the values come from the running program. The version need only be
    // non-empty, so a dash would pass, but the build number must be a real one.
    EXPECT_FALSE(AppSettings::currentAppVersion().isEmpty());
    EXPECT_NE(AppSettings::currentBuildNumber(), QStringLiteral("\u2014"));
}

}  // namespace
