#include "settings/UpdateService.h"
#include "settings/UpdateInstaller.h"

#include "settings/UpdateFixture.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace UpdateFixture;
using TestSupport::waitUntil;

namespace {

// Each arg call fills the lowest marker left, so the build has to come before the address. The
// address goes in unescaped and must hold no character that is special in XML. The build may be
// negative: the older-build case passes -1.
QByteArray feedFor(long long build, const QString& url) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<rss><channel><item>\n"
               "  <version>2.0</version>\n  <build>%1</build>\n  <url>%2</url>\n"
               "  <releaseNotes>Faster.</releaseNotes>\n</item></channel></rss>\n")
        .arg(build)
        .arg(url)
        .toUtf8();
}

// Ask this only after a call has moved the service to Checking or Downloading, as it is true at
// once for an idle service. A successful installation stays in Installing and so never settles,
// which is why checkAndInstall watches terminations too.
bool settled(const UpdateService& s) {
    return !std::holds_alternative<UpdateService::Checking>(s.state()) &&
           !std::holds_alternative<UpdateService::Downloading>(s.state()) &&
           !std::holds_alternative<UpdateService::Installing>(s.state());
}

// In any other state this gives a text that no expected message equals, so a comparison fails with
// something readable.
QString failure(const UpdateService& s) {
    const auto* f = std::get_if<UpdateService::Failed>(&s.state());
    return f ? f->message : QStringLiteral("<not failed>");
}

TEST(UpdateHost, OnlyBareHostsWithOptionalPortMakeAFeed) {
    // Apart from the empty one, each refused host departs from a bare host in one respect, such as
    // the port 99999, which is above the highest possible port, 65535. The IPv6 address needs its
    // brackets to keep its own colons apart from the one before the port.
    const struct {
        const char* host;
        const char* feed;  // nullptr: refused
    } cases[] = {
        {"updates.example.org", "https://updates.example.org/pellmont/appcast.xml"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/pellmont/appcast.xml"},
        {"[::1]:8443", "https://[::1]:8443/pellmont/appcast.xml"},
        {"localhost", "https://localhost/pellmont/appcast.xml"},
        {"", nullptr},
        {"user@example.org", nullptr},
        {"example.org/path", nullptr},
        {"example.org?q=1", nullptr},
        {"example.org#x", nullptr},
        {"https://example.org", nullptr},
        {"example.org:99999", nullptr},
        {"exa mple.org", nullptr},
        {"-bad.example.org", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto url = UpdateEnvironment::feedURL(QString::fromUtf8(c.host));
        // After this assertion a url implies that c.feed isn't null, which the comparison below
        // relies on.
        ASSERT_EQ(url.has_value(), c.feed != nullptr);
        if (url) {
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.feed));
        }
    }
}

class UpdateCheck : public ::testing::Test {
protected:
    // When this assertion fails in a test that uses the fixture directly, gtest skips the test's
    // body.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Build 5 is what the feeds are measured against: 6 is newer, 5 and -1 are not. The transfer
    // timeout is long, so that the stall tests end by the much shorter deadlines they set
    // themselves. Key, installed tree and work folder aren't needed for a check;
    // installEnvironment adds them.
    UpdateEnvironment environment() {
        UpdateEnvironment env;
        env.host = server.host();
        env.tls = server.tls();
        env.currentBuild = 5;
        env.transferTimeoutMs = 60000;
        return env;
    }
    // A failed assertion returns from this helper only: the test is marked as failed, but its
    // caller goes on.
    void serveFeed(const QByteArray& feed) {
        ASSERT_TRUE(writeFile(server.root() + QStringLiteral("/pellmont/appcast.xml"), feed));
    }

    HttpsServer server;
};

