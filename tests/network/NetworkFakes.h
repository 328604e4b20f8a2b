#pragma once
// Fakes at the network platform interfaces.
#include "network/NetworkMonitor.h"
#include "platform/FlowCounterTool.h"
#include "platform/HostNameResolver.h"
#include "platform/InterfaceCounters.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

class FakeInterfaceReader : public InterfaceCounterReader {
public:
    // Each read takes the next reading; the last one repeats.
    std::optional<QList<InterfaceCounter>> read() override {
        if (readings_.empty()) return QList<InterfaceCounter>{};
        const Reading value = readings_.front();
        if (readings_.size() > 1) readings_.pop_front();
        if (!value.ok) return std::nullopt;
        return value.list;
    }
    // One interface "eth0" with the given counters.
    void push(uint32_t in, uint32_t out) { readings_.push_back({true, {{"eth0", in, out}}}); }
    void pushFailure() { readings_.push_back({false, {}}); }

private:
    struct Reading {
        bool ok;
        QList<InterfaceCounter> list;
    };
    std::deque<Reading> readings_;
};

// Hands out queued outputs; the last one repeats. While `hold` is set a run waits for release().
class FakeFlowTool : public FlowCounterTool {
public:
    std::optional<QByteArray> runOnce() override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
        ++runs_;
        if (outputs_.empty()) return QByteArray();
        const std::pair<bool, QByteArray> value = outputs_.front();
        if (outputs_.size() > 1) outputs_.pop_front();
        if (!value.first) return std::nullopt;
        return value.second;
    }
    void push(QByteArray output) {
        std::lock_guard lock(mutex_);
        outputs_.push_back({true, std::move(output)});
    }
    // A run that fails: the tool could not start, or did not exit normally.
    void pushFailure() {
        std::lock_guard lock(mutex_);
        outputs_.push_back({false, {}});
    }
    void setHold(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<bool, QByteArray>> outputs_;
    bool hold_ = false;
    int started_ = 0;
    int runs_ = 0;
};

class FakeResolver : public HostNameResolver {
public:
    std::optional<QString> reverseLookup(const QString& address) override {
        std::unique_lock lock(mutex_);
        ++calls_[address];
        changed_.wait(lock, [this] { return !hold_; });
        auto it = names.find(address);
        if (it == names.end()) return std::nullopt;
        return *it;
    }
    void setHold(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
        changed_.notify_all();
    }
    int calls(const QString& address) {
        std::lock_guard lock(mutex_);
        return calls_.value(address);
    }
    QHash<QString, QString> names;  // set before use

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QHash<QString, int> calls_;
    bool hold_ = false;
};

// A whole tool output with one process and connection lines of (remote, in, out).
inline QByteArray flowOutput(const QString& process,
                             const QList<std::tuple<QString, uint64_t, uint64_t>>& lines) {
    QByteArray out = ",bytes_in,bytes_out,\n" + process.toUtf8() + ",0,0,\n";
    int port = 40000;
    for (const auto& [remote, in, out_] : lines)
        out += QStringLiteral("tcp4 10.0.0.2:%1<->%2:443,%3,%4,\n")
                   .arg(port++)
                   .arg(remote)
                   .arg(in)
                   .arg(out_)
                   .toUtf8();
    return out + NetworkMonitor::completionLine + '\n';
}

// Counts emissions of a signal (Qt Test's spy is not linked into the test programs).
struct SignalCount {
    std::shared_ptr<int> n = std::make_shared<int>(0);
    int count() const { return *n; }
};
template <class T, class Signal>
SignalCount countSignal(T* object, Signal signal) {
    SignalCount c;
    QObject::connect(object, signal, [n = c.n] { ++*n; });
    return c;
}

// A folder path inside `dir` that cannot hold a database: it is a plain file.
inline QString unopenablePath(const QTemporaryDir& dir) {
    const QString path = dir.path() + QStringLiteral("/file");
    QFile blocker(path);
    blocker.open(QIODevice::WriteOnly);
    return path;
}
