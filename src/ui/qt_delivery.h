#pragma once
// TQtDelivery: binds the link's main-thread delivery to the Qt event loop.
// While one lives, a call posted by a worker wakes the GUI thread with a
// queued call, which runs everything waiting there. The thread that creates
// it becomes the delivering (main) thread; create it on the GUI thread after
// the QApplication, and let it go before the QApplication does.

#include <memory>

namespace zelvo {

class TQtDelivery {
public:
    TQtDelivery();
    // Removes the wake-up. Calls still waiting stay queued for whoever binds
    // the dispatcher next; none runs after this.
    ~TQtDelivery();

    TQtDelivery(const TQtDelivery&) = delete;
    TQtDelivery& operator=(const TQtDelivery&) = delete;

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

}  // namespace zelvo
