// The poll service on the session fixture (the simulated gas monitor on a
// pseudo-terminal), once per framing: several addresses with one dead and
// backed off, freshness of each address, an adapter unplugged and back under
// another name, a port absent at start, and the figures every consumer of a
// read sees.

#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "session/back_off.h"
#include "service_run.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint8_t Live = TSimulatedGasMonitor::DefaultAddress;
constexpr uint8_t Dead = 9;

struct TFraming {
    const char* Name;
    TModbusProtokoll Protocol;
};

class PollService : public ::testing::TestWithParam<TFraming> {
protected:
    PollService()
    {
        Service.SetOpener([this](const std::string& Port) {
            Session.Device().Start(GetParam().Protocol, Port, Live);
            Session.Connection().SetReceiveTimeout(100);
        });
        Handles.push_back(Service.Read.Add([this](const TPollRead& Read) { Reads.push_back(Read); }));
        Handles.push_back(Service.Line.Add([this](const TLineEvent& Event) { Lines.push_back(Event.Kind); }));
    }

    // The simulated monitor on a new pseudo-terminal, with its by-id link.
    void Plug()
    {
        Adapter.Plug([](TSimulatedGasMonitor& Plugged) {
            Plugged.Connection().SetTransmissionMode(GetParam().Protocol == mbpAscii ? rezidiz::tmASCII
                                                                                     : rezidiz::tmRTU);
        });
        Monitor = &Adapter.Monitor();
        Path = Adapter.Path();
    }

    // Unplugged: the line goes, and its by-id link with it.
    void Unplug()
    {
        Adapter.Unplug();
        Monitor = nullptr;
    }

    bool Run(std::chrono::milliseconds For, const std::function<bool()>& Done)
    {
        return sessiontest::RunService(Service, For, Done);
    }

    size_t ReadsOf(uint8_t Address, size_t From = 0) const
    {
        size_t Count = 0;
        for (size_t i = From; i < Reads.size(); ++i)
            Count += Reads[i].Address == Address;
        return Count;
    }

    const TPollRead* LastOf(uint8_t Address) const
    {
        for (auto It = Reads.rbegin(); It != Reads.rend(); ++It)
            if (It->Address == Address)
                return &*It;
        return nullptr;
    }

    // The host clock of the judges, which a test moves on.
    THostTime Now = THostTime::Now();
    void Advance(std::chrono::seconds By)
    {
        Now.Steady += By;
        Now.Wall += double(By.count()) / 86400.0;
    }

    TTempDir Dir;
    fs::path Link = Dir.Path() / "usb-Zelvo_Test_Adapter_0001-if00-port0";
    sessiontest::TPluggedAdapter Adapter{Link};
    TSimulatedGasMonitor* Monitor = nullptr;
    std::string Path;
    const TSteady::time_point Start = TSteady::now();
    const TDateTime StartWall = THostTime::Now().Wall;
    TZelvoSession Session{{TComPortProbe(), [this] {
                               THostTime At = THostTime::Now();
                               At.Steady = Now.Steady + (At.Steady - Start);
                               At.Wall = Now.Wall + (At.Wall - StartWall);
                               return At;
                           }}};
    TPollService Service{Session};
    std::vector<TPollRead> Reads;
    std::vector<TLineEventKind> Lines;
    std::vector<TListenerHandle> Handles;
};

