#pragma once
// The image of an audio row's application: the icon theme's icon by name, or the file an
// absolute path names. One icon per application id, so a row keeps the same image object from
// one refresh to the next.
#include "audio/AudioVolumeService.h"

#include <QHash>
#include <QIcon>

class AudioAppIcons {
public:
    // A null icon when the application names none or the theme has none by that name.
    QIcon icon(const AudioAppSession& session);

private:
    struct Entry {
        QString name;
        QIcon icon;
    };
    QHash<QString, Entry> cache_;
};
