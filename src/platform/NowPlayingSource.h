#pragma once
// What a media player is playing, as "artist — title".
#include <QString>

#include <optional>

class NowPlayingSource {
public:
    virtual ~NowPlayingSource() = default;
    // The track of a running, playing player that belongs to the application (by desktop id
    // or main process id); nothing otherwise. Never launches a player; answers quickly.
    virtual std::optional<QString> nowPlaying(const QString& appId, qint64 pid) = 0;
};
