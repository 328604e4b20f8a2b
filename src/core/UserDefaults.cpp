/*
 * Reads settings through two converters, parseBool and parseInteger, which return nullopt for
 * whatever they cannot convert. The getters either pass that on or turn it into a plain default.
 * The setters write the value and sync straight away, whereas remove() makes no sync of its own.
 */
#include "core/UserDefaults.h"

#include "core/Paths.h"

namespace {

// The texts must match exactly: "1" or "yes" is not a Boolean here, and boolValue() deals with
// such values afterwards.
std::optional<bool> parseBool(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<long long> parseInteger(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? 1 : 0;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toLongLong();
        case QMetaType::Double:
            return static_cast<long long>(v.toDouble());
        case QMetaType::QString: {
            const QString s = v.toString().trimmed();
            bool ok = false;
            // Whole numbers are tried first because a double cannot hold every 64-bit integer:
            // 9007199254740993 would come back as 9007199254740992. The text "2.9" fails this
            // step, parses as a double and is cut to 2.
            const long long n = s.toLongLong(&ok);
            if (ok) return n;
            const double d = s.toDouble(&ok);
            if (ok) return static_cast<long long>(d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // Built on the first call and kept until the process exits, so the path is worked out once;
    // changing XDG_CONFIG_HOME later has no effect on this store.
    static UserDefaults instance(Paths::settingsFile());
    return instance;
}

UserDefaults::UserDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }

QVariant UserDefaults::object(const QString& key) const { return settings_->value(key); }

void UserDefaults::remove(const QString& key) { settings_->remove(key); }

std::optional<bool> UserDefaults::boolObject(const QString& key) const {
    return parseBool(object(key));
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    // The readings run from strict to loose. " YES " fails the strict one but matches once trimmed
    // and lowercased, "2" is true as a nonzero number, and "no" matches nothing and gives false.
    if (auto b = parseBool(v)) return *b;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("yes")) return true;
    }
    if (auto n = parseInteger(v)) return *n != 0;
    return false;
}

long long UserDefaults::integerValue(const QString& key) const {
    // A stored 0 and a missing key look the same here; integerObject() tells them apart.
    return parseInteger(object(key)).value_or(0);
}

std::optional<long long> UserDefaults::integerObject(const QString& key) const {
    return parseInteger(object(key));
}

std::optional<QString> UserDefaults::stringObject(const QString& key) const {
    const QVariant v = object(key);
    // Only a value held as text counts; a number, list or map is reported as absent instead of
    // being turned into text.
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

QVariantMap UserDefaults::dictionary(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    return {};
}

void UserDefaults::setBool(const QString& key, bool value) {
    settings_->setValue(key, value);
    // Writes the change out now instead of at QSettings' next own flush, and also takes in changes
    // that other programs made to the file.
    settings_->sync();
}
void UserDefaults::setInteger(const QString& key, long long value) {
    settings_->setValue(key, value);
    settings_->sync();
}
void UserDefaults::setString(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    settings_->sync();
}
void UserDefaults::setDictionary(const QString& key, const QVariantMap& value) {
    settings_->setValue(key, value);
    settings_->sync();
}
void UserDefaults::setObject(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::sync() { settings_->sync(); }

QString UserDefaults::fileName() const { return settings_->fileName(); }
