/*
 * Checks how byte counts are turned into text, in a spaced form such as "1.5 KB" and a compact one
 * such as "1.5K". One table feeds both forms the same inputs. Two more tests cover a locale with a
 * decimal comma and a NaN input.
 */
#include "core/Formatters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {

struct Case {
    double input;
    const char* full;
    const char* compact;
};

// The unit and the number of decimals are settled before rounding: 10239 is 9.999 KB, keeps one
// decimal and shows as 10.0, while 10240 has none. Likewise 1048575 stays in KB and rounds up to
// 1024.
const Case cases[] = {
    {0, "0 B", "0B"},
    {-5, "0 B", "0B"},
    {0.6, "1 B", "1B"},
    {1023, "1023 B", "1023B"},
    {1024, "1.0 KB", "1.0K"},
    {1536, "1.5 KB", "1.5K"},
    {10 * 1024 - 1, "10.0 KB", "10.0K"},
    {10240, "10 KB", "10K"},
    {1048575, "1024 KB", "1024K"},
    {1048576, "1.0 MB", "1.0M"},
    {5.0 * 1073741824.0, "5.0 GB", "5.0G"},
    {1.5 * 1099511627776.0, "1.5 TB", "1.5T"},
    {2048 * 1099511627776.0, "2048 TB", "2048T"},
};

TEST(Formatters, TableOfCases) {
    for (const Case& c : cases) {
        EXPECT_EQ(formatBytes(c.input).toStdString(), c.full) << c.input;
        EXPECT_EQ(formatBytesCompact(c.input).toStdString(), c.compact) << c.input;
    }
}

TEST(Formatters, IgnoreACommaDecimalLocale) {
    // de_DE may be missing on a minimal system; C.UTF-8 with a forced numeric locale is not
    // enough to prove anything, so only run the check where a comma locale exists.
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    if (!comma) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(formatBytes(1536).toStdString(), "1.5 KB");
    EXPECT_EQ(formatBytesCompact(5.0 * 1073741824.0).toStdString(), "5.0G");
    EXPECT_EQ(formatC("%.2f", 1.25).toStdString(), "1.25");
    // The locale belongs to the whole process, so later tests would inherit the comma.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(Formatters, NotANumberStaysInBytes) {
    EXPECT_EQ(formatBytes(std::nan("")).toStdString(), "nan B");
}

}  // namespace
