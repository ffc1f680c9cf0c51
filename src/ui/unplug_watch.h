#pragma once
// TUnplugWatch: the viewer's side of an adapter that is unplugged while the
// link is open. It drives the Qt-free TPortReconnector from the Qt event
// loop: on hot-plug notifications and, while waiting, on a short timer (a
// by-id link can move without a notification). When the adapter is back,
// the link is open again; the window resumes polling if it was running.

#include "common/listener_list.h"

#include <QObject>

#include <memory>

class QTimer;

namespace zelvo {

class TPortReconnector;
class TPortWatcher;
class TPollService;
class TZelvoSession;

class TUnplugWatch : public QObject {
    Q_OBJECT
public:
    // Service and Watcher must outlive this object.
    TUnplugWatch(TPollService& Service, TPortWatcher& Watcher, QObject* Parent = nullptr);
    ~TUnplugWatch() override;

    bool Waiting() const;
    // Whether polling ran when the adapter went; the window resumes it.
    bool WasPolling() const { return FWasPolling; }
    // Looks for the adapter now (ports came or went).
    void Check();

signals:
    // Waiting for the adapter began (true) or ended (false).
    void WaitingChanged(bool Waiting);

private:
    TPollService& FService;
    std::unique_ptr<TPortReconnector> FReconnector;
    QTimer* FTimer = nullptr;
    bool FWasPolling = false;
    TListenerHandle FOnWaiting;
    TListenerHandle FOnLost;
};

}  // namespace zelvo
