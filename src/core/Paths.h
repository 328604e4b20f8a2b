#pragma once
// Where Pellmont keeps its files, following the XDG base-directory rules.
#include <QString>

namespace Paths {
// $XDG_CONFIG_HOME/Pellmont/Pellmont.conf, or ~/.config/Pellmont/Pellmont.conf.
QString settingsFile();
// $XDG_DATA_HOME/Pellmont, or ~/.local/share/Pellmont. Not created here.
QString dataDirectory();
// Creates the data folder with mode 0700 (it holds a browsing history); false on failure.
bool ensurePrivateDirectory(const QString& path);
// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart: the desktop's login items.
QString autostartDirectory();
// $XDG_CACHE_HOME/Pellmont/updates, or ~/.cache/Pellmont/updates: downloaded updates.
QString updateDirectory();
// Creates `path` (its parent must exist) with mode 0700, or accepts it when it already is a
// folder of this user that nobody else may enter. Never changes a folder that exists.
bool ensureOwnPrivateDirectory(const QString& path);
// A per-user rendezvous path for the single-instance guard: in a folder of our own inside
// $XDG_RUNTIME_DIR, or in the data folder when there is no runtime folder.
QString instanceSocketPath();
}  // namespace Paths