TEST_P(PollService, ADeadAddressIsBackedOffAndComesBackWithinOnePeriodOnceItAnswers)
{
    Plug();
    Service.SetAddresses({Live, Dead});
    Service.SetInterval(1ms);  // a busy line: every moment it waits for the dead device is lost
    Service.SetPort(Path);
    Service.OpenLine();
    Service.StartPolling();
    ASSERT_TRUE(Run(3s, [&] { return Service.Figures(Dead).Freshness.Link() == lhLost; }));
    const size_t Lost = Reads.size();
    const auto LostAt = TSteady::now();
    Run(2500ms, [] { return false; });
    const auto Elapsed = TSteady::now() - LostAt;

    TSteady::duration Waited{};
    for (size_t i = Lost; i < Reads.size(); ++i)
        if (Reads[i].Address == Dead)
            Waited += Reads[i].Outcome.Finished.Steady - Reads[i].Outcome.Started.Steady;
    EXPECT_GE(ReadsOf(Dead, Lost), 1u) << "tried again";
    EXPECT_LE(double(Waited.count()), 0.15 * double(Elapsed.count())) << "a dead device costs at most a tenth";
    EXPECT_GT(ReadsOf(Live, Lost), 4 * ReadsOf(Dead, Lost));
    EXPECT_EQ(Service.Figures(Live).Freshness.Link(), lhOk);
    EXPECT_EQ(Service.Figures(Live).Counters.Counts().Timeouts, 0u) << "each address counts its own exchanges";
    EXPECT_EQ(Service.Figures(Dead).Counters.Counts().Normal, 0u);

    // The device moves to the dead address: the other is lost now, and the
    // one that was absent answers within one back-off period.
    const TPollOutcome LastTry = LastOf(Dead)->Outcome;
    const auto Period = BackOffFactor * (LastTry.Finished.Steady - LastTry.Started.Steady);
    Monitor->SetAddress(Dead);
    ASSERT_TRUE(Run(5s, [&] { return LastOf(Dead) && LastOf(Dead)->Outcome.Ok; }));
    // Its next try, at most a period after the last one began, plus the
    // live read under way then.
    EXPECT_LT(LastOf(Dead)->Outcome.Started.Steady - LastTry.Started.Steady, Period + 500ms);
    ASSERT_TRUE(Run(3s, [&] { return Service.Figures(Live).Freshness.Link() == lhLost; }));
    EXPECT_EQ(Service.Figures(Dead).Freshness.Link(), lhOk);
    EXPECT_TRUE(LastOf(Dead)->Reading.has_value());
    EXPECT_EQ(LastOf(Dead)->Reading->Address, Dead);
}

TEST_P(PollService, EachAddressIsLiveThenStaleThenNoLinkThenLiveAgain)
{
    Plug();
    Service.SetAddresses({Live, Dead});
    Service.SetInterval(50ms);
    Service.SetStaleLimit(10s);
    Service.SetPort(Path);
    Service.OpenLine();
    Service.StartPolling();
    const auto State = [&](uint8_t Address) { return Service.Figures(Address).Freshness.State(Now.Steady); };
    const auto Next = [&](uint8_t Address) {
        const size_t Before = ReadsOf(Address);
        EXPECT_TRUE(Run(3s, [&] { return ReadsOf(Address) > Before; }));
        return *LastOf(Address);
    };

    // The measuring unit hangs from the first read on; the interface answers.
    Monitor->Server().SetFreezeAfter(0s);
    EXPECT_TRUE(Next(Live).Outcome.Ok);
    EXPECT_EQ(State(Live), fsLive);
    EXPECT_EQ(State(Dead), fsUnknown);
    Advance(11s);
    EXPECT_EQ(Next(Live).Figures.Freshness.Data(Now.Steady), fsStale) << "the read's own figures say so";
    EXPECT_EQ(State(Live), fsStale);
    Run(2s, [&] { return State(Dead) == fsNoLink; });
    EXPECT_EQ(State(Dead), fsNoLink) << "never answered: lost after three failed reads";

    // Silent: three failed reads are no link, for that address.
    Monitor->SetFault({sfSilent});
    Run(3s, [&] { return State(Live) == fsNoLink; });
    EXPECT_EQ(State(Live), fsNoLink);
    EXPECT_EQ(Service.Figures(Live).Freshness.StateText(Now.Steady).rfind("No reply from address 3, last good read", 0),
              0u);

    // Answers again with a running measuring unit: live.
    Monitor->SetFault({});
    Monitor->Server().SetFreezeAfter(std::nullopt);
    ASSERT_TRUE(Run(5s, [&] { return LastOf(Live)->Outcome.Ok && State(Live) == fsLive; }));
    EXPECT_EQ(State(Dead), fsNoLink);

    // What a read hands out is counted before anyone hears of it, so every
    // consumer sees the same figures, whenever it was added.
    std::vector<TLinkCounts> Seen;
    TListenerHandle First = Service.Read.Add([&](const TPollRead& Read) {
        if (Read.Address == Live)
            Seen.push_back(Service.Figures(Live).Counters.Counts());
    });
    const TPollRead Last = Next(Live);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0], Last.Figures.Counters.Counts());
    EXPECT_EQ(Last.Figures.Counters.Counts(), Service.Figures(Live).Counters.Counts());
    EXPECT_EQ(Last.Figures.Counters.Counts().Requests, [&] {
        uint64_t Sent = 0;
        for (const TPollRead& Read : Reads)
            if (Read.Address == Live)
                Sent += Read.Outcome.Attempts;
        return Sent;
    }());
}

