#pragma once
// The sound server over libpulse (PulseAudio, or PipeWire's PulseAudio service), on libpulse's
// own thread. The main thread only sends requests; answers and events come back queued.
#include "platform/SoundServer.h"

#include <QHash>

#include <atomic>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

class PulseSoundServer : public SoundServer {
    Q_OBJECT
public:
    // `address` empty = the user's server as libpulse finds it; a server is never started.
    explicit PulseSoundServer(QString address = {}, QObject* parent = nullptr);
    ~PulseSoundServer() override;

    void setWatching(bool on) override;
    State state() const override { return state_; }
    QVector<SoundPlaybackStream> playbackStreams() const override;
    QVector<SoundCaptureStream> captureStreams() const override;
    QString defaultOutput() const override { return defaultSink_; }
    QVector<std::uint32_t> volumeForGain(float gain, int channels) const override;
    void setStreamVolume(std::uint32_t index, const QVector<std::uint32_t>& volume,
                         Done done) override;
    void setStreamMute(std::uint32_t index, bool muted, Done done) override;
    void writeRestoreEntry(const QString& key, const QString& channelMap,
                           const QVector<std::uint32_t>& volume, bool muted, Done done) override;

    // Called on libpulse's thread; they post to the main thread.
    struct Bridge;

private:
    struct Capture {
        qint64 pid = 0;
        std::uint32_t source = 0;
    };
    void connectToServer();
    void dropContext();
    void connectionLost(unsigned connection);
    void removeItem(unsigned facility, std::uint32_t index);
    void mirrorChanged();
    void setState(State s);
    void fail(const Done& done);

    QString address_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::shared_ptr<Bridge> bridge_;
    State state_ = State::idle;
    bool watching_ = false;
    unsigned connection_ = 0;  // answers from an earlier connection are dropped

    QHash<std::uint32_t, SoundPlaybackStream> playback_;
    QHash<std::uint32_t, Capture> capture_;
    QHash<std::uint32_t, bool> sourceIsMonitor_;
    QString defaultSink_;
};
