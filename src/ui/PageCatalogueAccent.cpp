/*
 * Maps a page category or a sidebar selection to its accent colour. The selection overload passes
 * its category to the switch and falls back to gray when it has none. Both return references to
 * the palette's static colours, so nothing is copied.
 */
#include "ui/PageCatalogueAccent.h"

#include "ui/Palette.h"

const QColor& accent(SpecCategory category) {
    // Several categories share a colour, so an accent doesn't identify a page. Leaving out a
    // default case lets compilers warn when an enumerator isn't handled.
    switch (category) {
        case SpecCategory::summary:
            return Palette::blue();
        case SpecCategory::operatingSystem:
            return Palette::pink();
        case SpecCategory::cpu:
            return Palette::orange();
        case SpecCategory::ram:
            return Palette::green();
        case SpecCategory::battery:
            return Palette::yellow();
        case SpecCategory::motherboard:
            return Palette::teal();
        case SpecCategory::graphics:
            return Palette::pink();
        case SpecCategory::storage:
            return Palette::cyan();
        case SpecCategory::opticalDrives:
            return Palette::green();
        case SpecCategory::audio:
            return Palette::blue();
        case SpecCategory::camera:
            return Palette::teal();
        case SpecCategory::peripherals:
            return Palette::yellow();
        case SpecCategory::network:
            return Palette::indigo();
    }
    return Palette::gray();
}

const QColor& accent(const SidebarSelection& selection) {
    if (auto c = selection.category()) return accent(*c);
    return Palette::gray();
}
