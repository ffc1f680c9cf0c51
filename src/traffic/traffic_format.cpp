/*
 * Renders traffic records as text: one string per column, a one-line summary, CSV with a header
 * row, and plain text lines. TrafficField answers time, direction, response time, retry, outcome,
 * MBAP and raw bytes from the record itself, and decodes the wire bytes only for address,
 * function, data and length. TrafficFields fills every column through it, and the line, CSV and
 * text writers all build on those fields.
 */
#include "traffic/traffic_format.h"

#include "common/time_formats.h"
#include "modbus/frame.h"
#include "modbus/frame_text.h"

#include <cstdio>

namespace zelvo {

// In column enum order; the CSV header is written from these.
const std::array<std::string_view, tcCount> TrafficColumnTitles{
    "Time", "Dir", "Address", "Function", "Data", "Length", "Response ms", "Retry", "Outcome", "MBAP", "Raw bytes"};

// A plain frame has no outcome text, so it adds nothing to a line; the check error is named by the
// record's transmission mode.
std::string TrafficOutcomeText(TTrafficOutcome Outcome, rezidiz::TTransmissionMode Mode)
{
    switch (Outcome) {
    case toFrame: return {};
    case toReply: return "ok";
    case toException: return "exception";
    case toTimeout: return "timeout (no reply)";
    case toBadCheck: return Mode == rezidiz::tmASCII ? "LRC error" : "CRC error";
    case toDamaged: return "damaged frame";
    case toUnmatched: return "unmatched reply";
    case toEcho: return "echo detected";
    }
    return {};
}

namespace {

std::string MbapText(const rezidiz::TMbapHeader& Header)
{
    std::string Text = "transaction " + std::to_string(Header.TransactionId);
    // Always 0 in Modbus TCP: worth showing only when a peer sent another.
    if (Header.ProtocolId != 0)
        Text += ", protocol " + std::to_string(Header.ProtocolId);
    return Text + ", unit " + std::to_string(Header.Unit);
}

// The bytes that went over TCP: the header, then the PDU (the frame
// without its unit id and error check).
rezidiz::TFrameData MbapWire(const rezidiz::TMbapHeader& Header, const rezidiz::TFrameData& Frame)
{
    rezidiz::TFrameData Bytes;
    // Seven header bytes: three 16-bit fields, high byte first, then the unit.
    Bytes.reserve(7 + Frame.size());
    for (const uint16_t Field : {Header.TransactionId, Header.ProtocolId, Header.Length}) {
        Bytes.push_back(static_cast<uint8_t>(Field >> 8));
        Bytes.push_back(static_cast<uint8_t>(Field));
    }
    Bytes.push_back(Header.Unit);
    // Skips byte 0 and the last two bytes, e.g. an 8-byte frame gives bytes 1 to 5; the At + 2
    // test keeps a frame of under three bytes from adding anything.
    for (size_t At = 1; At + 2 < Frame.size(); ++At)
        Bytes.push_back(Frame[At]);
    return Bytes;
}

}  // namespace

std::string TrafficField(const TTrafficRecord& Record, TTrafficColumn Column)
{
    switch (Column) {
    case tcTime: return LocalTimeOfDayText(Record.Time);
    case tcDirection: return Record.Direction == tdTx ? "Tx" : Record.Direction == tdRx ? "Rx" : "line";
    case tcResponseTime: {
        if (!Record.ResponseTime)
            return {};
        char Text[32];
        // One decimal, e.g. a count of 12345 prints "12.3".
        std::snprintf(Text, sizeof Text, "%.1f", static_cast<double>(Record.ResponseTime->count()) / 1000.0);
        return Text;
    }
    case tcRetry: return Record.Retry ? std::to_string(*Record.Retry) : std::string();
    case tcOutcome: return TrafficOutcomeText(Record.Outcome, Record.Mode);
    case tcMbap: return Record.Mbap ? MbapText(*Record.Mbap) : std::string();
    case tcRaw: return rezidiz::SpacedHex(Record.Mbap ? MbapWire(*Record.Mbap, Record.Wire) : Record.Wire);
    default: break;
    }
    // The remaining columns need the decoded frame; an empty wire leaves them all empty.
    if (Record.Wire.empty())
        return {};
    const auto Frame = rezidiz::TModbusFrame::Decode(Record.Mode, Record.Wire);
    // A frame that does not decode still reports its wire byte count under Length; the other
    // columns stay empty.
    if (Frame.Binary().empty())
        return Column == tcLength ? std::to_string(Record.Wire.size()) : std::string();
    switch (Column) {
    case tcAddress: return std::to_string(Frame.Address());
    case tcFunction: return rezidiz::FunctionText(Frame);
    case tcData: return rezidiz::SpacedHex(Frame.Data());
    // The decoded frame's size, not the wire's.
    case tcLength: return std::to_string(Frame.Binary().size());
    default: return {};
    }
}

TTrafficFields TrafficFields(const TTrafficRecord& Record)
{
    TTrafficFields Fields;
    for (size_t Column = 0; Column < tcCount; ++Column)
        Fields[Column] = TrafficField(Record, static_cast<TTrafficColumn>(Column));
    return Fields;
}

std::string TrafficLine(const TTrafficRecord& Record, bool WithRaw)
{
    const TTrafficFields Fields = TrafficFields(Record);
    std::string Line = Fields[tcTime] + "  " + Fields[tcDirection];
    // Empty fields are skipped with their prefix, so absent columns leave no trace in the line.
    const auto Add = [&Line](const std::string& Prefix, const std::string& Text) {
        if (!Text.empty())
            Line += "  " + Prefix + Text;
    };
    Add("addr ", Fields[tcAddress]);
    Add("", Fields[tcMbap]);
    Add("", Fields[tcFunction]);
    Add("data ", Fields[tcData]);
    Add("len ", Fields[tcLength]);
    Add("", Fields[tcOutcome]);
    if (!Fields[tcResponseTime].empty())
        Line += "  " + Fields[tcResponseTime] + " ms";
    // A retry of 0 is left out of the line, though the CSV still carries it.
    if (Record.Retry && *Record.Retry > 0)
        Add("retry ", Fields[tcRetry]);
    Add("for ", Record.Peer);
    if (WithRaw)
        Add("raw ", Fields[tcRaw]);
    return Line;
}

namespace {

std::string CsvField(const std::string& Text)
{
    // Quoted only when the text holds a comma, quote, CR or LF; each quote inside is doubled, e.g.
    // a"b becomes "a""b".
    if (Text.find_first_of(",\"\r\n") == std::string::npos)
        return Text;
    std::string Quoted = "\"";
    for (const char c : Text) {
        if (c == '"')
            Quoted += '"';
        Quoted += c;
    }
    return Quoted + '"';
}

}  // namespace

void WriteTrafficCsv(std::ostream& Out, std::span<const TTrafficRecord* const> Records)
{
    for (size_t Column = 0; Column < tcCount; ++Column)
        Out << (Column ? "," : "") << CsvField(std::string(TrafficColumnTitles[Column]));
    Out << '\n';
    for (const TTrafficRecord* Record : Records) {
        const TTrafficFields Fields = TrafficFields(*Record);
        for (size_t Column = 0; Column < tcCount; ++Column)
            Out << (Column ? "," : "") << CsvField(Fields[Column]);
        Out << '\n';
    }
}

void WriteTrafficText(std::ostream& Out, std::span<const TTrafficRecord* const> Records)
{
    // Text output always includes the raw bytes.
    for (const TTrafficRecord* Record : Records)
        Out << TrafficLine(*Record, true) << '\n';
}

}  // namespace zelvo
