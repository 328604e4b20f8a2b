/*
 * Finds the applications that are playing sound and holds the volume and mute of their streams on
 * the sound server. Discovery is static and only reads; its list is handed to sync, which records
 * how each stream was found, journals that and then asks the server for the change. Server answers
 * arrive through callbacks and mark streams as applied or as put back. stop and the destructor
 * undo the changes, while restoreStaleVolumes undoes those of an earlier run from the journal. It
 * has to come before the first sync, whose journal writes replace the file.
 */
#include "audio/AudioMixerEngine.h"

#include "core/Paths.h"
#include "platform/NowPlayingSource.h"

#include <QCollator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

// ---- discovery ------------------------------------------------------------------------------

namespace {
// Desktop ids of the browsers whose audio comes from a tab.
const char* const browserIdPrefixes[] = {"google-chrome", "com.google.Chrome", "firefox",
                                         "org.mozilla.firefox"};
}  // namespace

// Works in three passes: streams are gathered by process, processes by owning application, and the
// owners are then named and sorted. Only a process that plays and does not record from a real
// input is kept.
QVector<AudioPlayingApp> AudioMixerEngine::discoverPlayingApps(
    const AudioDiscoveryPlatform& platform) {
    if (!platform.server || !platform.applications) return {};

    // Each process with streams is one sound client.
    struct Client {
        qint64 pid = 0;
        bool output = false;
        bool input = false;
        QString appName, iconName, binary;
    };
    QVector<Client> clients;
    QHash<qint64, int> clientAt;
    // The reference points into the vector, and a later call may add a client and move the
    // storage. Take it afresh for each stream and do not hold two at once.
    auto clientFor = [&](qint64 pid) -> Client& {
        auto it = clientAt.constFind(pid);
        if (it != clientAt.constEnd()) return clients[*it];
        clientAt.insert(pid, int(clients.size()));
        clients.push_back(Client{pid});
        return clients.back();
    };
    for (const SoundPlaybackStream& s : platform.server->playbackStreams()) {
        if (s.pid <= 0) continue;  // loopbacks and the server's own streams
        Client& c = clientFor(s.pid);
        // One stream that is not corked is enough: a process with a paused and a running stream
        // counts as playing, one with only paused streams does not.
        c.output = c.output || !s.corked;
        if (c.appName.isEmpty()) c.appName = s.appName;
        if (c.iconName.isEmpty()) c.iconName = s.iconName;
        if (c.binary.isEmpty()) c.binary = s.binary;
    }
    // A process that only captures gets an entry too, but its output stays false and it is dropped
    // below. Capturing from a monitor, which is recording what is being played, does not count as
    // input.
    for (const SoundCaptureStream& s : platform.server->captureStreams()) {
        if (s.pid <= 0) continue;
        Client& c = clientFor(s.pid);
        c.input = c.input || !s.fromMonitor;
    }

    struct Group {
        RunningApplication owner;
        QVector<qint64> objects;
    };
    // Grouped by the owner's process: if clients 410 and 412 both lead up to application 400, the
    // result is one entry with objects 410 and 412.
    QVector<Group> groups;
    QHash<qint64, int> groupAt;
    for (const Client& c : clients) {
        if (!c.output || c.input) continue;
        if (c.pid == platform.ownPid) continue;
        RunningApplication owner;
        if (auto app = owningApp(c.pid, *platform.applications)) {
            owner = *app;
        } else {
            // Started outside any application (from a terminal, say): the client stands for itself.
            owner.pid = c.pid;
            owner.name = c.appName.isEmpty() ? c.binary : c.appName;
            owner.iconName = c.iconName;
        }
        // Checked again for the owner, because a child process has a process id of its own and
        // passes the first check.
        if (owner.pid == platform.ownPid) continue;
        if (owner.id == platform.ownAppId) continue;
        auto it = groupAt.constFind(owner.pid);
        if (it == groupAt.constEnd()) {
            it = groupAt.insert(owner.pid, int(groups.size()));
            groups.push_back(Group{owner, {}});
        }
        groups[*it].objects.push_back(c.pid);
    }

    QVector<AudioPlayingApp> apps;
    apps.reserve(groups.size());
    for (const Group& g : groups)
        apps.push_back(makePlayingApp(g.owner, g.objects, platform.nowPlaying));

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so applications whose names compare equal stay in the order in which the server
    // listed their streams.
    std::stable_sort(apps.begin(), apps.end(),
                     [&collator](const AudioPlayingApp& a, const AudioPlayingApp& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return apps;
}

// Climbs from the process through its parents until one is a known application. The nearest one
// wins, so an application started by another is reported as itself.
std::optional<RunningApplication> AudioMixerEngine::owningApp(qint64 pid,
                                                              RunningApplications& applications) {
    qint64 current = pid;
    for (int examined = 1;; ++examined) {
        if (auto app = applications.application(current)) return app;
        const std::optional<qint64> parent = applications.parentPid(current);
        // The test comes after the lookup: with maxAncestors at 7, the eighth round still looks at
        // the seventh ancestor and then gives up. Parents 0 and 1 are never applications, and a
        // process that is its own parent would otherwise be asked about again and again.
        if (!parent || examined > maxAncestors || *parent < 2 || *parent == current)
            return std::nullopt;
        current = *parent;
    }
}

AudioPlayingApp AudioMixerEngine::makePlayingApp(const RunningApplication& owner,
                                                 const QVector<qint64>& objectIDs,
                                                 NowPlayingSource* nowPlaying) {
    AudioPlayingApp app;
    const QString pidText = QString::number(owner.pid);
    app.name = !owner.name.isEmpty() ? owner.name
               : !owner.id.isEmpty() ? owner.id
                                     : QStringLiteral("App ") + pidText;
    // The id is also the key for volume and mute. Without a desktop id, process 4321 gets
    // "pid.4321", so its key lasts only as long as that process.
    app.id = !owner.id.isEmpty() ? owner.id : QStringLiteral("pid.") + pidText;
    // Passed as a function so that the media players are asked only when no earlier rule has
    // settled the subtitle. They get the owner's own id, which may be empty, not the "pid." one.
    app.subtitle = subtitle(app.name, app.id, [&]() -> std::optional<QString> {
        if (!nowPlaying) return std::nullopt;
        return nowPlaying->nowPlaying(owner.id, owner.pid);
    });
    app.iconName = owner.iconName;
    app.pid = qint32(owner.pid);
    app.objectIDs = objectIDs;
    return app;
}

// The first rule that fits wins: browser, call, track, then the general text. Ids are matched by
// prefix, so "firefox-esr" counts as a browser as well.
QString AudioMixerEngine::subtitle(const QString& name, const QString& id,
                                   const std::function<std::optional<QString>()>& nowPlaying) {
    for (const char* prefix : browserIdPrefixes)
        if (id.startsWith(QLatin1String(prefix))) return QStringLiteral("Browser tab");
    if (name.contains(QLatin1String("FaceTime"))) return QStringLiteral("Call active");
    if (nowPlaying)
        if (std::optional<QString> track = nowPlaying()) return *track;
    return QStringLiteral("Playing audio");
}

// ---- engine ---------------------------------------------------------------------------------

AudioMixerEngine::AudioMixerEngine(SoundServer* server, QString journalPath)
    : server_(server), journalPath_(std::move(journalPath)) {}

// Stopping talks to the server if streams are still held, so the server object has to outlive the
// engine.
AudioMixerEngine::~AudioMixerEngine() {
    stop();
    *alive_ = false;
}

// Compares the streams that should be held with those confirmed, releases the ones no longer
// wanted, takes on new ones and applies whatever is not confirmed yet. It can be called often:
// when nothing has changed it returns before asking for any volume.
void AudioMixerEngine::sync(const QVector<AudioPlayingApp>& apps, const VolumeFunction& volume,
                            const MuteFunction& mute) {
    if (!server_) return;
    const QString output = server_->defaultOutput();

    // These pointers, and those in the map of wanted streams, refer to elements of apps and
    // streams, so neither list may be changed before the end of the method.
    QHash<qint64, const AudioPlayingApp*> appOfProcess;
    for (const AudioPlayingApp& app : apps)
        for (qint64 pid : app.objectIDs) appOfProcess.insert(pid, &app);
    const QVector<SoundPlaybackStream> streams = server_->playbackStreams();
    QHash<std::uint32_t, const SoundPlaybackStream*> wanted;
    for (const SoundPlaybackStream& s : streams)
        if (appOfProcess.contains(s.pid)) wanted.insert(s.index, &s);
    QSet<std::uint32_t> playing;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) playing.insert(it.key());
    for (auto it = putBack_.begin(); it != putBack_.end();) {
        const SoundPlaybackStream* s = nullptr;
        for (const SoundPlaybackStream& candidate : streams)
            if (candidate.index == it.key()) s = &candidate;
        // An entry is done with when the stream has gone, its number now belongs to another
        // process, or the mirror shows the original values. The volume is compared only if we had
        // changed it.
        const bool settled = !s || s->pid != it->pid ||
                             ((it->ourVolume.isEmpty() || s->volume == it->originalVolume) &&
                              s->muted == it->originalMuted);
        it = settled ? putBack_.erase(it) : std::next(it);
    }

    const bool outputChanged = !output.isEmpty() && output != currentOutput_;
    // A refused or unanswered stream is missing from the applied set, so the sets differ and the
    // work goes on. With no applications the new output is not noted either, so it still counts as
    // a change once one plays.
    if (playing == applied_ && (!outputChanged || apps.isEmpty())) return;
    currentOutput_ = output;

    // Streams that no longer belong to a playing application go back to their own volume.
    QSet<std::uint32_t> present;
    // Tells a stream that still exists, though its application is no longer listed, from one that
    // has ended: the first is set back directly, the second only through its restore entry.
    for (const SoundPlaybackStream& s : streams) present.insert(s.index);
    for (auto it = records_.begin(); it != records_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        putBack(*it, present.contains(it.key()));
        applied_.remove(it.key());
        it = records_.erase(it);
    }

    // Every application's choice, read afresh; a muted application's volume is not consulted.
    for (const AudioPlayingApp& app : apps) {
        AppState state;
        state.muted = mute(app.id);
        // While muted the last known gain is kept: an application at 0.4 still has 0.4 in its
        // state when it is unmuted. One not seen before starts from 1.0.
        state.gain = state.muted ? appStates_.value(app.id).gain : volume(app.id);
        appStates_.insert(app.id, state);
    }

    bool added = false;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (records_.contains(it.key())) continue;
        const SoundPlaybackStream& s = **it;
        Record r;
        r.index = s.index;
        r.pid = s.pid;
        r.appId = appOfProcess.value(s.pid)->id;
        r.restoreKey = s.restoreKey;
        r.channelMap = s.channelMap;
        r.originalVolume = s.volume;
        r.originalMuted = s.muted;
        // Suppose a stream was found at full volume, held at 40% and just released. The list may
        // still show 40%, and taking that as the original would lose the real one for good.
        // Settled entries were removed above, so this one is for the same process.
        if (auto pb = putBack_.constFind(s.index); pb != putBack_.constEnd()) {
            // Put back a moment ago; the mirror has not caught up yet.
            if (!pb->ourVolume.isEmpty()) r.originalVolume = pb->originalVolume;
            r.originalMuted = pb->originalMuted;
        }
        // Together with the empty volume, this marks the record as not changed yet, so the first
        // journal entry claims no change that has not been asked for.
        r.ourMuted = r.originalMuted;
        records_.insert(r.index, r);
        added = true;
    }
    if (added) writeJournal();  // before anything changes on the server

    for (Record& r : records_)
        if (!applied_.contains(r.index)) applyTo(r);
    // Written a second time because applying filled in our volume and mute, which stillOurs
    // compares with the stream at the next start.
    writeJournal();
}

