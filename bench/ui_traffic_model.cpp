// The traffic panel under load: 10^5 frames (requests and 100-register
// replies, as polling at interval 0 makes them) go through the recorder into
// the ring and, in batches of 100 (one refresh at 1,000 frames/s), into the
// panel's model, with the table painted after each batch. Prints the time per
// frame of each step and the process's memory at the line cap, then after as
// many frames again (it must stay flat).
//
//   build/bench/bench_ui_traffic_model

#include "modbus/buffer.h"
#include "traffic/traffic_recorder.h"
#include "traffic/traffic_ring.h"
#include "ui/traffic_model.h"
#include "ui/traffic_panel.h"

#include <QApplication>
#include <QTableView>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using TClock = std::chrono::steady_clock;
using namespace zelvo;

rezidiz::TFrameData Rtu(std::initializer_list<uint8_t> Body, size_t Padding = 0)
{
    rezidiz::TModbusBuffer Buffer(260);
    for (const uint8_t Byte : Body)
        Buffer.PutByte(Byte);
    for (size_t i = 0; i < Padding; ++i)
        Buffer.PutByte(static_cast<uint8_t>(i));
    Buffer.PutWordLoHi(Buffer.CRC16());
    return rezidiz::TFrameData(Buffer.StartPtr(), Buffer.StartPtr() + Buffer.Size());
}

long ResidentKiB()
{
    std::ifstream Statm("/proc/self/statm");
    long Pages = 0, Resident = 0;
    Statm >> Pages >> Resident;
    return Resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct TTimes {
    double Record = 0;  // seconds in the recorder and ring
    double CatchUp = 0;  // in the model
    double Paint = 0;    // painting the table
};

TTimes Feed(TTrafficRecorder& Recorder, TTrafficPanel& Panel, int Frames, uint32_t& ID)
{
    static const rezidiz::TFrameData Request = Rtu({3, 3, 0, 0, 0, 100});
    static const rezidiz::TFrameData Reply = Rtu({3, 3, 200}, 200);
    constexpr int Batch = 100;
    TTimes Times;
    auto Now = TClock::now();
    for (int Done = 0; Done < Frames; Done += Batch) {
        const auto Start = TClock::now();
        for (int i = 0; i < Batch; i += 2) {
            rezidiz::TFrameRecord Frame;
            Frame.Time = std::chrono::system_clock::now();
            Frame.TransactionID = ++ID;
            Frame.Attempt = 1;
            Frame.Sent = true;
            Frame.Data = Request;
            Frame.SteadyTime = Now;
            Recorder.Record(Frame, rezidiz::tmRTU, rezidiz::cmClient);
            Frame.Sent = false;
            Frame.Data = Reply;
            Now += std::chrono::milliseconds(2);
            Frame.SteadyTime = Now;
            Recorder.Record(Frame, rezidiz::tmRTU, rezidiz::cmClient);
        }
        const auto Recorded = TClock::now();
        Panel.CatchUp();
        const auto Caught = TClock::now();
        Panel.View()->viewport()->grab();  // paints the table as the screen would
        const auto Painted = TClock::now();
        Times.Record += std::chrono::duration<double>(Recorded - Start).count();
        Times.CatchUp += std::chrono::duration<double>(Caught - Recorded).count();
        Times.Paint += std::chrono::duration<double>(Painted - Caught).count();
    }
    return Times;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    constexpr int Frames = 100000;
    const long Before = ResidentKiB();
    TTrafficRing Ring;
    TTrafficRecorder Recorder(Ring);
    TTrafficPanel Panel(Ring);
    Panel.resize(1500, 400);
    Panel.show();
    uint32_t ID = 0;
    const TTimes First = Feed(Recorder, Panel, Frames, ID);
    const long AtCap = ResidentKiB();
    const TTimes Second = Feed(Recorder, Panel, Frames, ID);
    const long Later = ResidentKiB();

    const auto PerFrame = [](double Seconds) { return Seconds / Frames * 1e6; };
    std::printf("frames: %d (twice), line cap %zu, rows %d\n", Frames, Panel.LineCap(),
                Panel.Model()->rowCount());
    std::printf("recorder + ring:  %.2f us/frame\n", PerFrame(First.Record + Second.Record) / 2);
    std::printf("model catch-up:   %.2f us/frame (batches of 100)\n", PerFrame(First.CatchUp + Second.CatchUp) / 2);
    std::printf("table paint:      %.2f ms/batch\n", (First.Paint + Second.Paint) / (2.0 * Frames / 100) * 1e3);
    const double Total = PerFrame(First.Record + First.CatchUp + First.Paint + Second.Record + Second.CatchUp +
                                  Second.Paint) / 2;
    std::printf("all together:     %.2f us/frame = %.1f%% of the main thread at 1,000 frames/s\n", Total,
                Total / 10.0);
    std::printf("memory: %ld KiB before, %ld KiB at the cap, %ld KiB after %d more frames\n", Before, AtCap, Later,
                Frames);
    return 0;
}
