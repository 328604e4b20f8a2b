#pragma once
// One running copy per user: a second launch asks the running copy to reopen and exits.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceGuard(QString socketPath, QObject* parent = nullptr);

    // True when another copy answered and was asked to reopen: this process should exit.
    bool notifyRunningInstance();
    // Starts listening for later launches; `onReopen` runs on the main thread for each. False
    // when the socket's folder is not private to us or another copy listens already.
    bool listen(std::function<void()> onReopen);

private:
    // True when a copy answers; an empty message only asks whether one does.
    bool notifyRunningInstance(const QByteArray& message);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    std::function<void()> onReopen_;
};