// When muted, the volume last set is sent again. If none was ever set it is empty, and only the
// mute goes out, leaving the stream's volume untouched.
void AudioMixerEngine::applyTo(Record& r) {
    const AppState state = appStates_.value(r.appId);
    QVector<std::uint32_t> volume = r.ourVolume;
    if (!state.muted)
        volume = server_->volumeForGain(state.gain, std::max(1, int(r.originalVolume.size())));
    // Unmuted, the stream keeps the mute it had of its own.
    issue(r, volume, state.muted || r.originalMuted);
}

// Records the new values at once and marks the stream unconfirmed until the server has answered.
// The caller writes the journal afterwards.
void AudioMixerEngine::issue(Record& r, const QVector<std::uint32_t>& volume, bool muted) {
    r.ourVolume = volume;
    r.ourMuted = muted;
    r.generation = ++generation_;
    applied_.remove(r.index);

    // Applied once the server has done both; a refusal leaves it unapplied, so the next sync
    // tries again.
    struct Pending {
        int left = 0;
        bool ok = true;
    };
    auto pending = std::make_shared<Pending>();
    const std::uint32_t index = r.index;
    const unsigned generation = r.generation;
    // Expires when the engine's member is destroyed, so an answer that arrives later returns
    // before it touches the engine.
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive, pending, index, generation](bool ok) {
        if (alive.expired()) return;
        pending->ok = pending->ok && ok;
        if (--pending->left > 0) return;
        auto it = records_.constFind(index);
        // With two quick slider steps, generations 5 and 6, the answers to 5 find 6 in the record
        // and are ignored; only those to 6 can confirm the stream.
        if (it == records_.constEnd() || it->generation != generation) return;
        if (pending->ok) applied_.insert(index);
    };
    // Set before either request goes out, so that an answer arriving during the call counts down
    // from the right number.
    pending->left = volume.isEmpty() ? 1 : 2;
    if (!volume.isEmpty()) server_->setStreamVolume(index, volume, done);
    server_->setStreamMute(index, muted, done);
}

