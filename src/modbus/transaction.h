#pragma once
// One request/reply exchange on the line: the two frames and the record of who
// asked, where the request went and how it ended.

#include "modbus/buffer.h"
#include "modbus/types.h"

#include <cstdint>
#include <vector>

namespace rezidiz {

class TModbusClient;

struct TTransactionInfo {
    uint32_t ID = 0;
    uint8_t Address = 0;        // 0 is a broadcast
    void* UserData = nullptr;   // the caller's; never read or written by the link
    uint32_t Retries = 0;       // how many times the request was sent
    TServerReply Reply = srNone;
    TServerException Exception = seUnknown;  // meaningful for srExceptionReply
    uint8_t ExceptionCode = 0;  // the raw code byte of an exception reply
    // Attempts before which bytes that came too late (a reply after its
    // timeout, or stray data) were thrown away unread.
    uint32_t LateDropped = 0;
    // Every outcome of the exchange in order: the outcome of each attempt
    // (its last entry is Reply), each preceded by srUnexpectedReply for every
    // reply from another server heard during that attempt. A damaged frame
    // that a retry then hid stays visible here.
    std::vector<TServerReply> Outcomes;
};

class TModbusTransaction {
public:
    // Both frames get BufCapacity bytes: the connection's MaxFrameSize.
    explicit TModbusTransaction(uint32_t BufCapacity);
    virtual ~TModbusTransaction();

    TModbusTransaction(const TModbusTransaction&) = delete;
    TModbusTransaction& operator=(const TModbusTransaction&) = delete;

    TModbusBuffer& QueryBuffer() { return FQueryBuffer; }
    const TModbusBuffer& QueryBuffer() const { return FQueryBuffer; }
    TModbusBuffer& ReplyBuffer() { return FReplyBuffer; }
    const TModbusBuffer& ReplyBuffer() const { return FReplyBuffer; }

private:
    // Declared in this order so that the reply frame is freed first.
    TModbusBuffer FQueryBuffer;
    TModbusBuffer FReplyBuffer;

public:
    // Built as a custom request: a reply is awaited even for address 0 and the
    // result is reported as is, not decoded.
    bool Custom = false;
    TTransactionInfo Info;
    TModbusClient* Originator = nullptr;  // the queuing client, not owned; null for broadcasts
    bool Promiscuous = false;             // accept a reply from any server address
};

// Codes 1..8 give the exception with that value, every other code seUnknown.
TServerException ExceptionFromCode(uint8_t Code);

}  // namespace rezidiz
