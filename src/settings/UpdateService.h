#pragma once
// The updater's state; the check and the installation report through the state, never to the
// caller. The feed comes from the "updateHost" setting and the archive must carry a detached
// Ed25519 signature by the key in "updatePublicKey".
#include "settings/AppcastParser.h"
#include "settings/InstallTree.h"
#include "settings/UpdateInstaller.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QIODevice;
class UserDefaults;

namespace UpdateError {
enum Kind { badResponse, malformedFeed, unzipFailed, appNotFound };
QString description(Kind kind);
// Failures of this platform's updater that have no case above.
QString invalidServer();
QString timedOut();
QString tooLarge();
QString insecureDownload();
enum Fetched { feed, download };
// A redirect to an address without https, refused.
QString insecureRedirect(Fetched what);
// The TLS handshake failed; `detail` says why, in words rather than the TLS library's codes.
QString secureConnectionFailed(const QString& detail);
QString badSignature();
QString buildMismatch();
}  // namespace UpdateError

// What one updater works with; the running program's comes from forRunningProgram, tests
// build their own (a local server, a throwaway key, a temporary install tree).
struct UpdateEnvironment {
    static inline const QString hostKey = QStringLiteral("updateHost");
    static inline const QString publicKeyKey = QStringLiteral("updatePublicKey");

    QString host;          // a bare host name with an optional port; empty: no feed
    QString publicKey;     // base64 of the raw 32-byte Ed25519 key
    QString settingsFile;  // where the two settings above are read from
    long long currentBuild = 0;
    InstallTree install;  // where this copy runs from, or why it can't update itself
    QString workFolder;   // private folder for the archive, its unpacked tree, the script
    std::optional<QSslConfiguration> tls;
    int transferTimeoutMs = 30000;  // silence on the connection
    int feedDeadlineMs = 60000;     // whole feed request
    int archiveDeadlineMs = 30 * 60000;
    qint64 feedLimit = 1 << 20;
    qint64 archiveLimit = qint64(256) << 20;
    qint64 processId = 0;
    std::function<void()> terminate;

    static UpdateEnvironment forRunningProgram(UserDefaults& defaults,
                                               std::function<void()> terminate);
    // "https://<host>/pellmont/appcast.xml", or nothing when the host is not a bare host[:port].
    static std::optional<QUrl> feedURL(const QString& host);
};

class UpdateService : public QObject {
    Q_OBJECT
public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        AvailableUpdate update;
        bool operator==(const Available&) const = default;
    };
    struct Downloading {
        bool operator==(const Downloading&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    // A check was asked for, but no update server is set: nothing failed, there is nothing to
    // check against.
    struct NotSetUp {
        bool operator==(const NotSetUp&) const = default;
    };
    using State = std::variant<Idle, Checking, UpToDate, Available, Downloading, Installing, Failed,
                               NotSetUp>;

    // An updater with no feed: checks end idle (silent) or not set up (asked for).
    explicit UpdateService(QObject* parent = nullptr);
    explicit UpdateService(UpdateEnvironment environment, QObject* parent = nullptr);
    ~UpdateService() override;

    const State& state() const { return state_; }
    // Announces only a different state.
    void setState(const State& state);
    const AvailableUpdate* availableUpdate() const;

    void checkForUpdates(bool userInitiated);
    void installUpdate();

    const UpdateEnvironment& environment() const { return env_; }

Q_SIGNALS:
    void stateChanged();

private:
    static constexpr qint64 readBufferSize = 256 << 10;
    struct FetchResult {
        QString error;  // empty on success
        QByteArray body;
    };
    void fetch(const QUrl& url, UpdateError::Fetched what, qint64 limit, int deadlineMs,
               QIODevice* sink, std::function<void(FetchResult)> done);
    void finishCheck(bool userInitiated, const FetchResult& result);
    void downloadAndInstall(const AvailableUpdate& update);
    void failInstall(const QString& message);
    bool isBusy() const;

    // The files of the installation under way, shared with its work off the main thread.
    struct Attempt {
        UpdateInstaller::AttemptFiles files;
        std::mutex mutex;
        bool working = false;    // being unpacked off the main thread
        bool cancelled = false;  // the service is gone
    };

    UpdateEnvironment env_;
    std::shared_ptr<Attempt> attempt_;
    std::optional<QUrl> feed_;
    bool feedBuilt_ = false;
    QNetworkAccessManager* network_ = nullptr;
    State state_ = Idle{};
};
