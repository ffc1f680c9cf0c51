/*
 * Runs a Modbus client on a real connection opened on the slave side of a pseudo-terminal pair,
 * while the test reads and writes the master side as the far device. TClientLine frames replies
 * with the connection's own error-check and encoding routines, and checks what the client sent by
 * framing its body again and comparing. TEventLog replaces every client callback with one that
 * writes a text line and keeps the TTransactionInfo. OnTransactionProcessed results and limit
 * callbacks are kept in their own fields so tests can count them apart from event lines.
 */
#pragma once
// Fixtures of the client tests: a client on an open connection over a
// pseudo-terminal pair, with the test playing the far end of the line, and a
// log that turns every client event into one line of text.

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"

#include "modbus/frame_hex.h"
#include "support/pty_pair.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rezidiz::test {

using namespace std::chrono_literals;

// The table is indexed by the enumerator's value, so the enumerators must run from 0 up to
// srNormalReply in the table's order; anything above srNormalReply prints "?". For example,
// srExceptionReply prints "Exception".
inline const char* ReplyName(TServerReply Reply)
{
    static const char* const Names[] = {"None", "InvalidFrame", "UnexpectedReply", "Unmatched", "Exception", "Normal"};
    return Reply <= srNormalReply ? Names[Reply] : "?";
}

// Each word becomes a space followed by four upper-case hex digits, so {0x000A, 0x0102} gives "
// 000A 0102" and an empty list gives "". The 8-byte buffer has room for the five characters plus
// the terminator.
inline std::string WordsText(const TRegValues& Values)
{
    std::string text;
    char word[8];
    for (const uint16_t value : Values) {
        std::snprintf(word, sizeof word, " %04X", value);
        text += word;
    }
    return text;
}

// A single leading space is followed by one digit per bit with no separators, so {true, false,
// true} gives " 101". An empty vector leaves only the space.
inline std::string BitsText(const std::vector<bool>& Values)
{
    std::string text = " ";
    for (const bool value : Values)
        text += value ? '1' : '0';
    return text;
}

// Every event of a client as "<outcome> <event> <values>"; OnTransactionProcessed
// and the timeout limit are kept apart.
struct TEventLog {
    std::vector<std::string> Lines;
    std::vector<TTransactionInfo> Infos;  // of every event with an Info, in order
    std::vector<std::string> Processed;   // "<outcome> <command> <custom>"
    // Counts calls of OnConsecutiveTimeoutLimitExceed. Tests reset it to 0 themselves between
    // cases.
    int LimitExceeded = 0;

