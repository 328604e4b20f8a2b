/*
 * Scales a byte count by 1024 to a fitting unit and prints it through a printf wrapper that
 * switches to the "C" locale and back. Both public functions share format() and differ in unit
 * names and the space.
 */
#include "core/Formatters.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

QString formatC(const char* format, ...) {
    // A private "C" locale for this call only: the process locale may use a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale() affects the calling thread alone, and the previous locale must be restored
    // before returning.
    const locale_t previous = uselocale(cLocale);
    char stack[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass for long text needs its own copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    QString out;
    if (n >= 0 && n < static_cast<int>(sizeof stack)) {
        out = QString::fromUtf8(stack, n);
    } else if (n >= 0) {
        // n leaves out the terminating zero, hence the extra byte.
        QByteArray big(n + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, copy);
        out = QString::fromUtf8(big.constData(), n);
    }
    va_end(copy);
    uselocale(previous);
    return out;
}

namespace {

QString format(double bytes, const std::array<const char*, 5>& units, bool spaced) {
    double value = bytes;
    if (!(value > 0) && !std::isnan(value)) value = 0;  // NaN is printed as printf prints it
    int index = 0;
    // 1536 becomes 1.5 at index 1, "1.5 KB"; 12582912 becomes 12 at index 2, "12 MB". Index 4 is
    // the last unit, so larger values keep growing there.
    while (value >= 1024 && index < 4) {
        value /= 1024;
        ++index;
    }
    const bool oneDecimal = index > 0 && value < 10;
    if (spaced) return formatC(oneDecimal ? "%.1f %s" : "%.0f %s", value, units[index]);
    return formatC(oneDecimal ? "%.1f%s" : "%.0f%s", value, units[index]);
}

}  // namespace

QString formatBytes(double bytes) { return format(bytes, {"B", "KB", "MB", "GB", "TB"}, true); }

QString formatBytesCompact(double bytes) { return format(bytes, {"B", "K", "M", "G", "T"}, false); }
