#pragma once
// The running application's information dictionary (version texts), generated at build time.
#include <QString>
#include <QVariantMap>

class BundleInfo {
public:
    // The dictionary of the running build: "CFBundleShortVersionString" and "CFBundleVersion".
    static const BundleInfo& main();
    explicit BundleInfo(QVariantMap dictionary) : dictionary_(std::move(dictionary)) {}
    const QVariantMap& dictionary() const { return dictionary_; }
    // The desktop entry's name without ".desktop"; the window, the icon and autostart use it.
    static QString desktopId();

private:
    QVariantMap dictionary_;
};
