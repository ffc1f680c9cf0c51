#pragma once
// TLinkCounters: what the link did, counted from its own record of every
// attempt of every transaction (not from texts), so that a damaged frame a
// retry then hid is counted too.

#include "modbus/transaction.h"

#include <array>
#include <cstdint>

namespace zelvo {

struct TLinkCounts {
    uint64_t Requests = 0;    // frames sent: every attempt
    uint64_t Normal = 0;      // normal replies
    uint64_t Timeouts = 0;    // attempts without any reply
    uint64_t Damaged = 0;     // replies failing their check or framing
    uint64_t Exceptions = 0;  // the device's exception replies
    // A gateway's exception replies, counted apart since they place the
    // fault behind the gateway: 0x0A (no path to the device) and 0x0B (the
    // device did not answer it).
    uint64_t GatewayPathUnavailable = 0;
    uint64_t GatewayNoResponse = 0;
    uint64_t Unmatched = 0;   // replies from another server or not answering the request
    uint64_t Late = 0;        // attempts before which a late reply or stray bytes were thrown away
    uint64_t Writes = 0;      // requests sent with a writing function code
    std::array<uint64_t, 256> RequestsByFunction{};  // by function code

    bool operator==(const TLinkCounts&) const = default;
    // Adds Other's counts, e.g. the devices of a line to its total.
    TLinkCounts& operator+=(const TLinkCounts& Other);
};

class TLinkCounters {
public:
    // One finished transaction with its function code.
    void Count(const rezidiz::TTransactionInfo& Info, uint8_t Command);
    void Reset() { FCounts = {}; }
    const TLinkCounts& Counts() const { return FCounts; }

    // Function codes that change the device: 5, 6, 15, 16, 21, 22, 23.
    static bool IsWrite(uint8_t Command);

    static constexpr uint8_t GatewayPathUnavailableCode = 0x0A;
    static constexpr uint8_t GatewayNoResponseCode = 0x0B;

private:
    void CountException(uint8_t Code);

    TLinkCounts FCounts;
};

}  // namespace zelvo
