/*
 * Turns the applications playing audio into rows with a remembered volume and mute, and hands the
 * same choices to the mixer. While monitoring, a single-shot timer and the server's stateChanged
 * signal both lead to refresh(), which discovers the applications, publishes the rows and then
 * syncs the mixer. Volumes left over from an earlier run go back first, guarded by started_ while
 * monitoring and by stalePending_ when just that restore is wanted. Choices live in the settings,
 * except those keyed by process, which stay in memory and are laid over the stored ones on
 * reading.
 */
#include "audio/AudioVolumeService.h"

#include "platform/NowPlayingSource.h"
#include "core/UserDefaults.h"

#include <algorithm>

namespace {
// Called with double and bool, so the variants hold types that storedVolumes() and storedMutes()
// accept when reading back.
template <class T>
QVariantMap toVariantMap(const QHash<QString, T>& values) {
    QVariantMap map;
    for (auto it = values.cbegin(); it != values.cend(); ++it) map.insert(it.key(), it.value());
    return map;
}
}  // namespace

// mixer_ takes the server pointer and journal path from platform_, because the parameter has been
// moved from by then; platform_ must therefore stay declared before mixer_.
AudioVolumeService::AudioVolumeService(UserDefaults& defaults, AudioPlatform platform,
                                       QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      platform_(std::move(platform)),
      mixer_(platform_.server.get(), platform_.journalPath) {
    // tick() starts the timer again once its work is done, so a slow refresh delays the next one
    // instead of overlapping it.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AudioVolumeService::tick);
    staleRetry_.setSingleShot(true);
    connect(&staleRetry_, &QTimer::timeout, this, [this] {
        if (stalePending_ && !monitoring_) platform_.server->setWatching(true);
    });
    if (platform_.server)
        connect(platform_.server.get(), &SoundServer::stateChanged, this,
                &AudioVolumeService::serverStateChanged);
}

AudioVolumeService::~AudioVolumeService() { stopMonitoring(); }

void AudioVolumeService::startMonitoring() {
    if (monitoring_) return;
    if (!platform_.server) {
        setSessions({});
        return;
    }
    monitoring_ = true;
    // Whichever of this method, tick() and serverStateChanged() first finds the server ready does
    // the put-back and sets this flag.
    started_ = false;
    platform_.server->setWatching(true);
    if (platform_.server->state() == SoundServer::State::ready) {
        isMixerAvailable_ = true;
        // Must come before refresh(), whose sync applies the remembered volumes; in the other
        // order the put-back could overwrite them.
        putBackStale();
        started_ = true;
        refresh();
    } else if (platform_.server->state() == SoundServer::State::failed) {
        isMixerAvailable_ = false;
        setSessions({});
    }
    timer_.start(refreshIntervalMs);
}

// Switching the watch off also ends it for a restore that is still pending, so that restore gets
// its own timer, which turns the watch on again after 1.5 s unless monitoring has resumed.
void AudioVolumeService::stopMonitoring() {
    monitoring_ = false;
    timer_.stop();
    mixer_.stop();
    if (platform_.server) platform_.server->setWatching(false);
    if (stalePending_) staleRetry_.start(refreshIntervalMs);  // still waiting for the server
}

void AudioVolumeService::tick() {
    if (!monitoring_) return;
    if (platform_.server->state() == SoundServer::State::ready) {
        if (!started_) {
            putBackStale();
            started_ = true;
        }
        refresh();
    } else {
        // Not there (yet): try again, so a restarted server is found by itself.
        platform_.server->setWatching(true);
    }
    // A slot on sessionsChanged may have called stopMonitoring() during the refresh; starting the
    // timer regardless would undo that stop.
    if (monitoring_) timer_.start(refreshIntervalMs);
}

void AudioVolumeService::serverStateChanged() {
    const SoundServer::State state = platform_.server->state();
    if (state == SoundServer::State::ready) {
        isMixerAvailable_ = true;
        if (monitoring_ && !started_) {
            // The first reading is in: the rows need not wait for the next tick.
            putBackStale();
            started_ = true;
            refresh();
        } else if (stalePending_) {
            putBackStale();
            // Outside monitoring the watch was on just for the restore, so it is released here.
            if (!monitoring_) platform_.server->setWatching(false);
        }
    } else if (state == SoundServer::State::failed || state == SoundServer::State::idle) {
        isMixerAvailable_ = false;
        mixer_.forgetStreams();
        // Makes the next ready state go through the put-back and refresh again when the server
        // returns during monitoring.
        started_ = false;
        setSessions({});
        if (stalePending_ && !monitoring_ && state == SoundServer::State::failed)
            staleRetry_.start(refreshIntervalMs);
    }
}

void AudioVolumeService::restoreStaleVolumes() {
    if (!platform_.server || !mixer_.hasStaleVolumes()) return;
    stalePending_ = true;
    if (platform_.server->state() == SoundServer::State::ready) {
        putBackStale();
        return;
    }
    platform_.server->setWatching(true);  // answers through serverStateChanged
}

void AudioVolumeService::putBackStale() {
    stalePending_ = false;
    staleRetry_.stop();
    mixer_.restoreStaleVolumes();
}

AudioDiscoveryPlatform AudioVolumeService::discoveryPlatform() const {
    return {platform_.server.get(), platform_.applications.get(), platform_.nowPlaying.get(),
            platform_.ownPid, platform_.ownAppId};
}

void AudioVolumeService::refresh() {
    if (!platform_.server || platform_.server->state() != SoundServer::State::ready) return;
    const QVector<AudioPlayingApp> apps =
        AudioMixerEngine::discoverPlayingApps(discoveryPlatform());
    QVector<AudioAppSession> rows;
    rows.reserve(apps.size());
    // Read once ahead of the loop, since each load goes back to the settings store.
    const QHash<QString, double> volumes = loadVolumeOverrides();
    const QHash<QString, bool> mutes = loadMuteOverrides();
    for (const AudioPlayingApp& app : apps) {
        AudioAppSession row{app.id, app.pid, app.name, app.subtitle, app.iconName};
        row.volume = volumes.value(app.id, 100.0);
        row.isMuted = mutes.value(app.id, false);
        rows.push_back(row);
    }
    setSessions(std::move(rows));
    mixer_.sync(
        apps, [this](const QString& id) { return volumeGain(id); },
        [this](const QString& id) { return isMutedOverride(id); });
}

void AudioVolumeService::setVolume(const QString& appId, double percent) {
    const double clamped = std::clamp(percent, 0.0, 100.0);
    if (isProcessKey(appId)) {
        processVolumes_.insert(appId, clamped);
    } else {
        QHash<QString, double> stored = storedVolumes();
        stored.insert(appId, clamped);
        defaults_.setDictionary(volumeOverridesKey, toVariantMap(stored));
    }

    auto row = std::find_if(sessions_.begin(), sessions_.end(),
                            [&](const AudioAppSession& s) { return s.id == appId; });
    // Without a row the choice is still remembered, and a later refresh that lists the application
    // picks it up.
    if (row == sessions_.end()) return;
    row->volume = clamped;
    // While muted the gain is held back: moving a muted row from 80 to 30 changes the row and the
    // remembered value, and toggleMute() sends 0.3 on unmuting.
    if (!row->isMuted) mixer_.setGain(appId, float(clamped / 100.0));
    Q_EMIT sessionsChanged();
}

void AudioVolumeService::toggleMute(const QString& appId) {
    auto row = std::find_if(sessions_.begin(), sessions_.end(),
                            [&](const AudioAppSession& s) { return s.id == appId; });
    // Unlike in setVolume(), an id without a row changes nothing, because the new state is the
    // opposite of the row's.
    if (row == sessions_.end()) return;
    row->isMuted = !row->isMuted;
    if (isProcessKey(appId)) {
        processMutes_.insert(appId, row->isMuted);
    } else {
        QHash<QString, bool> stored = storedMutes();
        stored.insert(appId, row->isMuted);
        defaults_.setDictionary(muteOverridesKey, toVariantMap(stored));
    }

    mixer_.setMuted(appId, row->isMuted);
    if (!row->isMuted) mixer_.setGain(appId, float(row->volume / 100.0));
    Q_EMIT sessionsChanged();
}

bool AudioVolumeService::isProcessKey(const QString& appId) {
    return appId.startsWith(QLatin1String("pid."));
}

// Reading can also write: {"pid.42": 50, "editor": 80} comes back, and is stored again, as
// {"editor": 80}, while a map holding just "pid.42" has its key removed. With no process key
// present the store is left alone.
QVariantMap AudioVolumeService::storedMap(const QString& key) const {
    QVariantMap map = defaults_.dictionary(key);
    bool dropped = false;
    for (auto it = map.begin(); it != map.end();) {
        const bool process = isProcessKey(it.key());
        dropped = dropped || process;
        it = process ? map.erase(it) : std::next(it);
    }
    // Left by earlier runs; the rest of the map is written back as it was.
    if (dropped) {
        if (map.isEmpty())
            defaults_.remove(key);
        else
            defaults_.setDictionary(key, map);
    }
    return map;
}

// Process choices are laid on top afterwards, so they survive even when the stored map is rejected
// as a whole.
QHash<QString, double> AudioVolumeService::loadVolumeOverrides() const {
    QHash<QString, double> result = storedVolumes();
    for (auto it = processVolumes_.cbegin(); it != processVolumes_.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QHash<QString, bool> AudioVolumeService::loadMuteOverrides() const {
    QHash<QString, bool> result = storedMutes();
    for (auto it = processMutes_.cbegin(); it != processMutes_.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QHash<QString, double> AudioVolumeService::storedVolumes() const {
    QHash<QString, double> result;
    const QVariantMap map = storedMap(volumeOverridesKey);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        switch (it.value().typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                result.insert(it.key(), it.value().toDouble());
                break;
            default:
                return {};  // edited by hand: the whole map counts as absent
        }
    }
    return result;
}

QHash<QString, bool> AudioVolumeService::storedMutes() const {
    QHash<QString, bool> result;
    const QVariantMap map = storedMap(muteOverridesKey);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::Bool) return {};
        result.insert(it.key(), it.value().toBool());
    }
    return result;
}

// Percent becomes a factor: 45 gives 0.45, and an application with no remembered volume gets 1.0.
float AudioVolumeService::volumeGain(const QString& appId) const {
    return float(loadVolumeOverrides().value(appId, 100.0) / 100.0);
}

bool AudioVolumeService::isMutedOverride(const QString& appId) const {
    return loadMuteOverrides().value(appId, false);
}

void AudioVolumeService::setSessions(QVector<AudioAppSession> sessions) {
    // Compares the rows field by field and in order, so a refresh that finds nothing new stays
    // silent. setVolume() and toggleMute() edit a row in place and emit the signal themselves.
    if (sessions == sessions_) return;
    sessions_ = std::move(sessions);
    Q_EMIT sessionsChanged();
}
