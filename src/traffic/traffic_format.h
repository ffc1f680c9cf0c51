#pragma once
// The traffic list as text: each record's columns as the panel shows them,
// one line per record for --trace and "Save as text", and CSV.

#include "traffic/traffic_record.h"

#include <array>
#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace zelvo {

enum TTrafficColumn : uint8_t {
    tcTime,
    tcDirection,
    tcAddress,
    tcFunction,
    tcData,
    tcLength,
    tcResponseTime,
    tcRetry,
    tcOutcome,
    tcMbap,
    tcRaw,
    tcCount
};

// Column captions, in column order.
extern const std::array<std::string_view, tcCount> TrafficColumnTitles;

// The texts of one record, in column order: local time with milliseconds,
// "Tx"/"Rx"/"line", the address, "03 Read Holding Registers", the data bytes
// between function code and error check in hex, the binary frame's length,
// the response time in ms, the retry number, what became of the frame, the
// MBAP header on a Modbus TCP line ("transaction 17, unit 1"), and the wire
// bytes in hex (on a Modbus TCP line: header and PDU, as they went).
using TTrafficFields = std::array<std::string, tcCount>;
TTrafficFields TrafficFields(const TTrafficRecord& Record);
// One of them.
std::string TrafficField(const TTrafficRecord& Record, TTrafficColumn Column);

// "" for plain frames, "ok", "exception", "timeout (no reply)", "CRC error" /
// "LRC error", "damaged frame", "unmatched reply", "echo detected".
std::string TrafficOutcomeText(TTrafficOutcome Outcome, rezidiz::TTransmissionMode Mode);

// One line, without its end: the columns that hold something, the raw bytes
// only when WithRaw.
std::string TrafficLine(const TTrafficRecord& Record, bool WithRaw = false);

// CSV with a header line, every column; fields quoted where they need it.
void WriteTrafficCsv(std::ostream& Out, std::span<const TTrafficRecord* const> Records);
// One TrafficLine per record, with the raw bytes.
void WriteTrafficText(std::ostream& Out, std::span<const TTrafficRecord* const> Records);

}  // namespace zelvo
