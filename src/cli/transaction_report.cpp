/*
 * Collects what a Modbus client's events report for each transaction and prints it once the
 * transaction is processed. The handlers set in Attach store JSON fields and text lines in
 * FEntries under the transaction ID, but only for a normal reply. OnTransactionProcessed then
 * takes that entry out, counts the outcome, writes any failure text to Err and writes either a
 * JSON object or the text lines to Out. Values reach the output only when the function code's
 * event fires before the processed event of the same ID.
 */
#include "cli/transaction_report.h"

#include "cli/diagnostic_names.h"
#include "cli/numbers.h"
#include "device/zelvo_texts.h"
#include "modbus/client.h"
#include "modbus/connection.h"

#include <array>
#include <string_view>

namespace zelvo::cli {

namespace {

// The order must follow the numeric values of TServerReply, since ReplyName indexes by the reply
// value; the static_assert checks only the count.
constexpr std::array<std::string_view, 6> ReplyNames{
    "srNone", "srInvalidFrame", "srUnexpectedReply", "srUnmatchedReply", "srExceptionReply", "srNormalReply"};
// Ties the table length to srNormalReply being the last of the names, index 5.
static_assert(ReplyNames.size() == rezidiz::srNormalReply + 1);

std::string RegisterLine(uint32_t Address, uint16_t Value)
{
    // The address, the decimal value, and the value through HexWord in parentheses.
    return std::to_string(Address) + ": " + std::to_string(Value) + " (" + HexWord(Value) + ")";
}

std::string BitLine(const std::string& Label, bool Value)
{
    return Label + ": " + (Value ? "1" : "0");
}

}  // namespace

TTransactionReport::TTransactionReport(TCommandIO& IO, bool Json) : FIO(IO), FJson(Json) {}

// Values outside the table are printed as their number.
std::string TTransactionReport::ReplyName(rezidiz::TServerReply Reply)
{
    return Reply < ReplyNames.size() ? std::string(ReplyNames[Reply]) : std::to_string(Reply);
}

TTransactionReport::TEntry* TTransactionReport::Normal(const rezidiz::TTransactionInfo& Info)
{
    if (Info.Reply != rezidiz::srNormalReply)
        return nullptr;
    // operator[] creates the entry or reuses one left under the same ID; resetting it ensures no
    // old fields or lines carry over.
    TEntry& Entry = FEntries[Info.ID];
    Entry = TEntry();
    return &Entry;
}

void TTransactionReport::Registers(const rezidiz::TTransactionInfo& Info, const char* StartName, uint16_t Start,
                                   const rezidiz::TRegValues& Values)
{
    TEntry* Entry = Normal(Info);
    if (!Entry)
        return;
    // StartName is "start" for a range or "address" for a single write, so the JSON key tells
    // which kind it was.
    Entry->Fields[StartName] = Start;
    Entry->Fields["values"] = Values;
    for (size_t i = 0; i < Values.size(); ++i)
        Entry->Lines.push_back(RegisterLine(Start + i, Values[i]));
}

void TTransactionReport::Bits(const rezidiz::TTransactionInfo& Info, const char* StartName, uint16_t Start,
                              const rezidiz::TBitValues& Values)
{
    TEntry* Entry = Normal(Info);
    if (!Entry)
        return;
    Entry->Fields[StartName] = Start;
    Entry->Fields["values"] = TJson::array();
    for (size_t i = 0; i < Values.size(); ++i) {
        // Bits are cast to bool so JSON shows true and false rather than numbers.
        Entry->Fields["values"].push_back(static_cast<bool>(Values[i]));
        Entry->Lines.push_back(BitLine(std::to_string(Start + i), Values[i]));
    }
}

void TTransactionReport::Attach(rezidiz::TModbusClient& Client)
{
    using rezidiz::TModbusClient;
    using rezidiz::TTransactionInfo;

    auto RegistersRead = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Start, uint16_t,
                                const rezidiz::TRegValues& Values) { Registers(Info, "start", Start, Values); };
    Client.OnHoldingRegistersRead = RegistersRead;
    Client.OnInputRegistersRead = RegistersRead;
    // Multiple-register writes share the read handler, so they print in the same start and values
    // form.
    Client.OnMultipleRegistersWrite = RegistersRead;
    Client.OnSingleRegisterWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Address,
                                          uint16_t Value) { Registers(Info, "address", Address, {Value}); };
    Client.OnMultipleRegistersReadWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t ReadStart,
                                                 uint16_t, const rezidiz::TRegValues& ReadValues,
                                                 uint16_t WriteStart, uint16_t,
                                                 const rezidiz::TRegValues& WriteValues) {
        // Registers creates and resets the entry first; the write fields are then added to that
        // same entry, because calling Normal again would wipe the read values.
        Registers(Info, "start", ReadStart, ReadValues);
        if (TEntry* Entry = Info.Reply == rezidiz::srNormalReply ? &FEntries[Info.ID] : nullptr) {
            Entry->Fields["writeStart"] = WriteStart;
            Entry->Fields["written"] = WriteValues;
        }
    };
    Client.OnSingleRegisterMaskWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Address,
                                              uint16_t AndMask, uint16_t OrMask) {
        TEntry* Entry = Normal(Info);
        if (!Entry)
            return;
        Entry->Fields["address"] = Address;
        Entry->Fields["andMask"] = AndMask;
        Entry->Fields["orMask"] = OrMask;
        // The mask write carries no values, but "values" is kept as an empty array so the key is
        // present in every object.
        Entry->Fields["values"] = TJson::array();
        Entry->Lines.push_back(std::to_string(Address) + ": and " + HexWord(AndMask) + ", or " + HexWord(OrMask));
    };

    auto BitsAccessed = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Start, uint16_t,
                               const rezidiz::TBitValues& Values) { Bits(Info, "start", Start, Values); };
    Client.OnCoilsRead = BitsAccessed;
    Client.OnDiscreteInputsRead = BitsAccessed;
    Client.OnMultipleCoilsWrite = BitsAccessed;
    Client.OnSingleCoilWrite = [this](TModbusClient*, const TTransactionInfo& Info, uint16_t Address, bool Value) {
        Bits(Info, "address", Address, {Value});
    };
    Client.OnExceptionStatusRead = [this](TModbusClient*, const TTransactionInfo& Info,
                                          const rezidiz::TExceptionStatusValues& Values) {
        TEntry* Entry = Normal(Info);
        if (!Entry)
            return;
        Entry->Fields["values"] = TJson::array();
        for (size_t i = 0; i < Values.size(); ++i) {
            Entry->Fields["values"].push_back(static_cast<bool>(Values[i]));
            Entry->Lines.push_back(BitLine("bit " + std::to_string(i), Values[i]));
        }
    };

    Client.OnDiagnostics = [this](TModbusClient*, const TTransactionInfo& Info, rezidiz::TDiagnosticAction Action,
                                  uint16_t Result) {
        TEntry* Entry = Normal(Info);
        if (!Entry)
            return;
        // An action outside the name table gets an empty name.
        const std::string Name(Action < DiagnosticActionNames.size() ? DiagnosticActionNames[Action] : "");
        Entry->Fields["action"] = Name;
        Entry->Fields["result"] = Result;
        Entry->Fields["values"] = TJson::array();
        Entry->Lines.push_back(Name + ": " + std::to_string(Result) + " (" + HexWord(Result) + ")");
    };
    Client.OnServerIdentificationReport = [this](TModbusClient*, const TTransactionInfo& Info, int32_t Count,
                                                 const rezidiz::TServerIdentificationData& Data) {
        TEntry* Entry = Normal(Info);
        if (!Entry)
            return;
        Entry->Fields["count"] = Count;
        Entry->Fields["data"] = HexString(Data);
        Entry->Fields["values"] = TJson::array();
        Entry->Lines.push_back("count: " + std::to_string(Count));
        Entry->Lines.push_back("data: " + HexString(Data));
    };

    auto FileRecords = [this](TModbusClient*, const TTransactionInfo& Info,
                              const rezidiz::TModbusFileRecordList& List) {
        TEntry* Entry = Normal(Info);
        if (!Entry)
            return;
        TJson Records = TJson::array();
        // Every register of every record gets its own text line; for example file 4, record 1 with
        // two registers gives lines for "file 4, record 1" and "file 4, record 2".
        for (int32_t r = 0; r < List.Count(); ++r) {
            const rezidiz::TModbusFileRecord& Record = *List.Items(r);
            TJson Values = TJson::array();
            for (int32_t i = 0; i < Record.RegCount(); ++i) {
                Values.push_back(Record.RegValues(i));
                Entry->Lines.push_back("file " + std::to_string(Record.FileID()) + ", record " +
                                       RegisterLine(Record.StartReg() + i, Record.RegValues(i)));
            }
            Records.push_back({{"file", Record.FileID()}, {"record", Record.StartReg()}, {"values", Values}});
        }
        Entry->Fields["records"] = Records;
        Entry->Fields["values"] = TJson::array();
    };
    Client.OnFileRecordRead = FileRecords;
    Client.OnFileRecordWrite = FileRecords;

    Client.OnCustomTransactionComplete = [this](TModbusClient* Sender, rezidiz::TModbusTransaction& Transaction,
                                                uint8_t Command) {
        TEntry* Entry = Normal(Transaction.Info);
        if (!Entry)
            return;
        // The PDU: the reply frame without its address byte and error check.
        const rezidiz::TModbusBuffer& Reply = Transaction.ReplyBuffer();
        // Without a connection nothing is skipped; for example an 8-byte frame with a 2-byte error
        // check leaves 5 PDU bytes, taken from after the address byte.
        const int32_t Skip = Sender->Connection() ? Sender->Connection()->ErrorCheckSize() : 0;
        const int32_t Size = Reply.Size() - 1 - Skip;
        // A frame too short to hold any PDU byte gives empty data.
        const std::string Data = Size > 0 ? HexString(Reply.StartPtr() + 1, static_cast<size_t>(Size)) : "";
        Entry->Fields["command"] = Command;
        Entry->Fields["address"] = Transaction.Info.Address;
        Entry->Fields["data"] = Data;
        Entry->Fields["values"] = TJson::array();
        Entry->Lines.push_back("reply from " + std::to_string(Transaction.Info.Address) + ": " + Data);
    };

    Client.OnTransactionProcessed = [this](TModbusClient* Sender, const TTransactionInfo& Info, uint8_t, bool) {
        Processed(*Sender, Info);
    };
}

