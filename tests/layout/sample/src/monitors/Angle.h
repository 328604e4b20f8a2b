#pragma once
#include <vector>
#include <ui/Kit.h>
