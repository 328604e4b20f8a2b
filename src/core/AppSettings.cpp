/*
 * Loads three switches from the settings store at construction and sends their setters through one
 * shared assign(), which updates the field, stores the value and then signals. The version texts
 * come separately from a BundleInfo dictionary.
 */
#include "core/AppSettings.h"

#include "core/BundleInfo.h"
#include "core/UserDefaults.h"

AppSettings::AppSettings(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      menuBarEnabled_(defaults.boolValue(menuBarKey)),
      localServerEnabled_(defaults.boolValue(localServerKey)),
      // Only a stored Boolean can switch recording off; anything else keeps the default on.
      networkRecordingEnabled_(defaults.boolObject(networkRecordingKey).value_or(true)) {}

void AppSettings::assign(bool& field, bool value, const QString& key,
                         void (AppSettings::*signal)(bool)) {
    // Compared before the field is overwritten. Setting recording to true when it is on by default
    // stores the key but emits nothing.
    const bool changed = field != value;
    field = value;
    defaults_.setBool(key, value);
    // Emitted last, so a slot that reads the getter or the store finds the new value.
    if (changed) Q_EMIT(this->*signal)(value);
}

void AppSettings::setMenuBarEnabled(bool value) {
    assign(menuBarEnabled_, value, menuBarKey, &AppSettings::menuBarEnabledChanged);
}
void AppSettings::setLocalServerEnabled(bool value) {
    assign(localServerEnabled_, value, localServerKey, &AppSettings::localServerEnabledChanged);
}
void AppSettings::setNetworkRecordingEnabled(bool value) {
    assign(networkRecordingEnabled_, value, networkRecordingKey,
           &AppSettings::networkRecordingEnabledChanged);
}

namespace {
// A missing key yields an invalid variant, which fails the type check like a number would, so both
// give the dash.
QString bundleText(const BundleInfo& bundle, const char* key) {
    const QVariant v = bundle.dictionary().value(QLatin1String(key));
    if (v.typeId() == QMetaType::QString) return v.toString();
    return QStringLiteral("\u2014");
}
}  // namespace

QString AppSettings::currentAppVersion(const BundleInfo& bundle) {
    return bundleText(bundle, "CFBundleShortVersionString");
}
QString AppSettings::currentBuildNumber(const BundleInfo& bundle) {
    return bundleText(bundle, "CFBundleVersion");
}
QString AppSettings::currentAppVersion() { return currentAppVersion(BundleInfo::main()); }
QString AppSettings::currentBuildNumber() { return currentBuildNumber(BundleInfo::main()); }