TEST_P(PollService, AnUnpluggedAdapterIsFollowedToItsNewNameAndPollingResumes)
{
    Plug();
    Service.SetAddresses({Live});
    Service.SetInterval(100ms);
    Service.FollowAdapters([] { return TSerialPortInfos(); }, Dir.Path().string());
    Service.SetPort(Path);
    Service.OpenLine();
    Service.StartPolling();
    ASSERT_TRUE(Run(2s, [&] { return LastOf(Live) && LastOf(Live)->Outcome.Ok; }));

    const std::string OldPath = Path;
    Unplug();
    ASSERT_TRUE(Run(2s, [&] { return Service.WaitingForAdapter(); }));
    EXPECT_FALSE(Service.LineOpen());
    EXPECT_FALSE(LastOf(Live)->Outcome.Ok) << "the read fails with the line";
    EXPECT_EQ(LastOf(Live)->Figures.Freshness.Link(), lhLost);
    EXPECT_FALSE(Run(300ms, [&] { return !Service.WaitingForAdapter(); })) << "nothing there yet";

    const auto Held = testsupport::HoldUntilTaken(OldPath);
    Plug();
    ASSERT_NE(Path, OldPath);
    const size_t Before = Reads.size();
    ASSERT_TRUE(Run(3s, [&] { return Reads.size() > Before && Reads.back().Outcome.Ok; }));
    EXPECT_EQ(Session.Connection().Port(), Path);
    EXPECT_EQ(Service.Port(), Path);
    EXPECT_TRUE(Service.Polling());
    EXPECT_EQ(Lines, (std::vector<TLineEventKind>{lkOpened, lkLost, lkWaiting, lkBack}));
}

TEST_P(PollService, APortAbsentAtStartOpensWhenItAppears)
{
    Service.SetAddresses({Live});
    Service.SetInterval(100ms);
    Service.SetPort(Link.string());
    Service.AwaitPort();
    Service.StartPolling();
    EXPECT_FALSE(Run(300ms, [&] { return !Reads.empty() || Service.LineOpen(); })) << "no failed reads while waiting";
    EXPECT_TRUE(Service.WaitingForAdapter());

    Plug();
    Service.PortsChanged();
    ASSERT_TRUE(Run(2s, [&] { return LastOf(Live) && LastOf(Live)->Outcome.Ok; }));
    EXPECT_EQ(Lines, (std::vector<TLineEventKind>{lkWaiting, lkOpened}));

    // Closed on the user's command, it stays closed.
    Service.CloseLine();
    EXPECT_FALSE(Service.Polling());
    EXPECT_FALSE(Run(300ms, [&] { return Service.LineOpen(); }));
}

