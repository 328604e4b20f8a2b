#pragma once
#include "audio/AudioMixerEngine.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

struct AudioAppSession {
    QString id;
    int pid = 0;
    QString name;
    QString subtitle;
    int volume = 100;
    bool isMuted = false;
    bool operator==(const AudioAppSession&) const = default;
};

class AudioVolumeService : public QObject {
    Q_OBJECT
public:
    explicit AudioVolumeService(bool mixerAvailable, QObject* parent = nullptr);

    const QVector<AudioAppSession>& sessions() const { return sessions_; }
    bool isMixerAvailable() const { return isMixerAvailable_; }
    bool isMonitoring() const { return monitoring_; }
    AudioMixerEngine& mixer() { return *mixer_; }

Q_SIGNALS:
    void sessionsChanged();

private:
    QVector<AudioAppSession> sessions_;
    bool isMixerAvailable_;
    bool monitoring_ = false;
    std::unique_ptr<AudioMixerEngine> mixer_;
};
