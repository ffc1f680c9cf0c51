/*
 * Turns readability of the port watcher's change descriptor into a Changed signal.
 */
#include "ui/port_hotplug.h"

#include "ports/port_watcher.h"

#include <QSocketNotifier>

namespace zelvo {

TPortHotplug::TPortHotplug(TPortWatcher& Watcher, QObject* Parent) : QObject(Parent), FWatcher(Watcher)
{
    const int Fd = FWatcher.ChangeFd();
    // With no descriptor no notifier is made, so Watching() reports false.
    if (Fd < 0)
        return;
    FNotifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Readable(); });
}

void TPortHotplug::Readable()
{
    // Emits only when TakeChanges reports a change.
    if (FWatcher.TakeChanges())
        emit Changed();
}

}  // namespace zelvo