TEST_P(PollService, ALineThatWillNotOpenAgainIsAFailedReadOfEveryAddressEachInterval)
{
    Plug();
    Service.SetAddresses({Live, Dead});
    Service.SetInterval(100ms);
    // By its by-id link, which goes with the adapter: the terminal's own
    // number may be taken at once by a test running beside this one.
    Service.SetPort(Link.string());
    Service.OpenLine();
    Service.StartPolling();
    ASSERT_TRUE(Run(2s, [&] { return LastOf(Live) && LastOf(Live)->Outcome.Ok; }));
    Unplug();
    // A read in flight when the line went is reported after the line closed
    // (its outcome is delivered later): count from when it has been.
    ASSERT_TRUE(Run(2s, [&] { return !Service.LineOpen() && !Service.Pending(); }));
    const size_t Before = Reads.size();
    Run(450ms, [] { return false; });
    // Lost, then three or four reopenings that fail, each a read of both.
    const size_t Failed = Reads.size() - Before;
    EXPECT_GE(Failed, 4u);
    EXPECT_LE(Failed, 10u);
    EXPECT_EQ(Failed % 2, 0u);
    for (size_t i = Before; i < Reads.size(); ++i) {
        EXPECT_FALSE(Reads[i].Outcome.Ok);
        EXPECT_EQ(Reads[i].Outcome.Attempts, 0u);
        EXPECT_EQ(Reads[i].Figures.Freshness.State(TSteady::now()), fsNoLink);
    }
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), lkOpenFailed), Lines.end());
}

// A start while the line is open (the viewer's Start link with new
// settings) closes and opens it again: a closing, not a loss, and polling
// goes on. A single register asked for once is handed out as a read too.
TEST_P(PollService, ReopeningAnOpenLineKeepsPollingAndASingleRegisterIsARead)
{
    Plug();
    Service.SetAddresses({Live});
    Service.SetInterval(100ms);
    Service.SetPort(Path);
    Service.OpenLine();
    Service.StartPolling();
    ASSERT_TRUE(Run(2s, [&] { return LastOf(Live) && LastOf(Live)->Outcome.Ok; }));
    ASSERT_TRUE(Run(1s, [&] { return !Service.Pending(); }));

    Service.OpenLine();
    EXPECT_TRUE(Service.LineOpen());
    EXPECT_TRUE(Service.Polling());
    EXPECT_EQ(Lines, (std::vector<TLineEventKind>{lkOpened, lkClosed, lkOpened}));
    EXPECT_EQ(Service.Figures().Freshness.State(Now.Steady), fsUnknown) << "nothing read on this opening yet";
    const size_t Before = Reads.size();
    ASSERT_TRUE(Run(2s, [&] { return Reads.size() > Before && Reads.back().Outcome.Ok; }));

    Service.StopPolling();
    ASSERT_TRUE(Run(1s, [&] { return !Service.Pending(); }));
    const size_t Images = Reads.size();
    ASSERT_TRUE(Service.ReadRegister(reg::ReadCounter));
    EXPECT_FALSE(Service.ReadOnce()) << "never a read behind a pending one";
    ASSERT_TRUE(Run(2s, [&] { return Reads.size() > Images; }));
    const TPollRead& Single = Reads.back();
    EXPECT_TRUE(Single.Outcome.Ok);
    EXPECT_EQ(Single.Start, reg::ReadCounter);
    EXPECT_EQ(Single.Count, 1u);
    EXPECT_FALSE(Single.Reading.has_value());
    EXPECT_EQ(Single.Figures.Counters.Counts().Normal, Service.Figures().Counters.Counts().Normal);
    EXPECT_EQ(Single.Figures.Freshness.State(Now.Steady), fsNotPolling);
}

INSTANTIATE_TEST_SUITE_P(Framings, PollService,
                         ::testing::Values(TFraming{"RTU", mbpRTU}, TFraming{"ASCII", mbpAscii}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace zelvo
