/*
 * Reports the process's CPU time, start time, virtual and resident memory, open descriptor count
 * and descriptor limit as metric families, read afresh on every Collect. Collect reads
 * /proc/self/stat whole and passes it to ParseProcessStat, then converts that function's clock
 * ticks and pages to seconds and bytes. The start time also needs the boot time, which
 * ParseBootTime finds in /proc/stat. A family is added only when its source could be read, so a
 * failed read leaves that family out of the scrape rather than reporting zero.
 */
#include "metrics/process_metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zelvo::metrics {

namespace {

using enum TMetricType;

constexpr TFamilyInfo CpuFamily{"process_cpu_seconds_total", Counter, "Total user and system CPU time spent in seconds."};
constexpr TFamilyInfo StartFamily{"process_start_time_seconds", Gauge,
                                  "Start time of the process since unix epoch in seconds."};
constexpr TFamilyInfo VirtualFamily{"process_virtual_memory_bytes", Gauge, "Virtual memory size in bytes."};
constexpr TFamilyInfo ResidentFamily{"process_resident_memory_bytes", Gauge, "Resident memory size in bytes."};
constexpr TFamilyInfo OpenFdsFamily{"process_open_fds", Gauge, "Number of open file descriptors."};
constexpr TFamilyInfo MaxFdsFamily{"process_max_fds", Gauge, "Maximum number of open file descriptors."};

// Fields of /proc/PID/stat, counted from 1 as proc(5) does.
constexpr int UserTimeField = 14;
constexpr int SystemTimeField = 15;
constexpr int StartTimeField = 22;
constexpr int VirtualSizeField = 23;
constexpr int ResidentField = 24;

// A file that cannot be opened reads as an empty string, which both parsers then reject.
std::string ReadWhole(const char* Path)
{
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// True only when the whole of Text is one unsigned decimal number that fits: "", "12a", "-1" and
// an out-of-range value all fail, and Value is then not to be relied on.
bool ParseNumber(std::string_view Text, uint64_t& Value)
{
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size();
}

}  // namespace

std::optional<TProcessStat> ParseProcessStat(std::string_view Line)
{
    // The last ')' rather than the first, so a name such as "a) b" cannot shift the fields.
    const size_t NameEnd = Line.rfind(')');
    if (NameEnd == std::string_view::npos)
        return std::nullopt;
    // Field 3 (the state) follows the name.
    std::string_view Rest = Line.substr(NameEnd + 1);
    TProcessStat Stat;
    // Field is the number of the token just taken. It starts at 2 for the name, so the first token
    // after ')' becomes 3, and the loop stops once field 24, the resident size, has been taken.
    int Field = 2;
    int Taken = 0;
    while (!Rest.empty() && Field < ResidentField) {
        const size_t Start = Rest.find_first_not_of(" \n");
        if (Start == std::string_view::npos)
            break;
        Rest.remove_prefix(Start);
        const size_t End = std::min(Rest.find_first_of(" \n"), Rest.size());
        const std::string_view Text = Rest.substr(0, End);
        Rest.remove_prefix(End);
        ++Field;
        // Only the five wanted fields are parsed; the others, the state letter included, are
        // skipped unread.
        uint64_t* Target = Field == UserTimeField     ? &Stat.UserTicks
                           : Field == SystemTimeField ? &Stat.SystemTicks
                           : Field == StartTimeField  ? &Stat.StartTicks
                           : Field == VirtualSizeField ? &Stat.VirtualBytes
                           : Field == ResidentField   ? &Stat.ResidentPages
                                                      : nullptr;
        if (Target) {
            if (!ParseNumber(Text, *Target))
                return std::nullopt;
            ++Taken;
        }
    }
    // A line cut off before field 24 yields fewer than five fields and is rejected, rather than
    // returned with zeros.
    if (Taken != 5)
        return std::nullopt;
    return Stat;
}

std::optional<uint64_t> ParseBootTime(std::string_view ProcStat)
{
    size_t At = 0;
    while (At < ProcStat.size()) {
        // The last line may lack a '\n'. End is then the text's size and At moves past it, which
        // ends the loop.
        const size_t End = std::min(ProcStat.find('\n', At), ProcStat.size());
        const std::string_view Line = ProcStat.substr(At, End - At);
        if (Line.starts_with("btime ")) {
            uint64_t Value = 0;
            // 6 is the length of "btime ". A value with anything after its digits fails rather
            // than being read in part.
            if (ParseNumber(Line.substr(6), Value))
                return Value;
            return std::nullopt;
        }
        At = End + 1;
    }
    return std::nullopt;
}

void TProcessMetrics::Collect(TMetricSet& Into) const
{
    // Clock ticks per second. sysconf returns -1 on failure, and the Ticks > 0 test below then
    // skips the four stat-based families.
    const double Ticks = double(::sysconf(_SC_CLK_TCK));
    if (const auto Stat = ParseProcessStat(ReadWhole("/proc/self/stat")); Stat && Ticks > 0) {
        // For example, 250 user plus 50 system ticks at 100 ticks per second give 3.0 seconds.
        Into.Add(CpuFamily, {}, double(Stat->UserTicks + Stat->SystemTicks) / Ticks);
        if (const auto Boot = ParseBootTime(ReadWhole("/proc/stat")))
            Into.Add(StartFamily, {}, double(*Boot) + double(Stat->StartTicks) / Ticks);
        Into.Add(VirtualFamily, {}, double(Stat->VirtualBytes));
        // The resident field is in pages: 1000 pages of 4096 bytes report 4096000.
        Into.Add(ResidentFamily, {}, double(Stat->ResidentPages) * double(::sysconf(_SC_PAGESIZE)));
    }
    std::error_code Error;
    size_t Open = 0;
    // The non-throwing iterator forms keep a vanished or unreadable directory from raising. Any
    // error drops the whole count instead of reporting a partial one.
    for (std::filesystem::directory_iterator It("/proc/self/fd", Error), End; !Error && It != End;
         It.increment(Error))
        ++Open;
    if (!Error)
        Into.Add(OpenFdsFamily, {}, double(Open));
    rlimit Limit{};
    // An unlimited soft limit has no finite value to report, so the family is left out.
    if (::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
        Into.Add(MaxFdsFamily, {}, double(Limit.rlim_cur));
}

}  // namespace zelvo::metrics
