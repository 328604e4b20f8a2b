#pragma once
// One logging category per subsystem ("pellmont.network", "pellmont.server", ...), so a user
// can turn each on or off with QT_LOGGING_RULES. Failures that leave a feature quietly
// without data are logged once, with the system's own words.
#include <QLoggingCategory>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcMonitors)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcHardware)
Q_DECLARE_LOGGING_CATEGORY(lcServer)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcPower)
Q_DECLARE_LOGGING_CATEGORY(lcMenuBar)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

// True the first time it is asked for a given flag: a failure that repeats every sample is
// logged once, not every second. Any thread.
inline bool firstTime(std::atomic<bool>& logged) { return !logged.exchange(true); }
