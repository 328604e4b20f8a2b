#pragma once
// Named power assertions: the system may not idle-sleep, the display may not idle-sleep, or
// closing the lid does not put the machine to sleep. Taking one may finish later (a bus round
// trip), so each assertion has a state that moves from pending to held or failed.
#include <QObject>
#include <QString>

enum class PowerAssertionType {
    preventUserIdleSystemSleep,
    preventUserIdleDisplaySleep,
    preventLidSleep
};
enum class PowerAssertionState { pending, held, failed };

class PowerAssertions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts taking an assertion; returns its id, or 0 when it cannot be taken at all.
    virtual quint32 create(PowerAssertionType type, const QString& name) = 0;
    // Gives an assertion up, also one still pending; unknown ids are ignored.
    virtual void release(quint32 id) = 0;
    // The state of a live assertion; failed for an unknown id.
    virtual PowerAssertionState state(quint32 id) const = 0;

Q_SIGNALS:
    void stateChanged(quint32 id, PowerAssertionState state);
};
