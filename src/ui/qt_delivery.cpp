#include "ui/qt_delivery.h"

#include "modbus/main_thread_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <mutex>

namespace zelvo {

// Shared with the wake-up, which a worker may still be running while the
// binding goes: the receiver is cleared under the lock before it is deleted.
struct TQtDelivery::TState {
    std::mutex Lock;
    QObject* Receiver = nullptr;
};

TQtDelivery::TQtDelivery() : FState(std::make_shared<TState>())
{
    FState->Receiver = new QObject;  // lives on this (the GUI) thread
    auto& Dispatcher = rezidiz::TMainThreadDispatcher::Instance();
    Dispatcher.SetMainThread();
    Dispatcher.SetWakeup([State = FState] {
        std::lock_guard Guard(State->Lock);
        if (!State->Receiver)
            return;
        QMetaObject::invokeMethod(
            State->Receiver, [] { rezidiz::TMainThreadDispatcher::Instance().DeliverPending(); },
            Qt::QueuedConnection);
    });
}

TQtDelivery::~TQtDelivery()
{
    rezidiz::TMainThreadDispatcher::Instance().SetWakeup({});
    QObject* Receiver;
    {
        std::lock_guard Guard(FState->Lock);
        Receiver = FState->Receiver;
        FState->Receiver = nullptr;
    }
    // Drops the wake-ups already queued for it, unrun.
    delete Receiver;
}

}  // namespace zelvo
