// Every test case gets a fresh temporary HOME and XDG folders of its own, whether CTest runs it
// alone or the test program runs whole, so no case sees what an earlier one left and no test
// touches a user's files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The temporary folder the program was started with; each case's own lies inside its home.
const QString& startTemp() {
    static const QString path = QDir::tempPath();
    return path;
}

// TMPDIR points inside the home too, so what a case's children leave behind when they are
// killed or end without unwinding (a death test, a run killed mid-way) goes with the home.
bool pointHomeAt(const QTemporaryDir& home) {
    if (!home.isValid()) return false;
    const QByteArray root = home.path().toUtf8();
    ::setenv("HOME", root.constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QByteArray dir = root + '/' + QByteArray(name).toLower();
        QDir().mkpath(QString::fromUtf8(dir));
        QFile::setPermissions(QString::fromUtf8(dir), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        ::setenv(name, dir.constData(), 1);
    }
    return true;
}

std::unique_ptr<QTemporaryDir> makeHome() {
    return std::make_unique<QTemporaryDir>(startTemp() + QStringLiteral("/pellmont-test-XXXXXX"));
}

class FreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = makeHome();
        if (!pointHomeAt(*home_)) std::abort();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Whatever a case left running (a child, a socket) must not make the next case fail, so
        // the folder goes only after the case's own objects are gone.
        home_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> home_;
};

}  // namespace

int main(int argc, char** argv) {
    startTemp();
    // A home for what runs before the first case (QApplication, test discovery).
    const auto startHome = makeHome();
    if (!pointHomeAt(*startHome)) return 2;
    // The offscreen platform's own screen is 800 x 800, smaller than the main window's
    // minimum; a desktop-sized screen keeps window geometry as it is on a real desktop.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        const QByteArray offscreen =
            "offscreen:configfile=" PELLMONT_FIXTURES "/screens/desktop.json";
        ::setenv("QT_QPA_PLATFORM", offscreen.constData(), 1);
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pellmont"));
    QApplication::setApplicationName(QStringLiteral("Pellmont"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    return RUN_ALL_TESTS();
}
