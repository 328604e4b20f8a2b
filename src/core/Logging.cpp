/*
 * Defines the categories the header declares; no minimum level is given, so messages from debug
 * upwards are on unless a filter rule turns them off.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "pellmont.app")
Q_LOGGING_CATEGORY(lcMonitors, "pellmont.monitors")
Q_LOGGING_CATEGORY(lcNetwork, "pellmont.network")
Q_LOGGING_CATEGORY(lcHardware, "pellmont.hardware")
Q_LOGGING_CATEGORY(lcServer, "pellmont.server")
Q_LOGGING_CATEGORY(lcAudio, "pellmont.audio")
Q_LOGGING_CATEGORY(lcPower, "pellmont.power")
Q_LOGGING_CATEGORY(lcMenuBar, "pellmont.menubar")
Q_LOGGING_CATEGORY(lcSettings, "pellmont.settings")
Q_LOGGING_CATEGORY(lcPlatform, "pellmont.platform")