// Undoes one record, on the stream itself if it still exists and otherwise in the server's restore
// entry. It does not remove the record from the held ones; callers do that.
void AudioMixerEngine::putBack(const Record& r, bool streamPresent) {
    if (!server_) return;
    if (streamPresent) {
        if (!r.ourVolume.isEmpty())
            server_->setStreamVolume(r.index, r.originalVolume, [](bool) {});
        // The server answers in order: once the mute is answered, both are done. Until then the
        // journal keeps the stream, in case the process ends first.
        std::weak_ptr<bool> alive = alive_;
        const std::uint32_t index = r.index;
        // A fresh number, so that the answer to an earlier release of the same stream cannot
        // remove this newer entry.
        const unsigned generation = ++generation_;
        server_->setStreamMute(r.index, r.originalMuted, [this, alive, index, generation](bool) {
            if (alive.expired()) return;
            auto it = puttingBack_.constFind(index);
            if (it == puttingBack_.constEnd() || it->generation != generation) return;
            puttingBack_.erase(it);
            writeJournal();
        });
        Record pending = r;
        pending.generation = generation;
        puttingBack_.insert(r.index, pending);
        // Kept apart from the entry above because the two end at different times: that one with
        // the server's answer, this one when sync sees the original values in the stream list.
        putBack_.insert(r.index, r);
        return;
    }
    // The application ended while we held its volume: the server remembers our volume for its
    // next stream unless its entry gets the original back. Other streams under the same entry
    // still held by us rewrite it when they are put back.
    if (r.restoreKey.isEmpty() || (r.ourVolume.isEmpty() && r.ourMuted == r.originalMuted)) return;
    for (const Record& other : records_)
        if (other.index != r.index && other.restoreKey == r.restoreKey) return;
    server_->writeRestoreEntry(r.restoreKey, r.channelMap, r.originalVolume, r.originalMuted,
                               [](bool) {});
}

