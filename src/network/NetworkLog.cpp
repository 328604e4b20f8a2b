/*
 * Defines the one lcNetwork object that users of the header share.
 */
#include "network/NetworkLog.h"

Q_LOGGING_CATEGORY(lcNetwork, "pellmont.network")
