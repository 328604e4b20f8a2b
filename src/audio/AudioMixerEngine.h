#pragma once
// Per-application volume on the sound server. The server mixes: the engine only sets the
// volume and mute of every playback stream of the applications it is given, and puts each
// stream back as it found it when it stops. What it changed is written to a small file first,
// so that a run that ends without stopping is undone by the next start.
#include "platform/RunningApplications.h"
#include "platform/SoundServer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>

class NowPlayingSource;

struct AudioPlayingApp {
    qint32 pid = 0;             // the owning application's process
    QVector<qint64> objectIDs;  // the sound clients' processes, in the server's order
    QString id;                 // desktop id, or "pid." and the process id
    QString name;
    QString subtitle;
    QString iconName;
    bool operator==(const AudioPlayingApp&) const = default;
};

// What discovery reads: the server's streams, the running applications, the media players.
struct AudioDiscoveryPlatform {
    const SoundServer* server = nullptr;
    RunningApplications* applications = nullptr;
    NowPlayingSource* nowPlaying = nullptr;  // may be absent
    qint64 ownPid = 0;
    QString ownAppId;
};

class AudioMixerEngine {
public:
    using VolumeFunction = std::function<float(const QString& appId)>;
    using MuteFunction = std::function<bool(const QString& appId)>;

    // The process itself and at most this many ancestors are looked at for an owner.
    static constexpr int maxAncestors = 7;

    static QVector<AudioPlayingApp> discoverPlayingApps(const AudioDiscoveryPlatform& platform);
    static std::optional<RunningApplication> owningApp(qint64 pid,
                                                       RunningApplications& applications);
    static AudioPlayingApp makePlayingApp(const RunningApplication& owner,
                                          const QVector<qint64>& objectIDs,
                                          NowPlayingSource* nowPlaying);
    static QString subtitle(const QString& name, const QString& id,
                            const std::function<std::optional<QString>()>& nowPlaying);

    // `server` may be null: the engine then changes nothing. `journalPath` holds the volumes
    // the engine is about to change until it has put them back.
    AudioMixerEngine(SoundServer* server, QString journalPath);
    ~AudioMixerEngine();
    AudioMixerEngine(const AudioMixerEngine&) = delete;
    AudioMixerEngine& operator=(const AudioMixerEngine&) = delete;

    // Applies the gains and mutes when the applications' streams or the default output changed.
    void sync(const QVector<AudioPlayingApp>& apps, const VolumeFunction& volume,
              const MuteFunction& mute);
    // Puts every stream back as it was and forgets them, so the next sync applies afresh.
    void stop();
    // Clamped to 0...1; applied at once to the application's streams (unless it is muted).
    void setGain(const QString& appId, float gain);
    void setMuted(const QString& appId, bool muted);
    // Puts back the streams that an earlier run changed and did not put back, where they are
    // still as that run left them, and the newer streams of the same applications to which the
    // server handed on what that run had set. Needs the server's first reading.
    void restoreStaleVolumes();
    // An earlier run (or this one) left volumes to put back.
    bool hasStaleVolumes() const;
    // The server went away: its streams went with it, nothing is left to put back now.
    void forgetStreams();

    // The streams whose volume and mute the server has confirmed.
    const QSet<std::uint32_t>& appliedStreams() const { return applied_; }

private:
    struct Record {
        std::uint32_t index = 0;
        qint64 pid = 0;
        QString appId;
        QString restoreKey;
        QString channelMap;
        QVector<std::uint32_t> originalVolume;
        bool originalMuted = false;
        QVector<std::uint32_t> ourVolume;  // empty while the volume is untouched
        bool ourMuted = false;
        unsigned generation = 0;  // answers from an older change are ignored
    };
    struct AppState {
        float gain = 1.0f;
        bool muted = false;
    };

    static bool stillOurs(const Record& record, const SoundPlaybackStream& stream);
    void applyTo(Record& record);
    void reapply(const QString& appId);
    void putBack(const Record& record, bool streamPresent);
    void issue(Record& record, const QVector<std::uint32_t>& volume, bool muted);
    void writeJournal() const;
    QVector<Record> readJournal() const;

    SoundServer* server_;
    QString journalPath_;
    QHash<std::uint32_t, Record> records_;
    // Streams just put back, until the server's mirror shows it: their own volume and mute.
    QHash<std::uint32_t, Record> putBack_;
    // Streams put back whose answer has not come yet: still in the journal.
    QHash<std::uint32_t, Record> puttingBack_;
    QHash<QString, AppState> appStates_;
    QSet<std::uint32_t> applied_;
    QString currentOutput_;
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