void AudioMixerEngine::stop() {
    if (server_ && !records_.isEmpty()) {
        QSet<std::uint32_t> present;
        for (const SoundPlaybackStream& s : server_->playbackStreams()) present.insert(s.index);
        // Looped over as a copy, because each record is removed once it is handled. That order
        // matters when two ended streams share a restore key: the first leaves the entry to the
        // second, which finds no other holder and writes it.
        const QHash<std::uint32_t, Record> records = records_;
        for (const Record& r : records) {
            putBack(r, present.contains(r.index));
            records_.remove(r.index);
        }
        writeJournal();
    }
    records_.clear();
    applied_.clear();
    currentOutput_.clear();
}

// Unlike stop, this sends nothing and leaves the journal file as it is.
void AudioMixerEngine::forgetStreams() {
    putBack_.clear();
    puttingBack_.clear();
    records_.clear();
    applied_.clear();
    currentOutput_.clear();
}

// The gain is stored even while the application is muted, and setMuted applies it when the mute is
// lifted.
void AudioMixerEngine::setGain(const QString& appId, float gain) {
    gain = std::clamp(gain, 0.0f, 1.0f);
    appStates_[appId].gain = gain;
    if (!appStates_[appId].muted) reapply(appId);
}

void AudioMixerEngine::setMuted(const QString& appId, bool muted) {
    appStates_[appId].muted = muted;
    reapply(appId);
}

// Applies to confirmed streams too, unlike sync, and writes the journal once for all of the
// application's streams.
void AudioMixerEngine::reapply(const QString& appId) {
    if (!server_) return;
    bool changed = false;
    for (Record& r : records_) {
        if (r.appId != appId) continue;
        applyTo(r);
        changed = true;
    }
    if (changed) writeJournal();
}

