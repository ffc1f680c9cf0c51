// The poll service on a TCP line: the simulated gas monitor served over TCP
// in each framing goes away and comes back; the line policy treats the lost
// connection as it treats an unplugged adapter, and polling resumes.

#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "service_run.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

// The address at which the simulated monitor answers.
constexpr uint8_t Live = TSimulatedGasMonitor::DefaultAddress;

// Fixture run once per TCP framing; Reads and Lines keep every read and line event in the order
// they came.
class PollServiceTcp : public ::testing::TestWithParam<rezidiz::TTcpFraming> {
protected:
    PollServiceTcp()
    {
        Handles.push_back(Service.Read.Add([this](const TPollRead& Read) { Reads.push_back(Read); }));
        Handles.push_back(Service.Line.Add([this](const TLineEvent& Event) { Lines.push_back(Event); }));
    }

    rezidiz::TTcpEndpoint Serve(uint16_t Port)
    {
        Monitor = std::make_unique<TSimulatedGasMonitor>();
        // Port 0 lets the system pick a free port; the endpoint returned carries that port, so the
        // monitor can be served again at the same place later.
        return Monitor->StartOnTcp(rezidiz::TcpLink({"127.0.0.1", Port}, GetParam()));
    }

    bool Run(std::chrono::milliseconds For, const std::function<bool()>& Done)
    {
        return sessiontest::RunService(Service, For, Done);
    }

    bool GoodReadSince(size_t From) const
    {
        // Starting at From, so only reads after a chosen point count.
        return std::any_of(Reads.begin() + static_cast<long>(From), Reads.end(),
                           [](const TPollRead& Read) { return Read.Outcome.Ok; });
    }

    const TLineEvent* LastLine(TLineEventKind Kind) const
    {
        // Searches from the end for the newest event of Kind, returning null if there is none.
        for (auto It = Lines.rbegin(); It != Lines.rend(); ++It)
            if (It->Kind == Kind)
                return &*It;
        return nullptr;
    }

    std::unique_ptr<TSimulatedGasMonitor> Monitor;
    TZelvoSession Session{{TComPortProbe(), {}}};
    TPollService Service{Session};
    std::vector<TPollRead> Reads;
    std::vector<TLineEvent> Lines;
    std::vector<TListenerHandle> Handles;
};

TEST_P(PollServiceTcp, ALostConnectionIsRetriedEachIntervalAndPollingResumesWhenThePeerIsBack)
{
    const rezidiz::TTcpEndpoint At = Serve(0);
    TZelvoModbus& Device = Session.Device();
    Device.iModbusProtokoll = mbpTCP;
    Device.oTcpLink.Framing = GetParam();
    Service.SetAddresses({Live});
    Service.SetInterval(50ms);
    Service.SetPort(At.Text());
    Service.OpenLine();
    Service.StartPolling();
    ASSERT_TRUE(Run(5s, [&] { return GoodReadSince(0); }));
    EXPECT_EQ(Session.Connection().Port(), At.Text());

    // Destroying the monitor drops the peer; once a reopening has failed, a loss event must
    // already exist.
    Monitor.reset();
    ASSERT_TRUE(Run(5s, [&] { return LastLine(lkOpenFailed) != nullptr; }));
    const TLineEvent* Lost = LastLine(lkLost);
    ASSERT_NE(Lost, nullptr);
    EXPECT_EQ(Lost->Port, At.Text());
    // The retry wait in the text is the 50 ms interval set above.
    EXPECT_EQ(Lost->Text, "Connection to " + At.Text() + " lost \u2014 retrying in 50 ms");
    EXPECT_NE(LastLine(lkOpenFailed)->Text.find("Could not connect to " + At.Text()), std::string::npos)
        << LastLine(lkOpenFailed)->Text;
    EXPECT_FALSE(Reads.back().Outcome.Ok);
    EXPECT_NE(Service.Figures(Live).Freshness.Link(), lhOk);

    const size_t Before = Reads.size();
    // The same port as before, so the service's retries reach the new monitor without any change
    // of settings.
    Serve(At.Port);
    ASSERT_TRUE(Run(5s, [&] { return GoodReadSince(Before); }));
    EXPECT_NE(LastLine(lkBack), nullptr);
    EXPECT_TRUE(Service.Polling());
}

// One instance per framing, each test named after TcpFramingName.
INSTANTIATE_TEST_SUITE_P(Framings, PollServiceTcp,
                         ::testing::Values(rezidiz::tfMBAP, rezidiz::tfRTU, rezidiz::tfASCII),
                         [](const auto& Info) { return std::string(rezidiz::TcpFramingName(Info.param)); });

}  // namespace
}  // namespace zelvo
