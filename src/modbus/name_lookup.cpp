/*
 * Resolves a TCP endpoint with getaddrinfo within a timeout and under a cancel descriptor. A
 * numeric host is answered at once on the calling thread. When there is neither a timeout nor a
 * cancel descriptor, the lookup blocks in place. Otherwise a detached thread performs it and
 * records the result in a shared TPendingLookup, while the caller waits in short slices, checking
 * the cancel descriptor and the deadline. On giving up, the caller marks the record abandoned, so
 * the list is freed with the record once the thread finishes.
 */
#include "modbus/name_lookup_p.h"

#include "modbus/errors.h"

#include <poll.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace rezidiz {

namespace {

addrinfo Hints(bool Passive, int Extra)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV because the service is always the port number as a decimal string.
    hints.ai_flags = AI_NUMERICSERV | (Passive ? AI_PASSIVE : 0) | Extra;
    return hints;
}

TAddresses Taken(int Result, int Error, addrinfo* List, const std::string& What)
{
    // EAI_SYSTEM puts the real cause in errno, so the errno captured right after the call is
    // reported.
    if (Result == EAI_SYSTEM)
        throw std::system_error(Error, std::generic_category(), What);
    if (Result != 0)
        throw ERezIdizError(What + ": " + ::gai_strerror(Result));
    // Ownership of the list passes to the returned pointer, which frees it with freeaddrinfo.
    return TAddresses(List, &::freeaddrinfo);
}

// What the lookup thread and the waiter share; whoever comes last frees it.
struct TPendingLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    // Set by the waiter when it stops waiting; the destructor then frees a list that nobody took.
    bool Abandoned = false;
    int Result = 0;
    int Error = 0;
    addrinfo* List = nullptr;

    ~TPendingLookup()
    {
        // A list taken by the waiter was nulled first, so it is never freed twice.
        if (Abandoned && List)
            ::freeaddrinfo(List);
    }
};

bool Signalled(int Fd)
{
    if (Fd < 0)
        return false;
    pollfd fd{Fd, POLLIN, 0};
    // A zero timeout only tests readiness; nothing is read, so the signal stays for other
    // watchers.
    return ::poll(&fd, 1, 0) > 0;
}

}  // namespace

TAddresses LookUp(const TTcpEndpoint& Endpoint, bool Passive, std::chrono::milliseconds Timeout, int Cancel,
                  const std::string& What)
{
    const std::string service = std::to_string(Endpoint.Port);
    // An address needs no lookup: answered at once, without a thread.
    {
        // AI_NUMERICHOST makes getaddrinfo fail at once for a name instead of querying DNS; the
        // failure only means a thread-backed lookup follows.
        const addrinfo hints = Hints(Passive, AI_NUMERICHOST);
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(Endpoint.Host.c_str(), service.c_str(), &hints, &list);
        if (result == 0)
            return TAddresses(list, &::freeaddrinfo);
    }
    if (Timeout.count() <= 0 && Cancel < 0) {
        const addrinfo hints = Hints(Passive, 0);
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(Endpoint.Host.c_str(), service.c_str(), &hints, &list);
        // errno is read right after the call, before anything can change it.
        return Taken(result, errno, list, What);
    }
    auto pending = std::make_shared<TPendingLookup>();
    // The thread captures its own copies of host and service and a share of pending, because the
    // caller may return before it ends.
    std::thread([pending, Host = Endpoint.Host, service, Passive] {
        const addrinfo hints = Hints(Passive, 0);
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &list);
        // Taken before the lock, so locking cannot alter it.
        const int error = errno;
        std::lock_guard guard(pending->Lock);
        pending->Result = result;
        pending->Error = error;
        pending->List = list;
        pending->Finished = true;
        pending->Done.notify_all();
    }).detach();

    using TClock = std::chrono::steady_clock;
    const auto deadline = TClock::now() + Timeout;
    std::unique_lock guard(pending->Lock);
    for (;;) {
        // Short slices, so that a cancellation is seen promptly.
        auto until = TClock::now() + std::chrono::milliseconds(20);
        if (Timeout.count() > 0 && deadline < until)
            until = deadline;
        // wait_until returns the predicate's value, so true means the result is in, even when it
        // arrived just before the slice ran out.
        if (pending->Done.wait_until(guard, until, [&] { return pending->Finished; }))
            break;
        if (Signalled(Cancel)) {
            // Set while holding the lock, so the thread either has already stored its list, which
            // the destructor then frees, or stores it later under the same lock.
            pending->Abandoned = true;
            throw std::system_error(ECANCELED, std::generic_category(), What);
        }
        // With Timeout 0 this never fires, and the loop ends only on a result or a cancel.
        if (Timeout.count() > 0 && TClock::now() >= deadline) {
            pending->Abandoned = true;
            throw ERezIdizError(What + ": the name lookup did not finish within " + std::to_string(Timeout.count()) +
                                " ms");
        }
    }
    addrinfo* list = pending->List;
    // Nulled so the destructor cannot free the list now owned by the result.
    pending->List = nullptr;
    return Taken(pending->Result, pending->Error, list, What);
}

}  // namespace rezidiz
