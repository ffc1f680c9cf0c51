#pragma once
// The MBAP header of Modbus TCP and the translation between an MBAP frame
// (header, then the PDU, no error check) and the binary frame the engine
// works with (address, PDU, CRC). The unit id takes the address's place.

#include <cstdint>
#include <vector>

namespace rezidiz {

// Transaction id, protocol id, length (2 bytes each, high first), unit id.
inline constexpr int32_t MbapHeaderSize = 7;

struct TMbapHeader {
    uint16_t TransactionId = 0;
    uint16_t ProtocolId = 0;
    uint16_t Length = 0;  // bytes after the length field: unit id and PDU
    uint8_t Unit = 0;
};

// Reads the header of the MbapHeaderSize bytes at Data.
TMbapHeader ReadMbapHeader(const uint8_t* Data);

// A length that can carry a unit id, a function code and at most 252 data
// bytes. Anything else means the stream is out of step.
bool PlausibleMbapLength(uint16_t Length);

// The whole MBAP frame's length on the wire for a header.
inline int32_t MbapFrameSize(const TMbapHeader& Header) { return 6 + Header.Length; }

// The binary frame (unit id, PDU, CRC) of the MBAP frame at Data, whose
// header says how long it is.
std::vector<uint8_t> MbapToBinary(const uint8_t* Data);
// The same into Out, cut at Capacity bytes; returns the bytes written.
int32_t MbapToBinary(const uint8_t* Data, uint8_t* Out, int32_t Capacity);

// The MBAP frame of a binary frame (address, PDU, CRC of Size bytes; the CRC
// is left behind) under TransactionId.
std::vector<uint8_t> BinaryToMbap(const uint8_t* Frame, int32_t Size, uint16_t TransactionId);

}  // namespace rezidiz
