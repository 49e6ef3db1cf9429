#pragma once
// One running program per user. The first instance holds a lock file of its own in the lock
// folder for its whole life (the system frees it when the process ends, however it ends) and
// listens on a local socket of that lock in the user's runtime folder; a later instance that finds the lock taken asks
// the first one over that socket to come forward and ends.

#include <QObject>

#include <string>

class QLocalServer;

class TCltSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the lock and socket name, made unique per user.
    explicit TCltSingleInstance(const std::string& name, QObject* parent = nullptr);
    ~TCltSingleInstance() override;

    // Takes the lock and starts listening; false when another instance holds it.
    bool Acquire();
    // A later instance: asks the first one to come forward; false when none answered.
    bool SignalFirstInstance(int timeoutMs = 2000);

signals:
    // A later instance asked this one to come forward (WM_USER of the system).
    void RestoreRequested();

private:
    std::string FLockFile;
    QString FSocketName;
    int FLock = -1;
    QLocalServer* FServer = nullptr;
};