void TTransactionReport::Processed(rezidiz::TModbusClient& Client, const rezidiz::TTransactionInfo& Info)
{
    TEntry Entry;
    // A transaction without an entry, because its reply was not normal or no event stored
    // anything, prints with empty fields and lines.
    if (auto Found = FEntries.find(Info.ID); Found != FEntries.end()) {
        Entry = std::move(Found->second);
        FEntries.erase(Found);
    }
    const bool Success = Info.Reply == rezidiz::srNormalReply;
    // Reply values outside ServerReplyTexts give an empty status.
    std::string Status = Info.Reply < ServerReplyTexts.size() ? std::string(ServerReplyTexts[Info.Reply]) : "";
    if (Info.Reply == rezidiz::srExceptionReply)
        Status += ": " + Client.ExceptionCodeToStr(Info.ExceptionCode);

    ++FFinished;
    if (!Success) {
        ++FFailed;
        // Failure texts go to Err in both modes, so Out holds only values or JSON objects.
        FIO.Err << Status << '\n';
    }
    if (FJson) {
        TJson Object = {{"id", Info.ID}, {"reply", ReplyName(Info.Reply)}, {"retries", Info.Retries}};
        if (Info.Reply == rezidiz::srExceptionReply)
            Object["exceptionCode"] = Info.ExceptionCode;
        Object["status"] = Status;
        Object["values"] = TJson::array();
        // update overwrites "values" with the entry's own array and appends the other fields;
        // ordered_json keeps insertion order, so id, reply, retries and status always come first.
        if (Success)
            Object.update(Entry.Fields);
        FIO.Out << Object.dump() << '\n';
    } else if (Success) {
        for (const std::string& Line : Entry.Lines)
            FIO.Out << Line << '\n';
    }
    // Flushing after each transaction makes every result appear as soon as it is processed, even
    // when Out is a pipe.
    FIO.Out.flush();
}

}  // namespace zelvo::cli