    // Every callback captures this, so the log must stay at the same address for as long as the
    // client may call it. Calling Attach again replaces the callbacks.
    void Attach(TModbusClient& Client)
    {
        // Each factory binds the event name into the callback it returns. Name is kept as a
        // pointer, so it must outlive the callback; the string literals used here do.
        auto regs = [this](const char* Name) {
            return [this, Name](TModbusClient*, const TTransactionInfo& Info, uint16_t Start, uint16_t Count,
                                const TRegValues& Values) {
                Add(Info, std::string(Name) + " " + std::to_string(Start) + " " + std::to_string(Count) +
                              WordsText(Values));
            };
        };
        auto bits = [this](const char* Name) {
            return [this, Name](TModbusClient*, const TTransactionInfo& Info, uint16_t Start, uint16_t Count,
                                const TBitValues& Values) {
                Add(Info, std::string(Name) + " " + std::to_string(Start) + " " + std::to_string(Count) +
                              BitsText(Values));
            };
        };
        auto files = [this](const char* Name) {
            return [this, Name](TModbusClient*, const TTransactionInfo& Info, const TModbusFileRecordList& List) {
                std::string text = Name;
                for (int32_t i = 0; i < List.Count(); ++i) {
                    const TModbusFileRecord& record = *List.Items(i);
                    TRegValues values;
                    for (int32_t r = 0; r < record.RegCount(); ++r)
                        values.push_back(record.RegValues(r));
                    // Records are separated by " |" and each is written as file:start:count plus
                    // its words. For example, two records give "4:1:2 000D 00FE | 3:9:1 0020".
                    text += (i ? " |" : "") + std::string(" ") + std::to_string(record.FileID()) + ":" +
                            std::to_string(record.StartReg()) + ":" + std::to_string(record.RegCount()) +
                            WordsText(values);
                }
                Add(Info, text);
            };
        };
        Client.OnHoldingRegistersRead = regs("HoldingRegistersRead");
        Client.OnInputRegistersRead = regs("InputRegistersRead");
        Client.OnMultipleRegistersWrite = regs("MultipleRegistersWrite");
        Client.OnCoilsRead = bits("CoilsRead");
        Client.OnDiscreteInputsRead = bits("DiscreteInputsRead");
        Client.OnMultipleCoilsWrite = bits("MultipleCoilsWrite");
        Client.OnFileRecordRead = files("FileRecordRead");
        Client.OnFileRecordWrite = files("FileRecordWrite");
        Client.OnSingleRegisterWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Addr,
                                              uint16_t Value) {
            // The braced list builds a one-element TRegValues so the single value is printed in
            // the same four-digit form as register lists.
            Add(Info, "SingleRegisterWrite " + std::to_string(Addr) + WordsText({Value}));
        };
        Client.OnSingleRegisterMaskWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Addr,
                                                  uint16_t AndMask, uint16_t OrMask) {
            Add(Info, "SingleRegisterMaskWrite " + std::to_string(Addr) + WordsText({AndMask, OrMask}));
        };
        Client.OnMultipleRegistersReadWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t ReadStart,
                                                     uint16_t ReadCount, const TRegValues& Read, uint16_t WriteStart,
                                                     uint16_t WriteCount, const TRegValues& Written) {
            Add(Info, "MultipleRegistersReadWrite " + std::to_string(ReadStart) + " " + std::to_string(ReadCount) +
                          WordsText(Read) + " / " + std::to_string(WriteStart) + " " + std::to_string(WriteCount) +
                          WordsText(Written));
        };
        Client.OnSingleCoilWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Addr, bool Value) {
            Add(Info, "SingleCoilWrite " + std::to_string(Addr) + " " + (Value ? "1" : "0"));
        };
        Client.OnExceptionStatusRead = [this](TModbusClient*, const TTransactionInfo& Info,
                                              const TExceptionStatusValues& Values) {
            Add(Info, "ExceptionStatusRead" + BitsText(Values));
        };
        Client.OnDiagnostics = [this](TModbusClient*, const TTransactionInfo& Info, TDiagnosticAction Action,
                                      uint16_t Result) {
            Add(Info, "Diagnostics " + std::to_string(Action) + WordsText({Result}));
        };
        Client.OnServerIdentificationReport = [this](TModbusClient*, const TTransactionInfo& Info, int32_t Count,
                                                     const TServerIdentificationData& Data) {
            // The space before the data is written only when data exists, so an empty report reads
            // "ServerIdentificationReport 0" with no trailing space.
            Add(Info, "ServerIdentificationReport " + std::to_string(Count) + (Data.empty() ? "" : " ") +
                          ToHex(Data));
        };
        Client.OnCustomTransactionComplete = [this](TModbusClient*, TModbusTransaction& Transaction,
                                                    uint8_t Command) {
            // The address comes from the transaction's Info, so it is whatever the client left
            // there when completing it.
            Add(Transaction.Info, "CustomTransactionComplete " + std::to_string(Command) + " from " +
                                      std::to_string(Transaction.Info.Address));
        };
        Client.OnTransactionProcessed = [this](TModbusClient*, const TTransactionInfo& Info, uint8_t Command,
                                               bool Custom) {
            // These records go to Processed rather than Lines, so tests can check that an event
            // line was or was not produced independently of the processed report.
            Processed.push_back(std::string(ReplyName(Info.Reply)) + " " + std::to_string(Command) + " " +
                                (Custom ? "custom" : "plain"));
        };
        Client.OnConsecutiveTimeoutLimitExceed = [this](TModbusClient*) { ++LimitExceeded; };
    }

    // Infos and Lines grow together, so index i of both refers to the same event.
    void Add(const TTransactionInfo& Info, const std::string& Text)
    {
        Infos.push_back(Info);
        Lines.push_back(std::string(ReplyName(Info.Reply)) + " " + Text);
    }

    // An empty log yields a sentinel rather than calling back() on an empty vector, so comparisons
    // fail readably.
    std::string Last() const { return Lines.empty() ? "(no event)" : Lines.back(); }
};

// A client on an open connection over a pty pair; the test is the far end.
struct TClientLine {
    // All settings and the callbacks are in place before Open, so the client sees the final
    // parameters and no event is missed.
    explicit TClientLine(TTransmissionMode Mode = tmRTU)
    {
        Connection.SetPort(Pty.SlavePath());
        Connection.SetTransmissionMode(Mode);
        Connection.SetParity(psNone);
        // Short enough to keep lost exchanges quick, long enough for the pty.
        Connection.SetMinimumSilentInterval(20);
        Connection.SetReceiveTimeout(300);
        Connection.SetTurnaroundDelay(10);
        Client.SetConnection(&Connection);
        Log.Attach(Client);
        Connection.Open();
    }

