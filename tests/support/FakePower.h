#pragma once
// Fakes at the power interfaces: a command runner that records what it is asked and answers as
// told, and assertions that are held, refused or left pending as the test chooses.
#include "platform/PowerAssertions.h"
#include "platform/PowerTool.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <set>

class FakePowerTool : public PowerTool {
public:
    PowerToolResult run(const QStringList& arguments) override {
        QMutexLocker lock(&mutex_);
        calls_.push_back(arguments);
        return answer_;
    }
    void answer(PowerToolResult result) {
        QMutexLocker lock(&mutex_);
        answer_ = std::move(result);
    }
    void forget() {
        QMutexLocker lock(&mutex_);
        calls_.clear();
    }
    QList<QStringList> calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

private:
    mutable QMutex mutex_;
    QList<QStringList> calls_;
    PowerToolResult answer_{0, QString()};
};

class FakePowerAssertions : public PowerAssertions {
public:
    // Types created as 0 at once, as when no bus is there at all.
    std::set<PowerAssertionType> unavailable;
    // Types that stay pending until settle() is called.
    std::set<PowerAssertionType> deferred;

    quint32 create(PowerAssertionType type, const QString& name) override {
        lastName = name;
        if (unavailable.count(type)) return 0;
        const quint32 id = nextId_++;
        live_[id] = {
            type, deferred.count(type) ? PowerAssertionState::pending : PowerAssertionState::held};
        return id;
    }
    void release(quint32 id) override { live_.erase(id); }
    PowerAssertionState state(quint32 id) const override {
        const auto found = live_.find(id);
        return found == live_.end() ? PowerAssertionState::failed : found->second.second;
    }

    // Settles every pending assertion of `type` as held or failed.
    void settle(PowerAssertionType type, PowerAssertionState state) {
        for (auto& [id, entry] : live_) {
            if (entry.first != type || entry.second != PowerAssertionState::pending) continue;
            entry.second = state;
            Q_EMIT stateChanged(id, state);
        }
    }
    // The types held or pending now, one entry per live assertion.
    std::multiset<PowerAssertionType> live() const {
        std::multiset<PowerAssertionType> types;
        for (const auto& [id, entry] : live_)
            if (entry.second != PowerAssertionState::failed) types.insert(entry.first);
        return types;
    }

    QString lastName;

private:
    std::map<quint32, std::pair<PowerAssertionType, PowerAssertionState>> live_;
    quint32 nextId_ = 1;
};
