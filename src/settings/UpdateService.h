#pragma once
// The updater's state; the check itself reports through the state, never to the caller.
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

struct AvailableUpdate {
    QString version;
    long long build = 0;
    QUrl downloadURL;
    QString releaseNotes;
    std::optional<QString> minimumSystemVersion;
    bool operator==(const AvailableUpdate&) const = default;
};

class UpdateService : public QObject {
    Q_OBJECT
public:
    struct Idle { bool operator==(const Idle&) const = default; };
    struct Checking { bool operator==(const Checking&) const = default; };
    struct UpToDate { bool operator==(const UpToDate&) const = default; };
    struct Available { AvailableUpdate update; bool operator==(const Available&) const = default; };
    struct Downloading { bool operator==(const Downloading&) const = default; };
    struct Installing { bool operator==(const Installing&) const = default; };
    struct Failed { QString message; bool operator==(const Failed&) const = default; };
    using State = std::variant<Idle, Checking, UpToDate, Available, Downloading, Installing, Failed>;

    explicit UpdateService(QObject* parent = nullptr);

    const State& state() const { return state_; }
    // Announces only a different state.
    void setState(const State& state);
    const AvailableUpdate* availableUpdate() const;

    void checkForUpdates(bool userInitiated);
    void installUpdate();

Q_SIGNALS:
    void stateChanged();

private:
    bool isBusy() const;
    State state_ = Idle{};
};
