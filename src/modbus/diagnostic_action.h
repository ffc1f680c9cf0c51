#pragma once
// The diagnostics sub-functions a client can ask for, with what each sends and
// how its reply is read.

#include <array>
#include <cstdint>

namespace rezidiz {

enum TDiagnosticAction : uint8_t {
    daReturnQueryData,
    daRestartCommsOption,
    daRestartCommsOptionAndClearEventLog,
    daReturnDiagnosticRegister,
    daForceListenOnlyMode,
    daClearCountersAndDiagnosticRegister,
    daReturnBusMessageCount,
    daReturnBusCommErrorCount,
    daReturnBusExceptionErrorCount,
    daReturnServerMessageCount,
    daReturnServerNoReplyCount,
    daReturnServerNegativeAcknowledgeCount,
    daReturnServerBusyCount,
    daReturnBusCharacterOverrunCount,
    daClearOverrunCounterAndFlag
};

struct TDiagnosticActionInfo {
    uint16_t SubFunction;
    uint16_t RequestData;
    // True: the reply's data must repeat the request's and the result is 0.
    // False: the reply's data is the result.
    bool EchoesRequest;
};

// The word daReturnQueryData sends. Its two bytes differ, and so do its
// nibbles, so an echo with swapped or shifted bytes does not pass.
inline constexpr uint16_t DiagnosticTestWord = 0xA55A;

// Indexed by TDiagnosticAction.
inline constexpr std::array<TDiagnosticActionInfo, 15> DiagnosticActions{{
    {0x00, DiagnosticTestWord, true},  // daReturnQueryData
    {0x01, 0x0000, true},              // daRestartCommsOption
    {0x01, 0xFF00, true},              // daRestartCommsOptionAndClearEventLog
    {0x02, 0x0000, false},             // daReturnDiagnosticRegister
    {0x04, 0x0000, false},             // daForceListenOnlyMode
    {0x0A, 0x0000, true},              // daClearCountersAndDiagnosticRegister
    {0x0B, 0x0000, false},             // daReturnBusMessageCount
    {0x0C, 0x0000, false},             // daReturnBusCommErrorCount
    {0x0D, 0x0000, false},             // daReturnBusExceptionErrorCount
    {0x0E, 0x0000, false},             // daReturnServerMessageCount
    {0x0F, 0x0000, false},             // daReturnServerNoReplyCount
    {0x10, 0x0000, false},             // daReturnServerNegativeAcknowledgeCount
    {0x11, 0x0000, false},             // daReturnServerBusyCount
    {0x12, 0x0000, false},             // daReturnBusCharacterOverrunCount
    {0x14, 0x0000, true},              // daClearOverrunCounterAndFlag
}};

// The row of Action; an action outside the enumeration raises "Internal error".
const TDiagnosticActionInfo& DiagnosticActionInfo(TDiagnosticAction Action);

// The action a request names: the first row with its sub-function, except that
// sub-function 0x01 with data 0xFF00 is the restart that also clears the event
// log. False when no row has the sub-function.
bool FindDiagnosticAction(uint16_t SubFunction, uint16_t RequestData, TDiagnosticAction& Action);

}  // namespace rezidiz
