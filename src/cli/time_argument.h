#pragma once
// Times and spans as the store's commands take them on the command line:
// a local date and time ("2026-12-15", "2026-12-15T08:00", "2026-12-15 08:00:30"),
// "now", or a time back from now ("-24h", "-7d", "-30m", "-90s"); a span
// "1m", "15m", "1h", "1d". Raise TUsageError naming the option.

#include <cstdint>
#include <string>

namespace zelvo::cli {

// Milliseconds since 1970-01-01 UTC.
int64_t ParseTimeArgument(const std::string& Text, int64_t NowMs, const std::string& Option);
// Milliseconds; a whole number of minutes.
int64_t ParseSpanArgument(const std::string& Text, const std::string& Option);

}  // namespace zelvo::cli