    // Pending messages are processed after the close while every member still exists. Members are
    // destroyed only after this body, Log first and Pty last.
    ~TClientLine()
    {
        Connection.Close();
        ProcessMessages();
    }

    // A binary frame (address and PDU) with its error check appended.
    TFrameData Framed(const TFrameData& Frame) const
    {
        // Framed uses the connection's own error-check routine, so the check matches the current
        // mode by construction.
        TModbusBuffer buffer(Connection.MaxFrameSize());
        buffer.PutBlock(Frame.data(), static_cast<int32_t>(Frame.size()));
        Connection.EmitErrorCheck(buffer);
        return TFrameData(buffer.StartPtr(), buffer.StartPtr() + buffer.Size());
    }

    // The next frame the client sends, in binary form without its error
    // check; "(bad frame ...)" when the check is wrong, empty when none comes.
    std::string NextRequest(std::chrono::milliseconds Within = 2000ms) const
    {
        // An empty result means nothing arrived within Within.
        const TFrameData wire = ReadUntilSilent(Within);
        if (wire.empty())
            return "";
        TFrameData binary;
        if (Connection.TransmissionMode() == tmASCII) {
            if (wire.size() < 3 || wire.front() != ':')
                return "(bad frame " + ToHex(wire) + ")";
            // An ASCII frame is ':' followed by hex text and two closing characters, the standard
            // CR LF. Only the hex part is decoded, and the LRC stays inside it to be checked
            // below.
            binary = Hex(std::string(wire.begin() + 1, wire.end() - 2));
        } else {
            binary = wire;
        }
        const int32_t check = Connection.ErrorCheckSize();
        // At least one byte must precede the check, or there is no frame to verify.
        if (binary.size() <= size_t(check))
            return "(bad frame " + ToHex(wire) + ")";
        const TFrameData frame(binary.begin(), binary.end() - check);
        // The check is verified by framing the body again and comparing the whole binary. This
        // catches a wrong CRC or LRC without decoding either.
        if (Framed(frame) != binary)
            return "(bad frame " + ToHex(wire) + ")";
        return ToHex(frame);
    }

    // Sends Frame (address and PDU) to the client with its error check.
    void Reply(const TFrameData& Frame) const
    {
        // Reply first frames the bytes, then lets the connection encode them for the wire. That is
        // raw bytes in RTU and hex text in ASCII, so the test always writes exactly what a device
        // of this mode would send.
        const TFrameData binary = Framed(Frame);
        TModbusBuffer buffer(Connection.MaxFrameSize());
        buffer.PutBlock(binary.data(), static_cast<int32_t>(binary.size()));
        std::vector<uint8_t> wire(static_cast<size_t>(Connection.InterimBufferSize()));
        // The wire vector is trimmed to the length EncodeFrame reports having written.
        wire.resize(static_cast<size_t>(
            Connection.EncodeFrame(buffer, wire.data(), static_cast<int32_t>(wire.size()))));
        Pty.Write(wire);
    }

    // Delivers results until Count more transactions have been processed.
    bool AwaitProcessed(size_t Count, std::chrono::milliseconds Within = 3000ms)
    {
        // The target is relative to the records already present, so earlier transactions do not
        // count toward Count.
        const size_t target = Log.Processed.size() + Count;
        return RunUntil([&] { return Log.Processed.size() >= target; }, Within);
    }

    // Reads from the master until the line has been silent for 15 ms after
    // data, or Within has passed without any.
    TFrameData ReadUntilSilent(std::chrono::milliseconds Within) const
    {
        TFrameData bytes;
        // Only the first wait uses Within; once data has arrived, each further wait is 15 ms, so a
        // frame ends at the first 15 ms gap.
        auto wait = Within;
        for (;;) {
            pollfd fd{Pty.Master(), POLLIN, 0};
            // A poll timeout or error ends the read and returns whatever has been collected,
            // possibly nothing.
            if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0)
                return bytes;
            uint8_t chunk[600];
            const ssize_t n = ::read(Pty.Master(), chunk, sizeof chunk);
            if (n <= 0)
                return bytes;
            bytes.insert(bytes.end(), chunk, chunk + n);
            wait = 15ms;
        }
    }

    // Declaration order matters for destruction: Log goes first, then Client and Connection, so
    // the pty pair is still open when the connection is torn down.
    testsupport::TPtyPair Pty;
    TModbusConnection Connection;
    TModbusClient Client;
    TEventLog Log;
};

}  // namespace rezidiz::test
