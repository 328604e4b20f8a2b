/*
 * Reads the type of the file system on "/" from a fixture tree, from one named as missing, and
 * from the running machine, where only a non-empty answer can be expected.
 */
#include "platform/linux/LinuxPlatformTexts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(LinuxPlatformTexts, rootFileSystemIsTheLastMountOnSlash) {
    EXPECT_EQ(LinuxPlatformTexts(TestSupport::fixture(QStringLiteral("platformtexts")))
                  .rootFileSystemType(),
              QStringLiteral("ext4"));
    EXPECT_EQ(
        LinuxPlatformTexts(TestSupport::fixture(QStringLiteral("missing"))).rootFileSystemType(),
        QString());
    EXPECT_FALSE(LinuxPlatformTexts().rootFileSystemType().isEmpty());  // this machine has a "/"
}
