/*
 * Keeps the title, symbol name and sidebar group of the pages in one constant table. Lookups by
 * category index straight into it, while the lookup by title scans it. The list of pages is copied
 * from the same table, so its order is the table's order.
 */
#include "core/PageCatalogue.h"

namespace {
struct Entry {
    SpecCategory category;
    const char* title;
    const char* icon;
    const char* section;
};

// Rows must follow the order of the SpecCategory enumerators, since entry() uses the enumerator as
// the index: cpu is the third one, so it reads row 2. A new page needs its row at the matching
// place and a larger size here and in allSpecCategories().
constexpr std::array<Entry, 13> entries = {{
    {SpecCategory::summary, "Summary", "square.grid.2x2", "Overview"},
    {SpecCategory::operatingSystem, "Operating System", "apple.logo", "System"},
    {SpecCategory::cpu, "CPU", "cpu", "Hardware"},
    {SpecCategory::ram, "RAM", "memorychip", "Hardware"},
    {SpecCategory::battery, "Battery", "battery.100percent", "Hardware"},
    {SpecCategory::motherboard, "Motherboard", "rectangle.connected.to.line.below", "Hardware"},
    {SpecCategory::graphics, "Graphics", "display", "Hardware"},
    {SpecCategory::storage, "Storage", "internaldrive", "Hardware"},
    {SpecCategory::opticalDrives, "Optical Drives", "opticaldisc", "Hardware"},
    {SpecCategory::audio, "Audio", "speaker.wave.2", "Devices"},
    {SpecCategory::camera, "Camera", "camera", "Devices"},
    {SpecCategory::peripherals, "Peripherals", "cable.connector", "Devices"},
    {SpecCategory::network, "Network", "network", "Devices"},
}};

const Entry& entry(SpecCategory category) { return entries[static_cast<size_t>(category)]; }
}  // namespace

const std::array<SpecCategory, 13>& allSpecCategories() {
    // Filled on the first call and returned by reference from then on.
    static const std::array<SpecCategory, 13> all = [] {
        std::array<SpecCategory, 13> a{};
        for (size_t i = 0; i < entries.size(); ++i) a[i] = entries[i].category;
        return a;
    }();
    return all;
}

QString rawValue(SpecCategory category) { return QString::fromLatin1(entry(category).title); }
QString icon(SpecCategory category) { return QString::fromLatin1(entry(category).icon); }
QString section(SpecCategory category) { return QString::fromLatin1(entry(category).section); }

// Matches the title and not the enumerator's name: "CPU" finds the page, "cpu" gives nullopt.
std::optional<SpecCategory> specCategoryFromRawValue(const QString& text) {
    for (const Entry& e : entries)
        if (text == QLatin1String(e.title)) return e.category;
    return std::nullopt;
}
