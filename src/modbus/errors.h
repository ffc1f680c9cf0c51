/*
 * Declares ERezIdizError, the texts under namespace msg, and helpers that turn a text with up to
 * two '%d' placeholders into a thrown ERezIdizError. A text containing '%d' is meant for the
 * RaiseError overload with as many integers, so an index or a count ends up in the message.
 */
#pragma once
// The link's one exception class and its message table: every text the link
// raises stands here once.

#include <stdexcept>
#include <string>

namespace rezidiz {

// Inherits runtime_error's constructors, so it takes a const char* or std::string message, which
// what() returns.
class ERezIdizError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace msg {
// Frame buffer
inline constexpr const char* NotEnoughSpace = "There is not enough space in the buffer to perform the requested action";
inline constexpr const char* InvalidBufferPosition = "Buffer position is invalid (%d)";
inline constexpr const char* InvalidBufferSize = "Buffer size is invalid (%d)";
// Also raised for states the code treats as impossible, such as a diagnostic action outside its
// table or a channel destroyed under a waiting Synchronize.
inline constexpr const char* InternalError = "Internal error";
// Ranges and counts
inline constexpr const char* InvalidStartRegister = "Starting register index is invalid (%d)";
inline constexpr const char* InvalidRegisterIndex = "Register index is invalid (%d)";
// One argument, the upper bound. For example, RaiseError(InvalidRegisterCount, 125) gives
// "Register count must be between 1 and 125".
inline constexpr const char* InvalidRegisterCount = "Register count must be between 1 and %d";
inline constexpr const char* InvalidStartBit = "Starting discrete i/o index is invalid (%d)";
inline constexpr const char* InvalidBitCount = "Discrete i/o count must be between 1 and %d";
// Two arguments, low then high; the file record uses it for a negative register count.
inline constexpr const char* ValueOutOfRange = "Value must be between %d and %d";
inline constexpr const char* InvalidFileRecordList = "File record list is empty or invalid";
inline constexpr const char* InvalidRequestDataSize = "Invalid request data size (%d)";
inline constexpr const char* UnknownDiagnosticAction = "Diagnostic action was not recognized";
// Codec
inline constexpr const char* EncodeFailed = "Failed to encode frame";
inline constexpr const char* DecodeFailed = "Failed to decode frame";
// Connection and port
inline constexpr const char* MustNotBeActive = "Connection must NOT be active for the requested action to be performed";
inline constexpr const char* MustBeActive = "Connection MUST be active for the requested action to be performed";
inline constexpr const char* InvalidFlowControl = "Flow control is not valid for the requested action to be performed";
inline constexpr const char* CouldNotOpenPort = "Could not open serial port";
inline constexpr const char* BufferSetupFailed = "Failed to initialize serial I/O buffers";
inline constexpr const char* TimeoutSetupFailed = "Failed to initialize communication timeouts";
inline constexpr const char* LineSetupFailed = "Failed to update device control block";
// Two arguments, in the order the sentence reads them.
inline constexpr const char* SendFailed = "Failed to send frame. %d bytes sent, but only %d were actually written.";
// Client and server
inline constexpr const char* NoActiveConnection = "There is no active connection";
inline constexpr const char* ClientMustBeDisconnected = "Client must be disconnected";
inline constexpr const char* NoActiveTransaction = "There is no active transaction";
}  // namespace msg

// Formats a message of the table; each "%d" takes the next integer argument.
std::string FormatMessage(const char* text, long long a = 0, long long b = 0);

// Each overload always throws, so callers need no return value after a call.
[[noreturn]] void RaiseError(const char* text);
[[noreturn]] void RaiseError(const char* text, long long a);
[[noreturn]] void RaiseError(const char* text, long long a, long long b);

}  // namespace rezidiz
