#pragma once
// TPollTimer: runs a poll service from the Qt event loop. A single-shot
// timer wakes when the service next wants to run; the service's Wake (a read
// finished, the line changed) makes it look again at once. Nothing here
// waits for the line: a read is started and its result arrives later. While
// the line is away the service's answer is when to look for it again.

#include "common/listener_list.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace zelvo {

class TPollService;

class TPollTimer : public QObject {
    Q_OBJECT
public:
    TPollTimer(TPollService& Service, QObject* Parent = nullptr);
    ~TPollTimer() override;

    // Whether the service polls (its StartPolling wakes this timer).
    bool Active() const;

    std::chrono::milliseconds Interval() const;
    void SetInterval(std::chrono::milliseconds Value);

private:
    void Fire();

    TPollService& FService;
    QTimer FTimer;
    TListenerHandle FOnWake;
};

}  // namespace zelvo
