#pragma once
// TPollTimer: runs a session's poller from the Qt event loop. A single-shot
// timer wakes when the next read is due; while a read is pending nothing
// wakes, and the read's end arms the timer again, so a slow or silent
// device stretches the cycle instead of queueing reads. Nothing here waits
// for the line: a read is started and its result arrives later.

#include "common/listener_list.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace zelvo {

class TZelvoSession;

class TPollTimer : public QObject {
    Q_OBJECT
public:
    TPollTimer(TZelvoSession& Session, QObject* Parent = nullptr);
    ~TPollTimer() override;

    // Starts polling at once; the link must be open for reads to start.
    void Start();
    // Stops at once; a read still pending ends as usual.
    void Stop();
    bool Active() const;

    std::chrono::milliseconds Interval() const;
    void SetInterval(std::chrono::milliseconds Value);

signals:
    // Polling ended without Stop: the link closed.
    void Ended();

private:
    void Arm();
    void Fire();

    TZelvoSession& FSession;
    QTimer FTimer;
    TListenerHandle FOnFinished;
    TListenerHandle FOnClose;
};

}  // namespace zelvo
