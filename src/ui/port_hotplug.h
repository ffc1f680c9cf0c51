#pragma once
// TPortHotplug: tells the viewer when serial adapters come and go, by
// watching the port watcher's change descriptor on the Qt event loop. No
// timer and no look at /dev: nothing happens until the system reports.

#include <QObject>

class QSocketNotifier;

namespace zelvo {

class TPortWatcher;

class TPortHotplug : public QObject {
    Q_OBJECT
public:
    // Watcher must outlive this object. Without a change descriptor (no
    // device manager) it never signals.
    explicit TPortHotplug(TPortWatcher& Watcher, QObject* Parent = nullptr);

    bool Watching() const { return FNotifier != nullptr; }

signals:
    void Changed();

private:
    void Readable();

    TPortWatcher& FWatcher;
    QSocketNotifier* FNotifier = nullptr;
};

}  // namespace zelvo
