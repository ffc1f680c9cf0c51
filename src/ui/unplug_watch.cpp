#include "ui/unplug_watch.h"

#include "ports/port_watcher.h"
#include "session/port_reconnector.h"
#include "session/zelvo_poller.h"
#include "session/zelvo_session.h"

#include <QTimer>

namespace zelvo {

namespace {
constexpr int LookInterval = 250;  // ms, while waiting
}  // namespace

TUnplugWatch::TUnplugWatch(TZelvoSession& Session, TPortWatcher& Watcher, QObject* Parent)
    : QObject(Parent), FSession(Session),
      FReconnector(std::make_unique<TPortReconnector>(
          Session, [&Watcher] { return Watcher.Ports(); }, Watcher.Options().ByIdDir))
{
    FTimer = new QTimer(this);
    FTimer->setInterval(LookInterval);
    connect(FTimer, &QTimer::timeout, this, [this] { Check(); });
    // Before the link closes after the loss, polling still runs.
    FOnLost = FSession.FatalThreadException.Add([this](const std::exception&) {
        FWasPolling = FSession.Poller().Active();
    });
    FOnWaiting = FReconnector->WaitingChanged.Add([this](bool Waiting) {
        if (Waiting)
            FTimer->start();
        else
            FTimer->stop();
        emit WaitingChanged(Waiting);
    });
}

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
