#pragma once
// TListenOnlyMode: the session's link opened in monitor mode, so that nothing
// is ever sent. Every frame heard goes through the session's traffic
// recorder into its ring (the traffic panel shows it); the ring's records
// feed a heard-image feed, so when a heard reply is the device's answer to a
// read of its register image (all of registers 0..99 or a part), the image is
// filled from it and decoded as if the session had read it, the poll
// service's judge of that address is fed, and a status text ending in
// "(listen only)" says what was heard. Each heard image is handed out as a
// value, as the poll service hands out a read. Main thread only.

#include "common/listener_list.h"
#include "session/heard_image_feed.h"
#include "session/poll_read.h"

#include <cstdint>

namespace zelvo {

class TPollService;
class TZelvoSession;

class TListenOnlyMode {
public:
    explicit TListenOnlyMode(TPollService& Service);
    ~TListenOnlyMode();

    TListenOnlyMode(const TListenOnlyMode&) = delete;
    TListenOnlyMode& operator=(const TListenOnlyMode&) = delete;

    // Stops polling and opens the selected port in monitor mode with the
    // device's protocol; the grid's address is the device listened for.
    // Raises the link's errors (the connection is left in client mode then).
    void Start();
    // Closes the link and returns it to client mode.
    void Stop();
    bool Active() const { return FActive; }

    // Images (or parts) taken from heard replies since Start.
    uint32_t ImagesHeard() const { return FImagesHeard; }
    // The device listened for.
    uint8_t Address() const { return FFeed.Address(); }

    // Each heard image (or part), once, as a read: the registers heard, the
    // device's image decoded with them, and the address's figures after it
    // (empty ones for an address the service does not poll). Nothing was
    // sent, so no attempts.
    TListenerList<const TPollRead&> ImageHeard;

private:
    void Heard(const struct TTrafficRecord& Record);

    TPollService& FService;
    TZelvoSession& FSession;
    THeardImageFeed FFeed;
    TListenerHandle FTraffic;
    TListenerHandle FClosed;
    bool FActive = false;
    uint32_t FImagesHeard = 0;
};

}  // namespace zelvo
