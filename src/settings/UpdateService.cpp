/*
 * Fetches an update feed over https, offers a newer build, and downloads, verifies and stages it
 * before a detached script swaps it in. Progress travels through one state variant: a check ends
 * in a result state, and an installation starts from the available one and passes through
 * downloading and installing. Network replies and state changes are handled on the service's own
 * thread, while signature test, unpacking and script writing run off it. The two sides share an
 * attempt record whose mutex and flags decide who deletes the files. The order is archive,
 * signature file, verification, unpacking, build check, script, launch, then the request to quit.
 */
#include "settings/UpdateService.h"

#include "core/AppSettings.h"
#include "core/OffMain.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "settings/AppcastParser.h"
#include "settings/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace UpdateError {
QString description(Kind kind) {
    switch (kind) {
        case badResponse:
            return QStringLiteral("Couldn't reach the update server.");
        case malformedFeed:
            return QStringLiteral("The update feed was malformed.");
        case unzipFailed:
            return QStringLiteral("Couldn't unpack the downloaded update.");
        case appNotFound:
            return QStringLiteral("The downloaded update didn't contain an app.");
    }
    // Reached only by a value outside the enum. With no default case above, a compiler can still
    // point out a Kind added later without a text.
    return {};
}
QString invalidServer() {
    return QStringLiteral("The update server setting isn't a valid host name.");
}
QString timedOut() { return QStringLiteral("The update server didn't answer in time."); }
QString tooLarge() {
    return QStringLiteral("The update server sent more data than an update can hold.");
}
QString insecureDownload() {
    return QStringLiteral("The update's download address doesn't use https.");
}
QString insecureRedirect(Fetched what) {
    return what == feed
               ? QStringLiteral(
                     "The update server sent the update feed to an address without https.")
               : QStringLiteral("The update server sent the download to an address without https.");
}
// `detail` is appended as it stands, so it should already read as a finished sentence, which is
// how handshakeDetail returns it.
QString secureConnectionFailed(const QString& detail) {
    return QStringLiteral("The update server's secure connection failed: ") + detail;
}
QString badSignature() { return QStringLiteral("The update's signature couldn't be verified."); }
QString buildMismatch() {
    return QStringLiteral("The downloaded update doesn't match the update feed.");
}
}  // namespace UpdateError

