#pragma once
#include "ui/Kit.h"
