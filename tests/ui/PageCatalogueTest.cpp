/*
 * Pins the page catalogue down as a fixed table, along with the accents and the selection type
 * built on it. The first test walks the whole list beside a literal table and turns each title
 * back into its category, and the second feeds that lookup near misses. The last two tie
 * categories to palette entries and check that selections work as set members. Adding a category
 * means extending the expected table and raising the set size.
 */
#include "core/PageCatalogue.h"
#include "ui/Palette.h"
#include "ui/PageCatalogueAccent.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(PageCatalogue, AllCasesInSidebarOrderWithTitlesIconsAndGroups) {
    struct Row {
        SpecCategory category;
        const char* title;
        const char* icon;
        const char* section;
    };
    // The order of the rows is itself checked, as the loop compares by index.
    const Row expected[] = {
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
    };
    const auto& all = allSpecCategories();
    // This must stop the test: the loop runs to all.size() and would read past the expected rows
    // if the list were longer.
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(all[i], expected[i].category);
        EXPECT_EQ(rawValue(all[i]), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(icon(all[i]), QString::fromUtf8(expected[i].icon));
        EXPECT_EQ(section(all[i]), QString::fromUtf8(expected[i].section));
        // The title doubles as the lookup key, so two categories cannot share one.
        EXPECT_EQ(specCategoryFromRawValue(rawValue(all[i])), all[i]);
    }
}

TEST(PageCatalogue, FromRawValueIsExact) {
    EXPECT_EQ(specCategoryFromRawValue(QStringLiteral("Optical Drives")),
              SpecCategory::opticalDrives);
    // Neither case nor surrounding spaces are forgiven. "Settings" can be selected in the sidebar
    // but is not a category, so it is refused too.
    for (const char* text :
         {"optical drives", "OPTICAL DRIVES", "Optical Drives ", " Optical Drives", "", "Settings"})
        EXPECT_EQ(specCategoryFromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(PageCatalogue, AccentsAreTheSharedPaletteColours) {
    // Addresses are compared, so accent() has to return the palette's own object; an equal copy
    // would fail.
    EXPECT_EQ(&accent(SpecCategory::summary), &Palette::blue());
    EXPECT_EQ(&accent(SpecCategory::operatingSystem), &Palette::pink());
    EXPECT_EQ(&accent(SpecCategory::graphics), &Palette::pink());
    EXPECT_EQ(&accent(SpecCategory::network), &Palette::indigo());
    EXPECT_EQ(&accent(SidebarSelection::settings()), &Palette::gray());
    // Gray is kept for the settings page, so no category may use it.
    for (SpecCategory c : allSpecCategories()) EXPECT_NE(&accent(c), &Palette::gray());
}

TEST(PageCatalogue, SelectionEqualityAndHash) {
    const auto cpu = SidebarSelection::spec(SpecCategory::cpu);
    EXPECT_EQ(cpu, SidebarSelection::spec(SpecCategory::cpu));
    // Equal selections must hash alike, or the set below could hold the same page twice.
    EXPECT_EQ(qHash(cpu), qHash(SidebarSelection::spec(SpecCategory::cpu)));
    EXPECT_EQ(SidebarSelection::settings(), SidebarSelection::settings());
    // Same accent, still different pages.
    EXPECT_NE(SidebarSelection::spec(SpecCategory::operatingSystem),
              SidebarSelection::spec(SpecCategory::graphics));
    QSet<SidebarSelection> set;
    for (SpecCategory c : allSpecCategories()) {
        EXPECT_NE(SidebarSelection::spec(c), SidebarSelection::settings());
        set.insert(SidebarSelection::spec(c));
    }
    set.insert(SidebarSelection::settings());
    set.insert(cpu);
    // 13 categories and the settings page make 14; the second insertion of cpu adds nothing.
    EXPECT_EQ(set.size(), 14);
    // A category hashes as its title string does.
    EXPECT_EQ(qHash(SpecCategory::ram), qHash(QStringLiteral("RAM")));
}

}  // namespace