// Matches the whole string against the pattern before building the URL, so a host with a scheme, a
// path, a user name or a space gives nothing. An empty host gives nothing too; checkForUpdates
// tests for that case separately.
std::optional<QUrl> UpdateEnvironment::feedURL(const QString& host) {
    // A bare host name, IPv4 or bracketed IPv6 address, with an optional port; nothing else.
    static const QRegularExpression bare(QStringLiteral(
        R"(^(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*|\[[0-9A-Fa-f:.]+\])(?::([0-9]{1,5}))?$)"));
    const QRegularExpressionMatch m = bare.match(host);
    if (!m.hasMatch()) return std::nullopt;
    // The pattern admits any port of one to five digits, so "host:70000" matches and is turned
    // away only here.
    if (m.hasCaptured(1) && m.captured(1).toInt() > 65535) return std::nullopt;
    QUrl url(QStringLiteral("https://") + host + QStringLiteral("/pellmont/appcast.xml"),
             QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

// Limits and deadlines keep the defaults of the struct; only the settings, the install location
// and the process data are filled in.
UpdateEnvironment UpdateEnvironment::forRunningProgram(UserDefaults& defaults,
                                                       std::function<void()> terminate) {
    UpdateEnvironment env;
    env.host = defaults.stringObject(hostKey).value_or(QString()).trimmed();
    env.publicKey = defaults.stringObject(publicKeyKey).value_or(QString());
    env.settingsFile = defaults.fileName();
    // A build number that can't be parsed counts as 0, so any feed entry with a positive build is
    // then newer.
    env.currentBuild = parseBuildNumber(AppSettings::currentBuildNumber()).value_or(0);
    env.install = InstallTree::ofRunningProgram();
    env.workFolder = Paths::updateDirectory();
    env.processId = QCoreApplication::applicationPid();
    env.terminate = std::move(terminate);
    return env;
}

// The default environment has an empty work folder, so the delegated constructor removes nothing.
UpdateService::UpdateService(QObject* parent) : UpdateService(UpdateEnvironment{}, parent) {}

UpdateService::UpdateService(UpdateEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // What earlier runs left: attempts cut short, or finished by a script that could not clean.
    if (!env_.workFolder.isEmpty()) UpdateInstaller::removeLeftovers(env_.workFolder);
}

// Covers an attempt at any stage. If the work hasn't begun, the files go here and the work sees
// `cancelled` and stops; if it is running, `working` leaves the removal to it; if it has finished,
// they go here. After a successful launch `attempt_` is already empty, so the script's files stay.
UpdateService::~UpdateService() {
    // An attempt cut short (the program quits mid-download or mid-unpack) removes its files;
    // one being unpacked removes them itself once that work returns.
    if (!attempt_) return;
    const std::lock_guard lock(attempt_->mutex);
    attempt_->cancelled = true;
    if (!attempt_->working) attempt_->files.remove();
}

// An equal state, message included, emits nothing. The new value is stored before the signal, so
// slots that read state() see it.
void UpdateService::setState(const State& state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT stateChanged();
}

// The pointer leads into `state_` and holds only until the next state change; copy the record
// before calling setState.
const AvailableUpdate* UpdateService::availableUpdate() const {
    if (const auto* a = std::get_if<Available>(&state_)) return &a->update;
    return nullptr;
}

bool UpdateService::isBusy() const {
    return std::holds_alternative<Downloading>(state_) ||
           std::holds_alternative<Checking>(state_) || std::holds_alternative<Installing>(state_);
}

namespace {
// Qt hands on OpenSSL's queue as "error:0A00010B:SSL routines::wrong version number"; a user
// reads the reason at its end.
QString handshakeDetail(const QString& errorString) {
    // The capture is the text after the fourth colon. From "error:0A00010B:SSL routines::wrong
    // version number" it takes "wrong version number", which leaves this function as "Wrong
    // version number."
    static const QRegularExpression code(
        QStringLiteral(R"(error:[0-9A-Fa-f]+:[^:]*:[^:]*:([^:]+))"));
    QString detail = errorString;
    detail.remove(QRegularExpression(QStringLiteral(R"(^SSL handshake failed:?\s*)")));
    QStringList reasons;
    for (auto it = code.globalMatch(detail); it.hasNext();)
        reasons << it.next().captured(1).trimmed();
    // Text without such a code is kept as it came, less the prefix removed above.
    if (!reasons.isEmpty()) detail = reasons.join(QStringLiteral("; "));
    detail = detail.trimmed();
    // Also guards the access to `detail[0]` below, which needs at least one character.
    if (detail.isEmpty()) detail = QStringLiteral("no reason given");
    if (!detail.endsWith(u'.')) detail += u'.';
    detail[0] = detail[0].toUpper();
    return detail;
}
}  // namespace

// Starts one GET and calls `done` once it finishes, with either an error or a body. With a `sink`
// the bytes go there and the body stays empty; the sink must outlive the request. Bytes of a reply
// that later fails may already be in the sink, so callers look at the error first.
void UpdateService::fetch(const QUrl& url, UpdateError::Fetched what, qint64 limit, int deadlineMs,
                          QIODevice* sink, std::function<void(FetchResult)> done) {
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(env_.transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Without a configuration of its own the request uses Qt's default TLS settings.
    if (env_.tls) request.setSslConfiguration(*env_.tls);
    QNetworkReply* reply = network_->get(request);
    // Without a bound the network thread reads on as fast as the server sends, whether or not
    // the main thread has written the bytes yet.
    reply->setReadBufferSize(readBufferSize);

    // Shared by the slots below, which outlive this call.
    struct Progress {
        FetchResult result;
        qint64 received = 0;
    };
    auto progress = std::make_shared<Progress>();
    // The reason is recorded before abort(), because aborting makes the reply finish, and the
    // finished slot takes a recorded reason over the reply's own error. The first reason wins.
    auto stop = [reply, progress](const QString& why) {
        if (progress->result.error.isEmpty()) progress->result.error = why;
        reply->abort();
    };
    // The deadline bounds the whole request, however slowly the bytes arrive.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [stop] { stop(UpdateError::timedOut()); });
    deadline->start(deadlineMs);
    // Refuses an oversized reply before its body is read. A missing length header converts to 0
    // and passes, so the count in the next slot is what enforces the limit.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, stop] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit)
            stop(UpdateError::tooLarge());
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit, sink, progress, stop] {
        const QByteArray chunk = reply->readAll();
        progress->received += chunk.size();
        // Tested before the chunk is stored, so nothing beyond the limit reaches the body or the
        // sink. Exactly `limit` bytes are accepted: with 1048576, one byte more stops the request.
        if (progress->received > limit) return stop(UpdateError::tooLarge());
        if (!sink) {
            progress->result.body += chunk;
        } else if (sink->write(chunk) != chunk.size()) {
            stop(sink->errorString());
        }
    });
    // The service is the context object, so `done`, which uses it, isn't called once it is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, what, progress, done = std::move(done)] {
        reply->deleteLater();
        FetchResult result = std::move(progress->result);
        // Empty means that `stop` never ran, so the outcome has to be read from the reply. A
        // cancellation seen below therefore isn't one of ours from the deadline or the size limit.
        if (result.error.isEmpty()) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Both come before the status: a refused redirect carries its own 3xx.
            if (reply->error() == QNetworkReply::InsecureRedirectError)
                result.error = UpdateError::insecureRedirect(what);
            else if (reply->error() == QNetworkReply::SslHandshakeFailedError)
                result.error =
                    UpdateError::secureConnectionFailed(handshakeDetail(reply->errorString()));
            else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
                result.error = UpdateError::description(UpdateError::badResponse);
            else if (reply->error() == QNetworkReply::OperationCanceledError)
                result.error = UpdateError::timedOut();  // the transfer timeout
            else if (reply->error() != QNetworkReply::NoError)
                result.error = reply->errorString();
            else if (!status.isValid())
                result.error = UpdateError::description(UpdateError::badResponse);
        }
        // A failed request hands on no partial body.
        if (!result.error.isEmpty()) result.body.clear();
        done(std::move(result));
    });
}

