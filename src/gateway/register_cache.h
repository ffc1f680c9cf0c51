#pragma once
// TRegisterCache: the holding register reads the gateway made lately, so that
// a read that one of them covers is answered without the line. An answer
// comes from one read only, as the device sent it (with its own data-set
// time and read counter in the image), never pieced together from reads of
// different moments. Line side only.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

class TRegisterCache {
public:
    using TClock = std::chrono::steady_clock;

    explicit TRegisterCache(std::chrono::milliseconds MaxAge) : FMaxAge(MaxAge) {}

    // The reply PDU to a holding register read (function 3) of Unit, when a
    // read not older than MaxAge at Now covers it.
    std::optional<std::vector<uint8_t>> Answer(uint8_t Unit, const std::vector<uint8_t>& RequestPdu,
                                               TClock::time_point Now) const;
    // A normal reply to a holding register read, taken at Read.
    void Keep(uint8_t Unit, const std::vector<uint8_t>& RequestPdu, const std::vector<uint8_t>& ReplyPdu,
              TClock::time_point Read);
    // The device may have changed: forget what it sent.
    void Forget(uint8_t Unit);
    void ForgetAll() { FUnits.clear(); }

private:
    struct TRead {
        uint16_t Start = 0;
        uint16_t Count = 0;
        std::vector<uint8_t> Data;  // 2 bytes per register, as sent
        TClock::time_point Time{};
    };
    // A few distinct ranges per device are plenty: clients read the image.
    static constexpr size_t MaxReadsPerUnit = 8;
    std::chrono::milliseconds FMaxAge;
    std::map<uint8_t, std::vector<TRead>> FUnits;
};

}  // namespace zelvo
