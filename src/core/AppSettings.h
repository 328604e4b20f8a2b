/*
 * Keeps each switch as a plain bool beside the settings store and exposes it as a Qt property, so
 * QML or C++ code can read, set and observe it. Getters answer from that copy, which is filled
 * once in the constructor; a value written to the store by another route does not show up here.
 * The static version helpers use none of this state.
 */
#pragma once
// The three persisted feature switches. Announces only changes, writes on every assignment.
#include <QObject>
#include <QString>

class BundleInfo;
class UserDefaults;

class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuBarEnabled READ menuBarEnabled WRITE setMenuBarEnabled NOTIFY
                   menuBarEnabledChanged)
    Q_PROPERTY(bool localServerEnabled READ localServerEnabled WRITE setLocalServerEnabled NOTIFY
                   localServerEnabledChanged)
    Q_PROPERTY(bool networkRecordingEnabled READ networkRecordingEnabled WRITE
                   setNetworkRecordingEnabled NOTIFY networkRecordingEnabledChanged)
public:
    // These names are the keys in the stored settings; changing one makes the previously saved
    // choice unreachable.
    static inline const QString menuBarKey = QStringLiteral("menuBarEnabled");
    static inline const QString localServerKey = QStringLiteral("localServerEnabled");
    static inline const QString networkRecordingKey = QStringLiteral("networkRecordingEnabled");

    explicit AppSettings(UserDefaults& defaults, QObject* parent = nullptr);

    bool menuBarEnabled() const { return menuBarEnabled_; }
    bool localServerEnabled() const { return localServerEnabled_; }
    bool networkRecordingEnabled() const { return networkRecordingEnabled_; }

    void setMenuBarEnabled(bool value);
    void setLocalServerEnabled(bool value);
    void setNetworkRecordingEnabled(bool value);

    // The running build's version texts, or "—" when the bundle lacks them.
    static QString currentAppVersion(const BundleInfo& bundle);
    static QString currentBuildNumber(const BundleInfo& bundle);
    // Without an argument, both version functions read BundleInfo::main().
    static QString currentAppVersion();
    static QString currentBuildNumber();

Q_SIGNALS:
    void menuBarEnabledChanged(bool value);
    void localServerEnabledChanged(bool value);
    void networkRecordingEnabledChanged(bool value);

private:
    // The field and signal are passed in, so one body serves the three setters; a setter must pair
    // its own field, key and signal.
    void assign(bool& field, bool value, const QString& key, void (AppSettings::*signal)(bool));

    // Held by reference and not owned: the store has to outlive this object.
    UserDefaults& defaults_;
    bool menuBarEnabled_;
    bool localServerEnabled_;
    bool networkRecordingEnabled_;
};