TEST_F(UpdateCheck, EndsInTheStateItsResultCalls) {
    using S = UpdateService::State;
    const QString zip = QStringLiteral("https://example.org/Pellmont.zip");
    AvailableUpdate newer{QStringLiteral("2.0"), 6, QUrl(zip), QStringLiteral("Faster."),
                          std::nullopt};
    // The flag userInitiated decides how a fault ends: the same 404 gives Failed when the user
    // asked and Idle when the check was silent. A newer build is reported either way. The
    // oversized feed starts with 1,048,577 spaces, so it has passed 1 MiB before its first tag.
    const struct {
        const char* name;
        std::optional<QByteArray> feed;  // absent: 404
        bool userInitiated;
        S expected;
        // An empty string already means the server's own host, so "-" is the sign for clearing the
        // host.
        QString host = {};  // empty: the server
    } cases[] = {
        {"newer build", feedFor(6, zip), true, UpdateService::Available{newer}},
        {"newer build, silent", feedFor(6, zip), false, UpdateService::Available{newer}},
        {"same build", feedFor(5, zip), true, UpdateService::UpToDate{}},
        {"older build", feedFor(-1, zip), true, UpdateService::UpToDate{}},
        {"404", std::nullopt, true,
         UpdateService::Failed{UpdateError::description(UpdateError::badResponse)}},
        {"404, silent", std::nullopt, false, UpdateService::Idle{}},
        {"malformed", QByteArray("<rss><build>6</build>"), true,
         UpdateService::Failed{UpdateError::description(UpdateError::malformedFeed)}},
        {"malformed, silent", QByteArray("<rss><build>6</build>"), false, UpdateService::Idle{}},
        {"feed beyond 1 MiB", QByteArray((1 << 20) + 1, ' ') + feedFor(6, zip), true,
         UpdateService::Failed{UpdateError::tooLarge()}},
        {"no host", feedFor(6, zip), true, UpdateService::NotSetUp{}, QStringLiteral("-")},
        {"no host, silent", feedFor(6, zip), false, UpdateService::Idle{}, QStringLiteral("-")},
        {"invalid host", feedFor(6, zip), true, UpdateService::Failed{UpdateError::invalidServer()},
         QStringLiteral("a/b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's root is shared by all cases. Without this the 404 cases would be served the
        // feed of the case before.
        QFile::remove(server.root() + QStringLiteral("/pellmont/appcast.xml"));
        if (c.feed) serveFeed(*c.feed);
        UpdateEnvironment env = environment();
        if (c.host == u"-")
            env.host.clear();
        else if (!c.host.isEmpty())
            env.host = c.host;
        UpdateService service(env);
        // Connected before the check starts, so that the change to Checking is counted.
        QSignalSpy changes(&service, &UpdateService::stateChanged);
        service.checkForUpdates(c.userInitiated);
        // The service enters Checking before the call returns, even when the host is absent or
        // invalid; that outcome follows later.
        EXPECT_TRUE(std::holds_alternative<UpdateService::Checking>(service.state()));
        // A second check while one runs changes nothing.
        service.checkForUpdates(true);
        ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
        // The second call passed true, yet a silent check must still end as a silent one, so the
        // flag of the first call counts.
        EXPECT_EQ(service.state(), c.expected);
        // One change leads into Checking and one out of it. A silent check without a host goes
        // from Idle to Checking and back to Idle, which also makes two.
        EXPECT_EQ(changes.count(), 2);
    }
}

TEST_F(UpdateCheck, AgainWhileAvailablePassesThroughChecking) {
    serveFeed(feedFor(9, server.url(QStringLiteral("/x.zip"))));
    UpdateService service(environment());
    service.checkForUpdates(false);
    ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
    const UpdateService::State first = service.state();
    ASSERT_TRUE(service.availableUpdate());
    // Created after the first check has ended, so it counts the changes of the second one alone.
    QSignalSpy changes(&service, &UpdateService::stateChanged);
    service.checkForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
    // The feed hasn't changed, so the offer must compare equal to the first; only the count below
    // shows that Checking came in between.
    EXPECT_EQ(service.state(), first);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(UpdateCheck, AStalledServerEndsTheCheck) {
    serveFeed(feedFor(9, server.url(QStringLiteral("/x.zip"))));
    // The server holds back its answer for a file that has a neighbour with the added ending
    // .stall. The neighbour's presence is enough, so it stays empty.
    ASSERT_TRUE(writeFile(server.root() + QStringLiteral("/pellmont/appcast.xml.stall"), ""));
    UpdateEnvironment env = environment();
    // Far below the 60 seconds of the transfer timeout, so it is this deadline that runs out
    // first.
    env.feedDeadlineMs = 1500;
    UpdateService service(env);
    service.checkForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
    EXPECT_EQ(failure(service), UpdateError::timedOut());
}

// What a user reads when the way to the server is not secure: never the TLS library's codes.
TEST_F(UpdateCheck, AnInsecureServerSaysWhatWentWrong) {
    serveFeed(feedFor(9, server.url(QStringLiteral("/x.zip"))));
    HttpsServer plain;
    ASSERT_TRUE(plain.start(false));
    const QString handshake = QStringLiteral("The update server's secure connection failed: ");
    const struct {
        const char* name;
        std::function<void(UpdateEnvironment&)> change;
        QString expected;  // ends in ": " when a detail follows
    } cases[] = {
        {"feed redirected to plain http",
         [this](UpdateEnvironment&) {
             // The first request still goes to the server over HTTPS; only the target named in the
             // .redirect file is plain http.
             writeFile(
                 server.root() + QStringLiteral("/pellmont/appcast.xml.redirect"),
                 QStringLiteral("http://%1/pellmont/appcast.xml").arg(server.host()).toUtf8());
         },
         UpdateError::insecureRedirect(UpdateError::feed)},
        {"host speaking plain http", [&plain](UpdateEnvironment& e) { e.host = plain.host(); },
         handshake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateEnvironment env = environment();
        c.change(env);
        UpdateService service(env);
        service.checkForUpdates(true);
        ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
        const QString message = failure(service);
        // The trailing space marks the text as a prefix. The detail after it comes from the failed
        // handshake and isn't fixed here, so the test asks only that it is longer than three
        // characters.
        if (c.expected.endsWith(u' ')) {
            EXPECT_TRUE(message.startsWith(c.expected)) << message.toStdString();
            EXPECT_GT(message.size(), c.expected.size() + 3)
                << "no detail: " << message.toStdString();
        } else {
            EXPECT_EQ(message, c.expected);
        }
        // OpenSSL's raw error strings have a form like "error:code:SSL routines:reason", so these
        // two words reveal one that was passed on to the user.
        EXPECT_FALSE(message.contains(QStringLiteral("error:"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("routines"))) << message.toStdString();
        QFile::remove(server.root() + QStringLiteral("/pellmont/appcast.xml.redirect"));
    }
}

TEST(UpdateInstallGuard, InstallDoesNothingWithoutAnOffer) {
    UpdateService service;
    // setState puts the service into each state directly, with no check and no server. Checking
    // belongs here too, because an installation must not start while the answer is still awaited.
    for (const UpdateService::State& s :
         {UpdateService::State{UpdateService::Idle{}},
          UpdateService::State{UpdateService::UpToDate{}},
          UpdateService::State{UpdateService::Failed{QStringLiteral("x")}},
          UpdateService::State{UpdateService::Checking{}}}) {
        service.setState(s);
        service.installUpdate();
        EXPECT_EQ(service.state(), s);
    }
}

}  // namespace

namespace {

// An installed tree of its own (it holds what its manifest lists) at a path with a space and a
// quote, a signed zip of its successor on the local server, and a stand-in process whose pid
// the updater waits for. The installed program writes "old" to the marker.
class UpdateInstall : public UpdateCheck {
protected:
    // A failed assertion in the base SetUp returns from that function only, so the lines below it
    // still run.
    void SetUp() override {
        UpdateCheck::SetUp();
        ASSERT_TRUE(dir.isValid());
        installed = dir.path() + QStringLiteral("/apps dir's/Pellmont");
        work = dir.path() + QStringLiteral("/updates");
        marker = dir.path() + QStringLiteral("/started");
        // The marker lies outside the folder with the quote in its name, because its path stands
        // in single quotes in the program.
        ASSERT_TRUE(
            writeFile(InstallTree::programPath(installed),
                      "#!/bin/sh\necho old > '" + QFile::encodeName(marker) + "'\n",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_TRUE(writeFile(InstallTree::buildFile(installed), "5\n"));
        ASSERT_TRUE(writeManifest(installed));
        ASSERT_TRUE(key.make(dir.path(), QStringLiteral("signing")));
        ASSERT_TRUE(otherKey.make(dir.path(), QStringLiteral("other")));
        // Taken last, so that the tree and the keys are part of it. A test that adds files outside
        // the work folder has to take it again.
        before = snapshot(dir.path());
    }
    void TearDown() override {
        // Tests that never reach terminate leave the 600-second sleep running.
        if (standIn.state() != QProcess::NotRunning) {
            standIn.kill();
            standIn.waitForFinished(10000);
        }
    }

    // The successor's entries: a program that leaves the marker, and its build file.
    std::vector<ZipEntry> successor(const QByteArray& build = "6") const {
        // The program writes "$0", the path it was started by, so the marker shows where the tree
        // lay when its program ran.
        const QByteArray program = "#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(marker) + "'\n";
        // The cases that alter the program reach it as entry 1, so the order here must stay.
        return {{ZipEntry::folder, "Pellmont/"},
                {ZipEntry::file, "Pellmont/bin/pellmont", program, 0755},
                {ZipEntry::file, "Pellmont/share/pellmont/build", build + "\n"}};
    }
    // Serves the zip (signed unless told otherwise) and a feed offering build 6 at `url`.
    void publish(const std::vector<ZipEntry>& entries, bool sign = true, const QString& url = {}) {
        const QString zip = server.root() + QStringLiteral("/Pellmont-6.zip");
        ASSERT_TRUE(writeZip(zip, entries));
        if (sign) {
            // The signature covers the bytes as they now lie on disk, so a case that changes the
            // zip later makes the two disagree.
            ASSERT_TRUE(key.sign(zip));
        }
        // The feed offers build 6 whatever the entries hold. That is how an archive with build 4
        // comes to contradict its offer.
        serveFeed(feedFor(6, url.isEmpty() ? server.url(QStringLiteral("/Pellmont-6.zip")) : url));
    }
    UpdateEnvironment installEnvironment() {
        UpdateEnvironment env = environment();
        env.publicKey = key.publicKey;
        env.install = InstallTree::locate(InstallTree::programPath(installed));
        env.workFolder = work;
        standIn.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(standIn.waitForStarted(30000));
        env.processId = standIn.processId();
        env.terminate = [this] {
            ++terminations;
            standIn.kill();
            standIn.waitForFinished(10000);
        };
        return env;
    }
    // Runs a check that finds the offer, then the installation, until it settles.
    void checkAndInstall(UpdateService& service) {
        service.checkForUpdates(true);
        ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
        // Returns from this helper only, so callers still have to check the outcome themselves.
        ASSERT_TRUE(service.availableUpdate()) << failure(service).toStdString();
        service.installUpdate();
        // Downloading is entered before installUpdate returns, even for a copy that is then
        // refused because of its folder.
        EXPECT_TRUE(std::holds_alternative<UpdateService::Downloading>(service.state()));
        // Success ends in Installing, which doesn't count as settled, so a call to terminate ends
        // the wait as well. For that, terminations has to be 0 on entry.
        ASSERT_TRUE(waitUntil([&] { return settled(service) || terminations > 0; },
                              std::chrono::seconds(90)));
    }
    QStringList workEntries() const {
        // Hidden adds names with a leading dot, and System adds links whose target is gone. A
        // folder that doesn't exist gives an empty list.
        return QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System);
    }
    // Everything outside the private folder as it was before.
    void expectUntouched() {
        // Since the snapshot spans the whole temporary folder, a stray .old or .new beside the
        // installed tree or a marker from a started program shows up as a difference. The entries
        // of the work folder are dropped here, so before must not hold them either.
        QStringList now = snapshot(dir.path());
        now.removeIf([this](const QString& entry) { return entry.startsWith(work); });
        EXPECT_EQ(now, before);
    }

    QTemporaryDir dir;
    QString installed, work, marker;
    SigningKey key, otherKey;
    QProcess standIn;
    int terminations = 0;
    QStringList before;
};

TEST_F(UpdateInstall, SwapsTheTreeAndStartsTheNewProgramAfterTheOldProcessHasGone) {
    publish(successor());
    before = snapshot(dir.path());
    UpdateService service(installEnvironment());
    QVector<UpdateService::State> seen;
    QObject::connect(&service, &UpdateService::stateChanged, [&] { seen << service.state(); });
    checkAndInstall(service);
    ASSERT_EQ(terminations, 1) << failure(service).toStdString();
    EXPECT_TRUE(std::holds_alternative<UpdateService::Installing>(service.state()));
    // The new program writes its own path and a line feed into the marker.
    ASSERT_TRUE(
        waitUntil([&] { return readFile(marker).endsWith('\n'); }, std::chrono::seconds(60)));
    // The path has to be the installed one, not the unpacked one, which shows that the tree was
    // moved before its program was started.
    EXPECT_EQ(readFile(marker).trimmed(), QFile::encodeName(InstallTree::programPath(installed)));
    EXPECT_EQ(InstallTree::readBuild(installed), 6);
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".old")));
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".new")));
    EXPECT_EQ(QFileInfo(InstallTree::programPath(installed)).permissions() & QFileDevice::ExeOwner,
              QFileDevice::ExeOwner);
    // Checking, Available, Downloading and Installing make four. Counting from the end lets a
    // state be reported more than once on the way.
    ASSERT_GE(seen.size(), 4);
    EXPECT_TRUE(std::holds_alternative<UpdateService::Downloading>(seen[seen.size() - 2]));
    EXPECT_TRUE(std::holds_alternative<UpdateService::Installing>(seen.last()));
    // The mask keeps the read bits of group and others, and neither may be set: mode 0700 passes
    // and 0755 fails.
    EXPECT_EQ(QFileInfo(work).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // The archive, the unpacked tree and the script are gone once the new program runs.
    EXPECT_EQ(workEntries(), QStringList());
}

TEST_F(UpdateInstall, AnyFaultEndsFailedAndTouchesNothingOutsideThePrivateFolder) {
    const QString unzip = UpdateError::description(UpdateError::unzipFailed);
    std::vector<ZipEntry> traversal = successor();
    // The first step up only undoes Pellmont; the other three climb out of the unpack folder.
    traversal.push_back({ZipEntry::file, "Pellmont/../../../../escaped", "x"});
    std::vector<ZipEntry> outsideLink = successor();
    // Read from Pellmont/share, the three steps up give Pellmont, then the unpack folder, then the
    // folder above it.
    outsideLink.push_back({ZipEntry::link, "Pellmont/share/out", "../../.."});
    std::vector<ZipEntry> absolute = successor();
    absolute.push_back({ZipEntry::file, "/tmp/pellmont-absolute-entry", "x"});
    std::vector<ZipEntry> nested = {{ZipEntry::file, "outer/Pellmont/bin/pellmont", "x", 0755},
                                    {ZipEntry::file, "outer/Pellmont/share/pellmont/build", "6"}};
    std::vector<ZipEntry> hidden = {{ZipEntry::file, ".Pellmont/bin/pellmont", "x", 0755},
                                    {ZipEntry::file, ".Pellmont/share/pellmont/build", "6"}};
    // A link that sorts first and stands for the real folder.
    std::vector<ZipEntry> linkedApp = successor();
    linkedApp.insert(linkedApp.begin(), {ZipEntry::link, "Application", "Pellmont"});
    // A link that leads out through another link.
    std::vector<ZipEntry> chain = successor();
    chain.push_back({ZipEntry::link, "Pellmont/x/s", "../.."});
    // By its text alone x/s/../.. comes back to Pellmont. Followed on disk, x/s is already the
    // unpack folder, so the two steps up end two levels above it.
    chain.push_back({ZipEntry::link, "Pellmont/t", "x/s/../.."});
    // Each link alone stays inside, but the second leads out through the first, whichever is
    // unpacked first.
    std::vector<ZipEntry> deepChain = successor();
    // From Pellmont/x/y this leads to Pellmont, which is inside. The next link reads as
    // Pellmont/x, but once s is followed its two steps up start at Pellmont and end above the
    // unpack folder.
    deepChain.push_back({ZipEntry::link, "Pellmont/x/y/s", "../.."});
    deepChain.push_back({ZipEntry::link, "Pellmont/t", "x/y/s/../.."});
    std::vector<ZipEntry> deepChainOuterFirst = successor();
    // When this link is unpacked, s doesn't exist yet, so a check made link by link would find
    // nothing to follow.
    deepChainOuterFirst.push_back({ZipEntry::link, "Pellmont/t", "x/y/s/../.."});
    deepChainOuterFirst.push_back({ZipEntry::link, "Pellmont/x/y/s", "../.."});
    // Leaves the tree through the unpack folder and comes back under another name.
    std::vector<ZipEntry> viaParent = successor();
    // It ends at the tree's own bin folder, but only while the tree is called Pellmont; installed
    // under another name it would break.
    viaParent.push_back({ZipEntry::link, "Pellmont/share/self", "../../Pellmont/bin"});
    const auto withBin = [this](const std::function<void(std::vector<ZipEntry>&)>& change) {
        std::vector<ZipEntry> entries = successor();
        change(entries);
        return entries;
    };
    const std::vector<ZipEntry> binLink = withBin([](std::vector<ZipEntry>& e) {
        // With the program moved to real and bin linked to it, Pellmont/bin/pellmont still
        // resolves. The link stays inside the tree, so unpacking accepts it and the search for the
        // application has to refuse it.
        e[1].name = "Pellmont/real/pellmont";
        e.push_back({ZipEntry::link, "Pellmont/bin", "real"});
    });
    const std::vector<ZipEntry> programLink = withBin([](std::vector<ZipEntry>& e) {
        e[1].name = "Pellmont/real/pellmont";
        e.push_back({ZipEntry::link, "Pellmont/bin/pellmont", "../real/pellmont"});
    });
    const std::vector<ZipEntry> notExecutable =
        withBin([](std::vector<ZipEntry>& e) { e[1].mode = 0644; });
    const QString noApp = UpdateError::description(UpdateError::appNotFound);

    // Here change edits the environment, serve alters what the server holds, and url is a keyword
    // that the loop turns into an address. With all three left out, the fault lies in the entries
    // or in the absent signature.
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        QString expected;
        std::function<void(UpdateEnvironment&)> change = {};
        std::function<void()> serve = {};
        bool sign = true;
        QString url = {};
    } cases[] = {
        {"wrong key", successor(), UpdateError::badSignature(),
         [this](UpdateEnvironment& e) { e.publicKey = otherKey.publicKey; }},
        {"no key set", successor(), UpdateError::badSignature(),
         [](UpdateEnvironment& e) { e.publicKey.clear(); }},
        {"missing signature", successor(), UpdateError::badSignature(), {}, {}, false},
        {"one flipped byte",
         successor(),
         UpdateError::badSignature(),
         {},
         [this] {
             const QString zip = server.root() + QStringLiteral("/Pellmont-6.zip");
             QByteArray bytes = readFile(zip);
             // Flipping the lowest bit of the middle byte keeps the size, and the signature beside
             // the zip stays as it was, so nothing but the check of the content can notice.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             writeFile(zip, bytes);
         }},
        {"traversal entry", traversal, unzip},
        {"absolute entry", absolute, unzip},
        {"outside symlink", outsideLink, unzip},
        {"top-level link to the application folder", linkedApp, unzip},
        {"link chain leaving the tree", chain, unzip},
        {"links that each stay inside, chained out", deepChain, unzip},
        {"links that each stay inside, chained out, outer link first", deepChainOuterFirst, unzip},
        {"link through the unpack folder", viaParent, unzip},
        {"bin folder is a link", binLink, noApp},
        {"program is a link", programLink, noApp},
        {"program not executable", notExecutable, noApp},
        {"app in a subfolder", nested, UpdateError::description(UpdateError::appNotFound)},
        {"hidden app only", hidden, UpdateError::description(UpdateError::appNotFound)},
        {"older build in the archive", successor("4"), UpdateError::buildMismatch()},
        {"404",
         successor(),
         UpdateError::description(UpdateError::badResponse),
         {},
         {},
         true,
         QStringLiteral("missing.zip")},
        {"stalled server", successor(), UpdateError::timedOut(),
         [](UpdateEnvironment& e) { e.archiveDeadlineMs = 1500; },
         [this] { writeFile(server.root() + QStringLiteral("/Pellmont-6.zip.stall"), ""); }},
        {"plain http",
         successor(),
         UpdateError::insecureDownload(),
         {},
         {},
         true,
         QStringLiteral("http")},
        {"archive beyond the limit, sent with no length", successor(), UpdateError::tooLarge(),
         [](UpdateEnvironment& e) { e.archiveLimit = 1 << 20; },
         [this] {
             // The stream is 8,388,608 bytes long against a limit of 1,048,576. As no length is
             // announced, the excess can only be noticed while the bytes arrive.
             writeFile(server.root() + QStringLiteral("/Pellmont-6.zip.stream"),
                       QByteArray::number(8 << 20));
         }},
        {"redirected to plain http",
         successor(),
         UpdateError::insecureRedirect(UpdateError::download),
         {},
         [this] {
             writeFile(server.root() + QStringLiteral("/Pellmont-6.zip.redirect"),
                       QStringLiteral("http://%1/Pellmont-6.zip").arg(server.host()).toUtf8());
         }},
        {"running from a build folder", successor(),
         QStringLiteral("This copy of Pellmont can't update itself: it runs from a build folder."),
         [](UpdateEnvironment& e) {
             e.install = InstallTree::locate(QStringLiteral(PELLMONT_BIN_DIR "/pellmont"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears signatures and the .stall, .stream and .redirect files of the case before, which
        // would otherwise act on this one too.
        QDir(server.root()).removeRecursively();
        QString url;
        if (c.url == u"missing.zip") url = server.url(QStringLiteral("/missing.zip"));
        // Nothing has to answer at this address, because the scheme alone is reason enough for the
        // refusal.
        if (c.url == u"http") url = QStringLiteral("http://127.0.0.1:9/Pellmont-6.zip");
        publish(c.entries, c.sign, url);
        // Comes after publish, because it alters or overrides the zip that publish has just
        // written and signed.
        if (c.serve) c.serve();
        UpdateEnvironment env = installEnvironment();
        if (c.change) c.change(env);
        UpdateService service(env);
        checkAndInstall(service);
        EXPECT_EQ(failure(service), c.expected);
        // A failed attempt leaves none of its files behind.
        EXPECT_EQ(workEntries(), QStringList());
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(standIn.state(), QProcess::Running);
        expectUntouched();
        // This path lies outside the temporary folder, so expectUntouched can't see it.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/pellmont-absolute-entry")));
        // The next case starts the same QProcess object again, which works only once this run has
        // ended.
        standIn.kill();
        standIn.waitForFinished(10000);
    }
}

}  // namespace

namespace {

// An install into a shared prefix (~/.local) holds other programs' files: the service refuses
// before fetching anything, and a file that arrives after its check stops the swap script.
// Either way the prefix stays where it was, with every file in it.
TEST_F(UpdateInstall, APrefixHoldingOtherProgramsFilesIsNeverSwapped) {
    const QString keyring = installed + QStringLiteral("/share/keyrings/login.keyring");
    publish(successor());
    ASSERT_TRUE(writeFile(keyring, "secret"));
    // The prefix as it must be at the end, the other program's file in it.
    before = snapshot(dir.path());
    // The first pass finds the file already in place. The second takes it away and has terminate
    // bring it back, so both passes end in the same state and share one snapshot.
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "added after the check" : "there at the check");
        terminations = 0;
        if (later) {
            // The whole keyrings folder goes, not just the file, because the swap script also
            // refuses a tree with a folder that it didn't install.
            ASSERT_TRUE(QDir(QFileInfo(keyring).absolutePath()).removeRecursively());
        }
        UpdateEnvironment env = installEnvironment();
        if (later) {
            // It arrives once the program has checked and quits.
            env.terminate = [&] {
                ++terminations;
                writeFile(keyring, "secret");
                standIn.kill();
                standIn.waitForFinished(10000);
            };
        }
        UpdateService service(env);
        checkAndInstall(service);
        if (!later) {
            EXPECT_EQ(failure(service),
                      QStringLiteral("This copy of Pellmont can't update itself: its folder holds "
                                     "other programs' files. Install it in a folder of its own to "
                                     "update it from here, such as: cmake --install build "
                                     "--prefix ~/.local/opt/pellmont"));
            EXPECT_EQ(terminations, 0);
            EXPECT_EQ(standIn.state(), QProcess::Running);
        } else {
            ASSERT_EQ(terminations, 1) << failure(service).toStdString();
            // The script moves nothing and starts the old program again.
            ASSERT_TRUE(
                waitUntil([&] { return readFile(marker) == "old\n"; }, std::chrono::seconds(60)));
            // The old program can write its marker before the script has cleaned up, so the work
            // folder gets a wait of its own.
            ASSERT_TRUE(
                waitUntil([&] { return workEntries().isEmpty(); }, std::chrono::seconds(60)));
            // The marker isn't in the snapshot, so expectUntouched would report it.
            ASSERT_TRUE(QFile::remove(marker));
        }
        EXPECT_EQ(workEntries(), QStringList());
        expectUntouched();
        EXPECT_EQ(readFile(keyring), "secret");
        standIn.kill();
        standIn.waitForFinished(10000);
    }
}

TEST_F(UpdateInstall, WhatEarlierRunsLeftIsRemovedAtStart) {
    const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // It has the 36 characters, digits, letters A to F and hyphens, that the names of an attempt
    // are made with.
    const QString id = QStringLiteral("0D6A1E3C-6F2B-4D5E-9A8B-7C6D5E4F3A2B");
    ASSERT_TRUE(
        writeFile(work + QStringLiteral("/PellmontUpdate-") + id + QStringLiteral(".zip"), "zip"));
    // A half-unpacked tree with a link out of it.
    const QString half = work + QStringLiteral("/PellmontUpdate-") + id;
    ASSERT_TRUE(writeFile(InstallTree::programPath(half + QStringLiteral("/Pellmont")), "x", exe));
    // The link leads to the folder that holds the installed tree and the keys. A removal that
    // followed it would delete them, and expectUntouched would show that.
    ASSERT_TRUE(QFile::link(dir.path(), half + QStringLiteral("/Pellmont/outside")));
    ASSERT_TRUE(writeFile(work + QStringLiteral("/pellmont-update-") + id + QStringLiteral(".sh"),
                          "#!/bin/bash\n", exe));
    ASSERT_TRUE(writeFile(
        work + QStringLiteral("/pellmont-update-") + id + QStringLiteral(".sh.Ab12Cd"), "#!"));
    ASSERT_TRUE(writeFile(work + QStringLiteral("/notes.txt"), "someone else's"));
    before = snapshot(dir.path());
    // The work folder already has entries here, so they are taken out of the snapshot just as
    // expectUntouched does.
    before.removeIf([this](const QString& entry) { return entry.startsWith(work); });

    UpdateEnvironment env = installEnvironment();
    // Constructing the service is enough to clean up; no check is started. The file with a foreign
    // name has to stay.
    UpdateService service(env);
    EXPECT_EQ(workEntries(), QStringList{QStringLiteral("notes.txt")});
    expectUntouched();
}

TEST_F(UpdateInstall, AnAttemptCutShortRemovesItsArchive) {
    publish(successor());
    ASSERT_TRUE(writeFile(server.root() + QStringLiteral("/Pellmont-6.zip.stall"), ""));
    UpdateEnvironment env = installEnvironment();
    {
        // The block destroys the service while its download is still held up by the server, so
        // removing the archive falls to the end of the service's life.
        UpdateService service(env);
        service.checkForUpdates(true);
        ASSERT_TRUE(waitUntil([&] { return settled(service); }, std::chrono::seconds(60)));
        ASSERT_TRUE(service.availableUpdate()) << failure(service).toStdString();
        service.installUpdate();
        ASSERT_TRUE(std::holds_alternative<UpdateService::Downloading>(service.state()));
        // Shows that an archive file was there to remove; without it the empty folder below would
        // prove nothing.
        ASSERT_EQ(QDir(work).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 1);
    }
    EXPECT_EQ(workEntries(), QStringList());
}

TEST(UpdateAttempt, EachNameHasARandomPartOfItsOwn) {
    const auto first = UpdateInstaller::AttemptFiles::make(QStringLiteral("/work"));
    const auto second = UpdateInstaller::AttemptFiles::make(QStringLiteral("/work"));
    const QRegularExpression archive(
        QStringLiteral("^/work/PellmontUpdate-([0-9A-F-]{36})\\.zip$"));
    const QRegularExpression folder(QStringLiteral("^/work/PellmontUpdate-([0-9A-F-]{36})$"));
    const QRegularExpression script(QStringLiteral("^/work/pellmont-update-([0-9A-F-]{36})\\.sh$"));
    QStringList parts;
    for (const auto& files : {first, second}) {
        const auto a = archive.match(files.archive), f = folder.match(files.folder),
                   s = script.match(files.script);
        ASSERT_TRUE(a.hasMatch() && f.hasMatch() && s.hasMatch())
            << files.archive.toStdString() << ' ' << files.folder.toStdString() << ' '
            << files.script.toStdString();
        parts << a.captured(1) << f.captured(1) << s.captured(1);
    }
    // Two attempts with three names each give six parts. All six must differ, so the names within
    // one attempt don't share a part either, and knowing one name doesn't give the others.
    parts.removeDuplicates();
    EXPECT_EQ(parts.size(), 6);
}

}  // namespace
