// Every test program runs each case in its own process (CTest runs them one by one), and each
// process gets a fresh temporary HOME and XDG folders, so no test touches a user's files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pellmont-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QByteArray root = home.path().toUtf8();
    ::setenv("HOME", root.constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray dir = root + '/' + QByteArray(name).toLower();
        QDir().mkpath(QString::fromUtf8(dir));
        QFile::setPermissions(QString::fromUtf8(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        ::setenv(name, dir.constData(), 1);
    }
    // The offscreen platform's own screen is 800 x 800, smaller than the main window's
    // minimum; a desktop-sized screen keeps window geometry as it is on a real desktop.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        const QByteArray offscreen = "offscreen:configfile=" PELLMONT_FIXTURES "/screens/desktop.json";
        ::setenv("QT_QPA_PLATFORM", offscreen.constData(), 1);
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pellmont"));
    QApplication::setApplicationName(QStringLiteral("Pellmont"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
