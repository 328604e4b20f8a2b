#pragma once
// The rows behind the popover's audio section: the applications playing audio, each with its
// remembered volume and mute, kept in step with the sound server every 1.5 s while monitoring.
#include "audio/AudioMixerEngine.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QVector>

#include <memory>

class NowPlayingSource;
class UserDefaults;

struct AudioAppSession {
    QString id;
    qint32 pid = 0;
    QString name;
    QString subtitle;
    QString iconName;  // a theme icon name or an absolute path; empty when the application has none
    double volume = 100.0;  // percent, 0...100
    bool isMuted = false;
    bool operator==(const AudioAppSession&) const = default;
};

// What the service runs on. A missing server means there is no mixer: the rows stay empty.
struct AudioPlatform {
    std::shared_ptr<SoundServer> server;
    std::shared_ptr<RunningApplications> applications;
    std::shared_ptr<NowPlayingSource> nowPlaying;
    qint64 ownPid = 0;
    QString ownAppId;
    QString journalPath;  // where the mixer notes the volumes it is about to change
};

class AudioVolumeService : public QObject {
    Q_OBJECT
public:
    static constexpr int refreshIntervalMs = 1500;
    static inline const QString volumeOverridesKey = QStringLiteral("audioVolumeOverrides");
    static inline const QString muteOverridesKey = QStringLiteral("audioMuteOverrides");

    AudioVolumeService(UserDefaults& defaults, AudioPlatform platform, QObject* parent = nullptr);
    ~AudioVolumeService() override;

    const QVector<AudioAppSession>& sessions() const { return sessions_; }
    // The sound server answered; without it the rows are empty and nothing is changed.
    bool isMixerAvailable() const { return isMixerAvailable_; }
    bool isMonitoring() const { return monitoring_; }

    // Called when the popover is shown and closed.
    void startMonitoring();
    void stopMonitoring();
    // Called at start: puts back what an earlier run left changed on the sound server, as soon
    // as the server answers. Connects only when something was left.
    void restoreStaleVolumes();
    // Clamped to 0...100, remembered for the application and applied at once unless muted.
    void setVolume(const QString& appId, double percent);
    void toggleMute(const QString& appId);
    void refresh();

    // The remembered choices, read afresh from the settings; one bad value empties a map.
    // Applications keyed by their process ("pid.N") are remembered for this run only: no later
    // run can match the key, so it is never stored, and any found stored is dropped.
    QHash<QString, double> loadVolumeOverrides() const;
    QHash<QString, bool> loadMuteOverrides() const;
    static bool isProcessKey(const QString& appId);
    float volumeGain(const QString& appId) const;
    bool isMutedOverride(const QString& appId) const;

    AudioMixerEngine& mixer() { return mixer_; }

Q_SIGNALS:
    // The rows changed: a new list, or one row's volume or mute in place.
    void sessionsChanged();

private:
    void serverStateChanged();
    void putBackStale();
    void tick();
    void setSessions(QVector<AudioAppSession> sessions);
    AudioDiscoveryPlatform discoveryPlatform() const;
    QHash<QString, double> storedVolumes() const;
    QHash<QString, bool> storedMutes() const;
    QVariantMap storedMap(const QString& key) const;

    UserDefaults& defaults_;
    AudioPlatform platform_;
    AudioMixerEngine mixer_;
    QVector<AudioAppSession> sessions_;
    QHash<QString, double> processVolumes_;
    QHash<QString, bool> processMutes_;
    bool isMixerAvailable_ = false;
    bool monitoring_ = false;
    bool started_ = false;       // the stale volumes are put back and the first refresh made
    bool stalePending_ = false;  // asked at start, the server has not answered yet
    QTimer timer_;
    QTimer staleRetry_;
};
