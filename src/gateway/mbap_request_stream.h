#pragma once
// TMbapRequestStream: cuts one client's byte stream into Modbus TCP requests.
// A header that cannot be right (protocol id not 0, a length outside 2..254,
// or a length that disagrees with what the function code implies) puts the
// stream out of step for good: the caller drops the connection.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo {

struct TMbapRequest {
    uint16_t TransactionId = 0;
    uint8_t Unit = 0;
    std::vector<uint8_t> Pdu;
};

class TMbapRequestStream {
public:
    enum TResult : uint8_t {
        rsNone,      // no whole request yet
        rsRequest,   // Out holds the next request
        rsMalformed  // the stream cannot be followed any more
    };

    void Append(const uint8_t* Data, size_t Size);
    TResult Next(TMbapRequest& Out);
    // Bytes received but not yet taken as a request.
    size_t Buffered() const { return FInput.size() - FStart; }

private:
    std::vector<uint8_t> FInput;
    size_t FStart = 0;
    bool FMalformed = false;
};

}  // namespace zelvo