// Ignored while a check or an installation is under way, so two never compete for the state.
// `userInitiated` decides whether a failure or a missing server is shown or ends quietly in Idle.
void UpdateService::checkForUpdates(bool userInitiated) {
    if (isBusy()) return;
    setState(Checking{});
    // The flag is separate because an empty `feed_` is also the lasting result for an invalid
    // host.
    if (!feedBuilt_) {
        feedBuilt_ = true;
        feed_ = UpdateEnvironment::feedURL(env_.host);
    }
    // Must come before the test of `feed_`: an empty host yields no URL either and would be
    // reported as an invalid server.
    if (env_.host.isEmpty()) {
        // Reported after the caller has seen the check start, like any other result.
        QTimer::singleShot(0, this, [this, userInitiated] {
            setState(userInitiated ? State{NotSetUp{}} : State{Idle{}});
        });
        return;
    }
    if (!feed_) {
        QTimer::singleShot(0, this, [this, userInitiated] {
            finishCheck(userInitiated, {UpdateError::invalidServer(), {}});
        });
        return;
    }
    fetch(*feed_, UpdateError::feed, env_.feedLimit, env_.feedDeadlineMs, nullptr,
          [this, userInitiated](FetchResult result) { finishCheck(userInitiated, result); });
}

// Turns a finished request into the next state. A body that can't be parsed is treated like a
// failed request.
void UpdateService::finishCheck(bool userInitiated, const FetchResult& result) {
    QString error = result.error;
    std::optional<AvailableUpdate> update;
    if (error.isEmpty()) {
        update = parseAppcast(result.body);
        if (!update) error = UpdateError::description(UpdateError::malformedFeed);
    }
    if (!error.isEmpty()) {
        if (userInitiated)
            setState(Failed{error});
        else
            setState(Idle{});
        return;
    }
    // Only a strictly higher build is offered: with build 41 running, 42 is available, while 41
    // and 40 both count as up to date.
    if (update->build > env_.currentBuild)
        setState(Available{*update});
    else
        setState(UpToDate{});
}