// ---- the journal of what we changed ---------------------------------------------------------

namespace {
QJsonArray volumeToJson(const QVector<std::uint32_t>& volume) {
    QJsonArray a;
    for (std::uint32_t v : volume) a.append(qint64(v));
    return a;
}
// One bad value discards the whole list, since skipping it would shift the later channels. An
// empty original makes readJournal drop the record; an empty volume of ours reads as never
// changed.
QVector<std::uint32_t> volumeFromJson(const QJsonValue& value) {
    QVector<std::uint32_t> volume;
    for (const QJsonValue& v : value.toArray()) {
        const qint64 n = v.toInteger(-1);
        if (n < 0 || n > 0xffffffffLL) return {};
        volume.push_back(std::uint32_t(n));
    }
    return volume;
}
}  // namespace

void AudioMixerEngine::writeJournal() const {
    if (journalPath_.isEmpty()) return;
    // Records still waiting from an earlier run are kept until they have been dealt with.
    QJsonArray entries;
    // Held records go in last and replace one being put back under the same number. Such a stream
    // was taken up again, and its new record already carries the true original.
    QHash<std::uint32_t, Record> journal = puttingBack_;
    for (const Record& r : records_) journal.insert(r.index, r);
    for (const Record& r : journal) {
        entries.append(QJsonObject{
            {QStringLiteral("index"), qint64(r.index)},
            {QStringLiteral("pid"), r.pid},
            {QStringLiteral("app"), r.appId},
            {QStringLiteral("restoreKey"), r.restoreKey},
            {QStringLiteral("channelMap"), r.channelMap},
            {QStringLiteral("originalVolume"), volumeToJson(r.originalVolume)},
            {QStringLiteral("originalMuted"), r.originalMuted},
            {QStringLiteral("ourVolume"), volumeToJson(r.ourVolume)},
            {QStringLiteral("ourMuted"), r.ourMuted},
        });
    }
    // No file means nothing to undo, which is what hasStaleVolumes relies on.
    if (entries.isEmpty()) {
        QFile::remove(journalPath_);
        return;
    }
    Paths::ensurePrivateDirectory(QFileInfo(journalPath_).absolutePath());
    // Written at every slider step: replaced whole by a rename, without waiting for the disk
    // (what it guards against is the process ending, not the machine).
    const QString next = journalPath_ + QStringLiteral(".new");
    QFile file(next);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const QByteArray text = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    const bool written = file.write(text) == text.size();
    file.close();
    // If writing or renaming fails, the previous journal stays in place and only the new file is
    // removed.
    if (!written || std::rename(QFile::encodeName(next).constData(),
                                QFile::encodeName(journalPath_).constData()) != 0)
        QFile::remove(next);
}

