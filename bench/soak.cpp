// Soak run of the link: our client reads and writes our simulated gas monitor
// over a pseudo-terminal, 100,000 transactions by default (the first argument
// sets another count), with a fault in every 50th reply (bad error check, cut
// reply, exception, another server's address, silence, echo, in turn). It
// prints the resident memory and the open descriptors before and after, the
// outcomes, whether every transaction was delivered exactly once, and the
// longest stall between two deliveries; then 1,000 open/close cycles of a
// connection with the descriptors counted. A program that prints figures,
// not a test; it exits 1 when a check fails.

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "sim/simulated_gas_monitor.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace rezidiz;
using TClock = std::chrono::steady_clock;

namespace {

constexpr uint32_t FaultEvery = 50;
constexpr uint32_t Window = 4;  // transactions queued at a time
constexpr uint32_t WarmUp = 1000;
constexpr uint32_t OpenCloseCycles = 1000;

long ResidentKiB()
{
    std::ifstream Statm("/proc/self/statm");
    long Size = 0, Resident = 0;
    Statm >> Size >> Resident;
    return Resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int OpenDescriptors()
{
    int Count = 0;
    if (DIR* Dir = ::opendir("/proc/self/fd")) {
        while (const dirent* Entry = ::readdir(Dir))
            Count += Entry->d_name[0] != '.';
        ::closedir(Dir);
    }
    return Count - 1;  // the directory's own descriptor
}

const char* OutcomeName(TServerReply Reply)
{
    static const char* const Names[] = {"none", "invalid frame", "unexpected", "unmatched", "exception", "normal"};
    return Reply <= srNormalReply ? Names[Reply] : "?";
}

const zelvo::TSimulatedFaultKind FaultCycle[] = {zelvo::sfBadCrc,       zelvo::sfTruncate, zelvo::sfException,
                                                 zelvo::sfWrongAddress, zelvo::sfSilent,   zelvo::sfEcho};

void ShortLine(TModbusConnection& Connection)
{
    Connection.SetBaudRate(br115200);
    Connection.SetSilentInterval(4);
    Connection.SetMinimumSilentInterval(1);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t Total = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
    bool Failed = false;

    zelvo::TSimulatedGasMonitor Simulator;
    ShortLine(Simulator.Connection());
    Simulator.SetFault({zelvo::sfBadCrc, 4, FaultEvery});
    const std::string Path = Simulator.StartOnPseudoTerminal();

    TModbusConnection Connection;
    ShortLine(Connection);
    Connection.SetPort(Path);
    Connection.SetReceiveTimeout(100);
    Connection.SetMaxRetries(3);
    TModbusClient Client;
    Client.SetConnection(&Connection);
    Client.SetServerAddress(Simulator.Address());

    std::set<uint32_t> Outstanding;
    // Deliveries per ID, allocated up front so that it does not count as
    // growth; the connection numbers its transactions from 0 or 1 on.
    std::vector<uint8_t> Deliveries(size_t(Total) + 2, 0);
    uint32_t Delivered = 0, Duplicates = 0, Stray = 0;
    std::map<std::string, uint32_t> Outcomes;
    TClock::time_point LastDelivery = TClock::now();
    TClock::duration LongestStall{};
    Client.OnTransactionProcessed = [&](TModbusClient*, const TTransactionInfo& Info, uint8_t, bool) {
        const TClock::time_point Now = TClock::now();
        if (Delivered >= WarmUp)
            LongestStall = std::max(LongestStall, Now - LastDelivery);
        LastDelivery = Now;
        ++Delivered;
        ++Outcomes[OutcomeName(Info.Reply)];
        Outstanding.erase(Info.ID);
        if (Info.ID >= Deliveries.size())
            ++Stray;
        else if (++Deliveries[Info.ID] > 1)
            ++Duplicates;
    };

    Connection.Open();
    uint32_t Sent = 0;
    uint32_t FaultsSeen = 0;
    size_t FaultKind = 0;
    long RssStart = 0;
    int FdsStart = 0;
    const TClock::time_point Start = TClock::now();
    TClock::time_point Measured = Start;
    while (Delivered < Total) {
        while (Sent < Total && Outstanding.size() < Window) {
            // Reads of the image and writes to the scratch registers, in turn.
            const uint32_t ID = Sent % 2 == 0
                                    ? Client.ReadHoldingRegisters(0, 20)
                                    : Client.WriteSingleRegister(zelvo::TSimulatedDeviceServer::ScratchRegisterStart +
                                                                     Sent % 10,
                                                                 static_cast<uint16_t>(Sent));
            if (!Outstanding.insert(ID).second)
                ++Duplicates;
            ++Sent;
        }
        RunUntil([&] { return Outstanding.size() < Window || !Connection.Active(); }, std::chrono::seconds(10));
        if (!Connection.Active()) {
            std::printf("the connection closed itself\n");
            return 1;
        }
        // A new kind of fault after each one that went out.
        if (Simulator.Server().FaultCount() != FaultsSeen) {
            FaultsSeen = Simulator.Server().FaultCount();
            FaultKind = (FaultKind + 1) % std::size(FaultCycle);
            Simulator.SetFault({FaultCycle[FaultKind], 4, FaultEvery});
        }
        if (Delivered >= WarmUp && RssStart == 0) {
            RssStart = ResidentKiB();
            FdsStart = OpenDescriptors();
            Measured = TClock::now();
        }
        if (Delivered % 10000 < Window && Delivered >= 10000)
            std::fprintf(stderr, "\r%u of %u", Delivered, Total);
    }
    const double Seconds = std::chrono::duration<double>(TClock::now() - Measured).count();
    const long RssEnd = ResidentKiB();
    const int FdsEnd = OpenDescriptors();
    std::fprintf(stderr, "\n");

    std::printf("transactions: %u in %.1f s after %u to warm up (%.0f per second)\n", Total,
                std::chrono::duration<double>(TClock::now() - Start).count(), WarmUp,
                (Total - WarmUp) / std::max(Seconds, 1e-9));
    std::printf("replies with a fault: %u of %u\n", Simulator.Server().FaultCount(),
                Simulator.Server().ReplyCount());
    std::printf("outcomes:");
    for (const auto& [Name, Count] : Outcomes)
        std::printf(" %s %u,", Name.c_str(), Count);
    std::printf("\n");
    std::printf("delivered exactly once: %s (%u delivered, %zu missing, %u twice, %u unknown)\n",
                Delivered == Total && Outstanding.empty() && Duplicates == 0 && Stray == 0 ? "yes" : "NO",
                Delivered, Outstanding.size(), Duplicates, Stray);
    std::printf("longest stall between deliveries: %.1f ms\n",
                std::chrono::duration<double, std::milli>(LongestStall).count());
    std::printf("resident memory: %ld KiB after warm-up, %ld KiB at the end (%+ld KiB)\n", RssStart, RssEnd,
                RssEnd - RssStart);
    std::printf("open descriptors: %d after warm-up, %d at the end\n", FdsStart, FdsEnd);
    Failed |= Delivered != Total || !Outstanding.empty() || Duplicates != 0 || Stray != 0;
    Failed |= RssEnd - RssStart >= 1024 || FdsEnd != FdsStart;

    // Open and close the client's connection again and again.
    Connection.Close();
    ProcessMessages();
    const int FdsBefore = OpenDescriptors();
    for (uint32_t Cycle = 0; Cycle < OpenCloseCycles; ++Cycle) {
        Connection.Open();
        Connection.Close();
        ProcessMessages();
    }
    const int FdsAfter = OpenDescriptors();
    std::printf("open/close cycles: %u, descriptors %d before and %d after\n", OpenCloseCycles, FdsBefore, FdsAfter);
    Failed |= FdsAfter != FdsBefore;

    Simulator.Stop();
    std::printf("%s\n", Failed ? "SOAK FAILED" : "soak passed");
    return Failed ? 1 : 0;
}
