#pragma once
// The desktop's sound server as the audio mixer needs it: a mirror of its playback and capture
// streams, and asynchronous per-stream volume and mute changes. The server itself mixes.
//
// Everything here is called on the main thread and returns at once; results and changes of
// the mirror arrive later on the main thread (a queued call, or the changed() signal).
#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

// A playback stream (a sink input, in the server's words).
struct SoundPlaybackStream {
    std::uint32_t index = 0;
    qint64 pid = 0;                 // application.process.id; 0 when the client named none
    QString appName;                // application.name
    QString iconName;               // application.icon_name
    QString binary;                 // application.process.binary
    bool corked = false;            // paused by its client
    QVector<std::uint32_t> volume;  // the server's per-channel volume values
    QString channelMap;             // the server's text form of the stream's channel map
    bool muted = false;
    QString restoreKey;  // the server's remembered-volume entry for this stream; empty when none
    bool operator==(const SoundPlaybackStream&) const = default;
};

// A capture stream (a source output).
struct SoundCaptureStream {
    std::uint32_t index = 0;
    qint64 pid = 0;
    bool fromMonitor = false;  // records what a sink plays, not a microphone
    bool operator==(const SoundCaptureStream&) const = default;
};

class SoundServer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok)>;
    enum class State { idle, connecting, ready, failed };

    using QObject::QObject;
    ~SoundServer() override = default;

    // Connects when not connected or connecting (never starts a server), and keeps the mirror
    // up to date while `on`; off stops listening to the server's events (the connection stays).
    virtual void setWatching(bool on) = 0;
    virtual State state() const = 0;

    // The mirror, as of the last event that reached the main thread.
    virtual QVector<SoundPlaybackStream> playbackStreams() const = 0;
    virtual QVector<SoundCaptureStream> captureStreams() const = 0;
    virtual QString defaultOutput() const = 0;  // empty when none is known

    // The per-channel volume values for a linear gain (0 = silent, 1 = unchanged).
    virtual QVector<std::uint32_t> volumeForGain(float gain, int channels) const = 0;

    // `done` runs on the main thread with whether the server did it (never when the server
    // object is destroyed first).
    virtual void setStreamVolume(std::uint32_t index, const QVector<std::uint32_t>& volume,
                                 Done done) = 0;
    virtual void setStreamMute(std::uint32_t index, bool muted, Done done) = 0;
    // Rewrites the volume and mute of a remembered-volume entry, keeping the rest of it; fails
    // when the server keeps no such entries or none under `key`.
    virtual void writeRestoreEntry(const QString& key, const QString& channelMap,
                                   const QVector<std::uint32_t>& volume, bool muted, Done done) = 0;

Q_SIGNALS:
    void stateChanged();
    // The mirror changed; also emitted once its first full reading has arrived after connecting.
    void changed();
};
