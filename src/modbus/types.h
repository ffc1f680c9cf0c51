#pragma once
// The value types that travel through the link: register and bit arrays, raw
// frames, and the outcome of an exchange.

#include <cstdint>
#include <vector>

namespace rezidiz {

using TRegValues = std::vector<uint16_t>;
using TBitValues = std::vector<bool>;
using TFrameData = std::vector<uint8_t>;

// How an exchange on the line ended.
enum TServerReply : uint8_t {
    srNone,             // nothing arrived within the receive timeout
    srInvalidFrame,     // bytes arrived but formed no valid frame
    srUnexpectedReply,  // a valid frame from another server address
    srUnmatchedReply,   // a valid frame that does not answer the request
    srExceptionReply,   // an exception reply
    srNormalReply       // a normal reply; also a sent broadcast
};

// Modbus exception kinds; each member's value is its exception code.
enum TServerException : uint8_t {
    seUnknown,
    seIllegalCommand,
    seIllegalDataAddress,
    seIllegalDataValue,
    seServerFailure,
    seAcknowledge,
    seServerBusy,
    seNegativeAcknowledge,
    seMemoryParityError
};

}  // namespace rezidiz
