#pragma once
// Power assertions over D-Bus, every call asynchronous with a short timeout:
// - system sleep: a logind "idle:sleep" block lock (its file descriptor is the lock) and, where
//   the desktop portal answers, its suspend inhibition (desktops whose power manager ignores
//   logind honour that one);
// - display sleep: org.freedesktop.ScreenSaver's Inhibit cookie, or the portal's idle
//   inhibition where no screensaver service answers;
// - lid sleep: a logind "handle-lid-switch" block lock.
// An assertion is held once any of its pieces is, and failed once all of them have failed.
#include "platform/PowerAssertions.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <map>
#include <vector>

class QDBusPendingCallWatcher;

class DBusPowerAssertions : public PowerAssertions {
    Q_OBJECT
public:
    DBusPowerAssertions(QDBusConnection systemBus, QDBusConnection sessionBus,
                        QObject* parent = nullptr);
    ~DBusPowerAssertions() override;

    quint32 create(PowerAssertionType type, const QString& name) override;
    void release(quint32 id) override;
    PowerAssertionState state(quint32 id) const override;

private:
    enum class Via { logind, portal, screenSaver };
    struct Piece {
        Via via;
        PowerAssertionState state = PowerAssertionState::pending;
        QDBusUnixFileDescriptor fd;  // logind: closing it ends the lock
        QString request;             // portal: the request object to close
        quint32 cookie = 0;          // screensaver
    };
    struct Assertion {
        PowerAssertionType type;
        QString name;
        std::vector<Piece> pieces;
        PowerAssertionState state = PowerAssertionState::pending;
    };

    bool startPiece(quint32 id, Assertion& assertion, Via via);
    void pieceAnswered(quint32 id, Via via, QDBusPendingCallWatcher* call);
    void updateState(quint32 id, Assertion& assertion);
    void undo(Via via, const QDBusUnixFileDescriptor& fd, const QString& request, quint32 cookie);

    QDBusConnection system_;
    QDBusConnection session_;
    std::map<quint32, Assertion> assertions_;
    quint32 nextId_ = 1;
};
