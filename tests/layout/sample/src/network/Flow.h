#pragma once
#include "network/Loop.h"
