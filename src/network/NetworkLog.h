#pragma once
// The logging category of the network monitor and its usage store.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
