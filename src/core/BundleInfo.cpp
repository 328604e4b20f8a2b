/*
 * Turns the version, build number and application id macros into Qt strings at run time.
 */
#include "core/BundleInfo.h"

#include "BuildInfo.h"

const BundleInfo& BundleInfo::main() {
    // Built on the first call; later callers share the same object.
    static const BundleInfo info(QVariantMap{
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(PELLMONT_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(PELLMONT_BUILD_NUMBER)},
        {QStringLiteral("CFBundleName"), QStringLiteral("Pellmont")},
    });
    return info;
}

QString BundleInfo::desktopId() { return QStringLiteral(PELLMONT_APP_ID); }
