#pragma once
// The accent colour of each page (the shared Palette value) and of the settings row.
#include "core/PageCatalogue.h"

#include <QColor>

const QColor& accent(SpecCategory category);
// A page's accent, or Palette::gray for settings.
const QColor& accent(const SidebarSelection& selection);
