#pragma once
// The page catalogue: the thirteen pages of the sidebar (SpecCategory) and what the sidebar
// selects (SidebarSelection). The accent colours are view code: app/ui/PageCatalogueAccent.h.
#include <QHashFunctions>
#include <QString>

#include <array>
#include <functional>
#include <optional>

enum class SpecCategory {
    summary,
    operatingSystem,
    cpu,
    ram,
    battery,
    motherboard,
    graphics,
    storage,
    opticalDrives,
    audio,
    camera,
    peripherals,
    network,
};

// All pages in sidebar order.
const std::array<SpecCategory, 13>& allSpecCategories();

// The page title, exactly as shown ("Optical Drives"); it is also the page's id.
QString rawValue(SpecCategory category);
inline QString title(SpecCategory category) { return rawValue(category); }
// The design symbol name of the page (see app/ui/Symbols.h).
QString icon(SpecCategory category);
// The sidebar group: "Overview", "System", "Hardware" or "Devices".
QString section(SpecCategory category);
// The page whose title equals `text` exactly (case-sensitive, no trimming).
std::optional<SpecCategory> specCategoryFromRawValue(const QString& text);

// Hashes like its title.
inline size_t qHash(SpecCategory category, size_t seed = 0) {
    return qHash(rawValue(category), seed);
}

// One of the thirteen pages, or the settings page.
class SidebarSelection {
public:
    static SidebarSelection spec(SpecCategory category) { return SidebarSelection(category); }
    static SidebarSelection settings() { return SidebarSelection(std::nullopt); }

    bool isSettings() const { return !category_; }
    bool isSpec() const { return category_.has_value(); }
    // The page, for a spec selection.
    std::optional<SpecCategory> category() const { return category_; }

    bool operator==(const SidebarSelection& other) const { return category_ == other.category_; }

private:
    explicit SidebarSelection(std::optional<SpecCategory> category) : category_(category) {}
    std::optional<SpecCategory> category_;
};

// A discriminator first (0 spec, 1 settings), then the page's title for spec.
inline size_t qHash(const SidebarSelection& selection, size_t seed = 0) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, selection.isSettings() ? 1 : 0);
    if (auto c = selection.category()) seed = combine(seed, rawValue(*c));
    return seed;
}

template <>
struct std::hash<SidebarSelection> {
    size_t operator()(const SidebarSelection& s) const noexcept { return qHash(s); }
};
