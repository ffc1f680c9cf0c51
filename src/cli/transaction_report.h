#pragma once
// TTransactionReport: what the command line prints about each finished
// transaction of a client. It listens to the client's events: the event of
// the function code leaves the values, OnTransactionProcessed prints them.
//
// Text: a normal reply prints its values to Out, one register or bit a line;
// any other outcome prints its text to Err. JSON: every transaction prints one
// object a line to Out (and a failed one its text to Err as well):
//   {"id", "reply" (the TServerReply name), "retries", "exceptionCode" (an
//    exception reply only), "status" (the outcome text), "values", ...}
// "values" holds what the reply carried (numbers for registers, booleans for
// bits), and is empty unless the reply was normal; the fields that describe
// the reply further ("start", "result", "records", "data", ...) come with a
// normal reply only.

#include "cli/command.h"
#include "modbus/types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rezidiz {
class TModbusClient;
struct TTransactionInfo;
}  // namespace rezidiz

namespace zelvo::cli {

class TTransactionReport {
public:
    TTransactionReport(TCommandIO& IO, bool Json);

    // Takes over every event of Client that reports a transaction.
    void Attach(rezidiz::TModbusClient& Client);

    // Transactions reported so far, and those of them without a normal reply.
    uint32_t Finished() const { return FFinished; }
    uint32_t Failed() const { return FFailed; }

    // The name of an outcome as JSON gives it: "srNormalReply", ...
    static std::string ReplyName(rezidiz::TServerReply Reply);

private:
    using TJson = nlohmann::ordered_json;

    // What the function code's event left for its transaction.
    struct TEntry {
        TJson Fields = TJson::object();  // "values" and the other fields
        std::vector<std::string> Lines;  // the text form
    };

    TEntry* Normal(const rezidiz::TTransactionInfo& Info);
    void Registers(const rezidiz::TTransactionInfo& Info, const char* StartName, uint16_t Start,
                   const rezidiz::TRegValues& Values);
    void Bits(const rezidiz::TTransactionInfo& Info, const char* StartName, uint16_t Start,
              const rezidiz::TBitValues& Values);
    void Processed(rezidiz::TModbusClient& Client, const rezidiz::TTransactionInfo& Info);

    TCommandIO& FIO;
    bool FJson;
    std::map<uint32_t, TEntry> FEntries;
    uint32_t FFinished = 0;
    uint32_t FFailed = 0;
};

}  // namespace zelvo::cli
