#pragma once
#include "network/Flow.h"
