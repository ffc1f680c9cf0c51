/*
 * Runs a TPortReconnector from the Qt event loop. While it reports waiting, a 250 ms QTimer calls
 * Tick, and each change of waiting is passed on as this object's own signal. A handler on the
 * session's fatal thread exception records whether polling was running at that moment, and
 * WasPolling reports it.
 */
#include "ui/unplug_watch.h"

#include "ports/port_watcher.h"
#include "session/port_reconnector.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"

#include <QTimer>

namespace zelvo {

namespace {
constexpr int LookInterval = 250;  // ms, while waiting
}  // namespace

TUnplugWatch::TUnplugWatch(TPollService& Service, TPortWatcher& Watcher, QObject* Parent)
    : QObject(Parent), FService(Service),
      FReconnector(std::make_unique<TPortReconnector>(
          Service.Session(), [&Watcher] { return Watcher.Ports(); }, Watcher.Options().ByIdDir))
{
    FTimer = new QTimer(this);
    FTimer->setInterval(LookInterval);
    connect(FTimer, &QTimer::timeout, this, [this] { Check(); });
    // Before the link closes after the loss, polling still runs.
    FOnLost = FService.Session().FatalThreadException.Add([this](const std::exception&) {
        FWasPolling = FService.Polling();
    });
    FOnWaiting = FReconnector->WaitingChanged.Add([this](bool Waiting) {
        if (Waiting)
            FTimer->start();
        else
            FTimer->stop();
        emit WaitingChanged(Waiting);
    });
}

// Defaulted here, where TPortReconnector is a complete type, so the unique_ptr can delete it.
TUnplugWatch::~TUnplugWatch() = default;

bool TUnplugWatch::Waiting() const
{
    return FReconnector->Waiting();
}

void TUnplugWatch::Check()
{
    FReconnector->Tick();
}

}  // namespace zelvo
