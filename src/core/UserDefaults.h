#pragma once
// Typed key-value store over QSettings (INI, ~/.config/Pellmont/Pellmont.conf).
//
// INI keeps no types: QSettings writes a Boolean as the text "true" or "false". So a stored
// value "is a Boolean" exactly when it is one of those two texts (or a real bool, for stores
// that kept one in memory); readers that want a Boolean, integer or text convert the way the
// platform's defaults store does and treat anything else as absent.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class UserDefaults {
public:
    // The process-wide store in the user's configuration folder (honours XDG_CONFIG_HOME).
    static UserDefaults& standard();
    // A store kept in the given INI file; tests use temporary files.
    explicit UserDefaults(const QString& iniPath);

    bool contains(const QString& key) const;
    QVariant object(const QString& key) const;  // invalid when absent
    void remove(const QString& key);

    // Strict reading: present only when the stored value is a Boolean.
    std::optional<bool> boolObject(const QString& key) const;
    // Lenient readings, as the platform's defaults store gives them: absent or unreadable is
    // false / 0; numeric texts count by value; "true"/"yes" count as true.
    bool boolValue(const QString& key) const;
    long long integerValue(const QString& key) const;
    std::optional<long long> integerObject(const QString& key) const;
    std::optional<QString> stringObject(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, long long value);
    void setString(const QString& key, const QString& value);
    void setDictionary(const QString& key, const QVariantMap& value);
    void setObject(const QString& key, const QVariant& value);

    void sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};
