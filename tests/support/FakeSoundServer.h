/*
 * Holds the streams and the default output as public fields that a test fills directly; filling
 * them emits no signal, since only setState() does that. Volume and mute requests are counted at
 * once, then go through answer(), which queues the lookup, the change and the reply as one step,
 * so a test must run the event loop before it sees a result. Restore entries are recorded
 * immediately and only their reply is queued.
 */
#pragma once
// A sound server in memory: streams set by the test, volume and mute changes applied to them
// and answered on the next turn of the event loop, as the real one answers.
#include "platform/SoundServer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>

#include <cmath>

class FakeSoundServer : public SoundServer {
public:
    static constexpr std::uint32_t unity = 0x10000;

    void setWatching(bool on) override {
        watching = on;
        // There is no connecting phase: stateChanged is emitted inside this call. Turning watching
        // off leaves the state as it was.
        if (on && state_ != State::ready && connectable) setState(State::ready);
        if (on && !connectable) setState(State::failed);
    }
    State state() const override { return state_; }
    QVector<SoundPlaybackStream> playbackStreams() const override { return playback; }
    QVector<SoundCaptureStream> captureStreams() const override { return capture; }
    QString defaultOutput() const override { return output; }
    QVector<std::uint32_t> volumeForGain(float gain, int channels) const override {
        // The scale is linear: a gain of 0.5 on two channels gives 0.5 * 65536 = 32768 twice.
        return QVector<std::uint32_t>(channels, std::uint32_t(std::lround(gain * unity)));
    }

    void setStreamVolume(std::uint32_t index, const QVector<std::uint32_t>& volume,
                         Done done) override {
        ++operations;
        answer(index, done, [volume](SoundPlaybackStream& s) { s.volume = volume; });
    }
    void setStreamMute(std::uint32_t index, bool muted, Done done) override {
        ++operations;
        answer(index, done, [muted](SoundPlaybackStream& s) { s.muted = muted; });
    }
    void writeRestoreEntry(const QString& key, const QString&, const QVector<std::uint32_t>& volume,
                           bool muted, Done done) override {
        restoreWrites.push_back({key, volume, muted});
        QMetaObject::invokeMethod(
            this, [done] { done(true); }, Qt::QueuedConnection);
    }

    void setState(State s) {
        if (s == state_) return;
        state_ = s;
        Q_EMIT stateChanged();
    }
    // The pointer leads into `playback`, so it holds only until that vector is changed; an unknown
    // index gives null.
    SoundPlaybackStream* stream(std::uint32_t index) {
        for (SoundPlaybackStream& s : playback)
            if (s.index == index) return &s;
        return nullptr;
    }
    // A playing stereo stream at full volume.
    static SoundPlaybackStream playing(std::uint32_t index, qint64 pid, const QString& name) {
        SoundPlaybackStream s;
        s.index = index;
        s.pid = pid;
        s.appName = name;
        s.volume = {unity, unity};
        s.channelMap = QStringLiteral("front-left,front-right");
        s.restoreKey = QStringLiteral("sink-input-by-application-name:") + name;
        return s;
    }

    struct RestoreWrite {
        QString key;
        QVector<std::uint32_t> volume;
        bool muted;
    };
    QVector<SoundPlaybackStream> playback;
    QVector<SoundCaptureStream> capture;
    QString output = QStringLiteral("speakers");
    QVector<RestoreWrite> restoreWrites;
    QSet<std::uint32_t> refusing;  // streams whose changes the server refuses
    bool connectable = true;
    bool watching = false;
    int operations = 0;

private:
    template <class Change>
    void answer(std::uint32_t index, const Done& done, Change change) {
        // With `this` as the context object, Qt drops the queued call if the fake is destroyed
        // first, and `done` then never runs.
        QMetaObject::invokeMethod(
            this,
            [this, index, done, change] {
                // Looked up when the queued call runs, so a stream removed or added to `refusing`
                // since the request answers false and is not changed.
                SoundPlaybackStream* s = stream(index);
                const bool ok = s && !refusing.contains(index);
                if (ok) change(*s);
                done(ok);
            },
            Qt::QueuedConnection);
    }
    State state_ = State::idle;
};