QVector<AudioMixerEngine::Record> AudioMixerEngine::readJournal() const {
    QFile file(journalPath_);
    if (journalPath_.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    QVector<Record> records;
    // A file that is not valid JSON, or is cut off at this limit of 1 MiB, yields an empty array
    // and so no records.
    for (const QJsonValue& v : QJsonDocument::fromJson(file.read(1 << 20)).array()) {
        const QJsonObject o = v.toObject();
        Record r;
        const qint64 index = o.value(QStringLiteral("index")).toInteger(-1);
        r.pid = o.value(QStringLiteral("pid")).toInteger(0);
        if (index < 0 || index > 0xffffffffLL || r.pid <= 0) continue;
        r.index = std::uint32_t(index);
        r.appId = o.value(QStringLiteral("app")).toString();
        r.restoreKey = o.value(QStringLiteral("restoreKey")).toString();
        r.channelMap = o.value(QStringLiteral("channelMap")).toString();
        r.originalVolume = volumeFromJson(o.value(QStringLiteral("originalVolume")));
        r.originalMuted = o.value(QStringLiteral("originalMuted")).toBool();
        r.ourVolume = volumeFromJson(o.value(QStringLiteral("ourVolume")));
        r.ourMuted = o.value(QStringLiteral("ourMuted")).toBool();
        if (r.originalVolume.isEmpty()) continue;
        records.push_back(r);
    }
    return records;
}

namespace {
// Equal channel by channel, or one value on every channel of both: the server fits a remembered
// volume to the channels of the stream it gives it to.
bool sameVolume(const QVector<std::uint32_t>& a, const QVector<std::uint32_t>& b) {
    if (a == b) return true;
    if (a.isEmpty() || b.isEmpty()) return false;
    const auto flat = [](const QVector<std::uint32_t>& v) {
        return std::all_of(v.cbegin(), v.cend(), [&](std::uint32_t x) { return x == v.front(); });
    };
    // For example, {40000, 40000} equals {40000}, but {40000, 30000} does not, because its
    // channels differ.
    return flat(a) && flat(b) && a.front() == b.front();
}
// Where the channel counts differ, the loudest value goes to every channel: {50000, 30000} becomes
// {50000} for one channel, and {50000} becomes {50000, 50000} for two.
QVector<std::uint32_t> fitted(const QVector<std::uint32_t>& volume, qsizetype channels) {
    if (volume.isEmpty() || channels <= 0 || volume.size() == channels) return volume;
    return QVector<std::uint32_t>(channels, *std::max_element(volume.cbegin(), volume.cend()));
}
}  // namespace

// Tells whether the stream still has what we set. A volume we never changed is not compared, so
// only the mute decides then.
bool AudioMixerEngine::stillOurs(const Record& r, const SoundPlaybackStream& s) {
    return (r.ourVolume.isEmpty() || sameVolume(s.volume, r.ourVolume)) && s.muted == r.ourMuted;
}

bool AudioMixerEngine::hasStaleVolumes() const {
    return !journalPath_.isEmpty() && QFile::exists(journalPath_);
}

// Handles each journal record in one of two ways: its own stream is put back if it still exists,
// otherwise the newer streams under its restore key and the entry itself are. Streams put back
// here are also remembered for sync, which then takes up their originals and not the values still
// shown.
void AudioMixerEngine::restoreStaleVolumes() {
    if (!server_ || journalPath_.isEmpty()) return;
    const QVector<Record> stale = readJournal();
    if (stale.isEmpty()) return;
    const QVector<SoundPlaybackStream> streams = server_->playbackStreams();
    const auto heldNow = [this](std::uint32_t index) {
        return records_.contains(index) || puttingBack_.contains(index);
    };
    // Several ended streams may share an entry; the first record with that key settles it for all
    // of them.
    QSet<QString> restoredKeys;
    QSet<std::uint32_t> dealtWith;
    for (const Record& r : stale) {
        if (heldNow(r.index)) continue;  // ours in this run
        const SoundPlaybackStream* same = nullptr;
        for (const SoundPlaybackStream& s : streams)
            if (s.index == r.index && s.pid == r.pid)
                same = &s;  // a new stream may reuse the number
        if (same) {
            if (stillOurs(r, *same))
                putBack(r, true);  // otherwise someone has set it since: theirs now
            dealtWith.insert(r.index);
            continue;
        }
        if (r.restoreKey.isEmpty() || restoredKeys.contains(r.restoreKey)) continue;
        restoredKeys.insert(r.restoreKey);
        // The stream has gone, but the server gave what that run had set to the application's
        // newer streams under the same entry. Those still at it go back to the original, and
        // so does the entry; one set since by the user is left, and so is the entry then.
        bool live = false, handedOn = false;
        for (const SoundPlaybackStream& s : streams) {
            if (s.restoreKey != r.restoreKey) continue;
            live = true;
            // Such a stream still counts as live, so on its own it keeps the entry from being
            // rewritten below.
            if (heldNow(s.index) || dealtWith.contains(s.index)) continue;
            dealtWith.insert(s.index);
            if (!stillOurs(r, s)) continue;
            Record heir = r;
            heir.index = s.index;
            heir.pid = s.pid;
            heir.channelMap = s.channelMap;
            heir.originalVolume = fitted(r.originalVolume, s.volume.size());
            // The heir may have another number of channels, so the journal gets the volume it
            // really has, for a later comparison. A volume we never changed stays empty and is not
            // sent.
            if (!heir.ourVolume.isEmpty()) heir.ourVolume = s.volume;
            putBack(heir, true);
            handedOn = true;
        }
        // Rewritten when no stream uses the entry or at least one went back to the original. If
        // the only live stream was set by the user, neither holds and the entry stays.
        if (!live || handedOn) putBack(r, false);
    }
    // Drops the records dealt with; streams whose answer is still to come stay in the file until
    // it arrives.
    writeJournal();
}
