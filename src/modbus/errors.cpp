/*
 * Expands the '%d' placeholders of message-table texts and throws ERezIdizError with the result.
 */
#include "modbus/errors.h"

namespace rezidiz {

std::string FormatMessage(const char* text, long long a, long long b)
{
    std::string result;
    const long long args[2] = {a, b};
    int next = 0;
    for (const char* p = text; *p; ++p) {
        // Only the first two '%d' take arguments; a third is copied as written. For example,
        // "%d-%d-%d" with 1 and 2 gives "1-2-%d".
        if (p[0] == '%' && p[1] == 'd' && next < 2) {
            result += std::to_string(args[next++]);
            ++p;
        } else {
            result += *p;
        }
    }
    return result;
}

void RaiseError(const char* text) { throw ERezIdizError(text); }
void RaiseError(const char* text, long long a) { throw ERezIdizError(FormatMessage(text, a)); }
void RaiseError(const char* text, long long a, long long b) { throw ERezIdizError(FormatMessage(text, a, b)); }

}  // namespace rezidiz
