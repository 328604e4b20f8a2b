/*
 * Resolves a row's icon from a file path or the icon theme and keeps the result by application id,
 * null icons included, until that row's icon name changes.
 */
#include "audio/ui/AudioAppIcons.h"

#include <QFileInfo>

QIcon AudioAppIcons::icon(const AudioAppSession& session) {
    auto it = cache_.find(session.id);
    if (it != cache_.end() && it->name == session.iconName) return it->icon;
    QIcon icon;
    if (QFileInfo(session.iconName).isAbsolute())
        icon = QFileInfo::exists(session.iconName) ? QIcon(session.iconName) : QIcon();
    else if (!session.iconName.isEmpty())
        icon = QIcon::fromTheme(session.iconName);
    cache_.insert(session.id, Entry{session.iconName, icon});
    return icon;
}