void UpdateService::installUpdate() {
    const AvailableUpdate* update = availableUpdate();
    if (!update) return;
    // A copy is needed because the next line replaces the state that `update` points into.
    const AvailableUpdate record = *update;
    setState(Downloading{});
    downloadAndInstall(record);
}

// The common end of a failed installation. It may run before an attempt exists, and then only the
// state changes. Files are removed before the state is announced, so a slot that reacts at once
// finds no old attempt.
void UpdateService::failInstall(const QString& message) {
    if (attempt_) {
        attempt_->files.remove();
        attempt_.reset();
    }
    setState(Failed{message});
}

// Failures found before the first request are posted to the event loop, so installUpdate returns
// with the state still at downloading. `attempt_` is set only after the early checks have passed.
void UpdateService::downloadAndInstall(const AvailableUpdate& update) {
    // A copy that can't replace itself says so before fetching anything.
    if (!env_.install.canUpdate()) {
        const QString why = env_.install.problem;
        QTimer::singleShot(0, this, [this, why] { failInstall(why); });
        return;
    }
    if (update.downloadURL.scheme() != u"https") {
        QTimer::singleShot(0, this, [this] { failInstall(UpdateError::insecureDownload()); });
        return;
    }
    if (!Paths::ensurePrivateDirectory(env_.workFolder)) {
        const QString why =
            QStringLiteral("Couldn't create the folder for the update (%1).").arg(env_.workFolder);
        QTimer::singleShot(0, this, [this, why] { failInstall(why); });
        return;
    }
    attempt_ = std::make_shared<Attempt>();
    attempt_->files = UpdateInstaller::AttemptFiles::make(env_.workFolder);
    // The work off the main thread holds this reference, so the mutex and the file names stay
    // valid if the service is destroyed.
    const std::shared_ptr<Attempt> attempt = attempt_;
    const QString archivePath = attempt->files.archive;
    const QString unpackFolder = attempt->files.folder;
    const QString scriptPath = attempt->files.script;

    auto archive = std::make_shared<QFile>(archivePath);
    // NewOnly makes the open fail if the name already exists, rather than overwrite that file.
    if (!archive->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString why = archive->errorString();
        attempt_.reset();  // the name was someone else's: nothing of ours to remove
        QTimer::singleShot(0, this, [this, why] { failInstall(why); });
        return;
    }
    archive->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Only the path changes; scheme, host and query are kept. A path "/a.zip" with query "v=2"
    // becomes "/a.zip.sig" with the same query, so the https test above holds for this address
    // too.
    QUrl signatureURL = update.downloadURL;
    signatureURL.setPath(update.downloadURL.path() + QStringLiteral(".sig"));
    // Copied, like the values around it, so the work off the main thread reads no member of the
    // service.
    const UpdateEnvironment env = env_;
    const long long feedBuild = update.build;

    // Runs off the main thread: nothing is unpacked before the signature holds.
    auto prepare = [=](const QByteArray& signatureBytes) -> std::pair<QString, QString> {
        // The returned pair is an error text and the path of the new tree; an empty first part
        // means success.
        if (!UpdateInstaller::verifySignature(archivePath, signatureBytes, env.publicKey))
            return {UpdateError::badSignature(), {}};
        if (!QDir().mkdir(unpackFolder) ||
            !QFile::setPermissions(unpackFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner))
            return {QStringLiteral("Couldn't create the folder for the update."), {}};
        if (!UpdateInstaller::unpack(archivePath, unpackFolder))
            return {UpdateError::description(UpdateError::unzipFailed), {}};
        const std::optional<QString> app = UpdateInstaller::findApplication(unpackFolder);
        if (!app) return {UpdateError::description(UpdateError::appNotFound), {}};
        // Ties the archive to the feed entry the user accepted. A correctly signed archive of
        // build 41 is refused when the feed promised 42, so the comparison made in finishCheck
        // also holds for what gets installed.
        const std::optional<long long> build = InstallTree::readBuild(*app);
        if (!build || *build != feedBuild) return {UpdateError::buildMismatch(), {}};
        // Checked again just before quitting: the script must be able to swap.
        const QString problem = InstallTree::replaceProblem(env.install.root);
        if (!problem.isEmpty()) return {problem, {}};
        if (!UpdateInstaller::writeScript(scriptPath))
            return {QStringLiteral("Couldn't write the update script."), {}};
        return {{}, *app};
    };

    // The callback captures `archive`, which keeps the file object alive while fetch writes to it
    // through a raw pointer.
    fetch(update.downloadURL, UpdateError::download, env_.archiveLimit, env_.archiveDeadlineMs,
          archive.get(), [=, this](FetchResult result) {
              // Closing flushes what QFile still buffers, before `prepare` reads the file by its
              // path.
              archive->close();
              if (!result.error.isEmpty()) return failInstall(result.error);
              // Requested only after the archive has arrived, with a limit of 4096 bytes and the
              // shorter feed deadline.
              fetch(signatureURL, UpdateError::download, 4096, env.feedDeadlineMs, nullptr,
                    [=, this](FetchResult signature) {
                        setState(Installing{});
                        // Any failure to get the signature, a timeout included, is reported as an
                        // unverified signature.
                        if (!signature.error.isEmpty())
                            return failInstall(UpdateError::badSignature());
                        const QByteArray signatureBytes = signature.body;
                        OffMain::run(
                            this,
                            [=]() -> std::pair<QString, QString> {
                                {
                                    // The lock covers only the flags and is released before the
                                    // long work, so the destructor never waits for the unpacking.
                                    // Testing `cancelled` and setting `working` under one lock
                                    // leaves no gap in which both sides, or neither, would remove
                                    // the files.
                                    const std::lock_guard lock(attempt->mutex);
                                    if (attempt->cancelled) return {};
                                    attempt->working = true;
                                }
                                auto prepared = prepare(signatureBytes);
                                const std::lock_guard lock(attempt->mutex);
                                attempt->working = false;
                                // The service went away meanwhile: nobody else removes the files.
                                if (attempt->cancelled) attempt->files.remove();
                                return prepared;
                            },
                            [=, this](std::pair<QString, QString> prepared) {
                                // Back on the service's side, where state and `attempt_` may be
                                // touched again.
                                if (!prepared.first.isEmpty()) return failInstall(prepared.first);
                                if (!UpdateInstaller::launchScript(scriptPath, env.processId,
                                                                   env.install.root,
                                                                   prepared.second, unpackFolder))
                                    return failInstall(
                                        QStringLiteral("Couldn't start the update script."));
                                // The unpacked tree and the script are the script's from now on.
                                QFile::remove(archivePath);
                                // Drops the record without removing its files, so neither
                                // failInstall nor the destructor deletes the tree the script is
                                // about to swap in.
                                attempt_.reset();
                                // State stays installing until the process ends.
                                if (env.terminate)
                                    QTimer::singleShot(0, QCoreApplication::instance(),
                                                       env.terminate);
                            });
                    });
          });
}
