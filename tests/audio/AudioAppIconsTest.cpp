// Row images: one icon object per application, from a file path or the theme.
#include "audio/ui/AudioAppIcons.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

AudioAppSession session(const QString& id, const QString& icon) {
    AudioAppSession s;
    s.id = id;
    s.iconName = icon;
    return s;
}

TEST(AudioAppIcons, OneIconPerApplicationUntilItsNameChanges) {
    AudioAppIcons icons;
    const QString file = TestSupport::fixture(QStringLiteral("audio/icons/app.svg"));
    const QIcon first = icons.icon(session(QStringLiteral("a"), file));
    ASSERT_FALSE(first.isNull());
    // Copies of one icon share a cache key, while an icon loaded anew gets its own, so equal keys
    // show that the first icon was reused.
    EXPECT_EQ(icons.icon(session(QStringLiteral("a"), file)).cacheKey(), first.cacheKey());
    EXPECT_TRUE(icons.icon(session(QStringLiteral("b"), QString())).isNull());
    EXPECT_TRUE(
        icons.icon(session(QStringLiteral("c"), QStringLiteral("/no/such/icon.png"))).isNull());
    // Same id, but another icon name: the icon kept for the old name must not come back.
    EXPECT_TRUE(icons.icon(session(QStringLiteral("a"), QString())).isNull());
}

}  // namespace
