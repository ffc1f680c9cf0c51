// Throughput of the frame codec on the largest frames of each mode: the error
// checks, and encoding and decoding a 256-byte RTU and a 255-byte ASCII frame.

#include "modbus/client.h"
#include "modbus/connection.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace rezidiz;

// A full frame of the connection's mode: address, 253 PDU bytes, error check.
void BuildLargestFrame(const TModbusConnection& Connection, TModbusBuffer& Frame)
{
    // Writes the header, then filler bytes up to capacity less the error check, then the check, so
    // the frame fills the connection's MaxFrameSize. The filler i × 37 + 11, cut to 8 bits, keeps
    // consecutive bytes differing.
    TModbusClient client;
    Frame.SetSize(0);
    Connection.EmitHeader(&client, Frame);
    for (int32_t i = 0; Frame.Position() < Frame.Capacity() - Connection.ErrorCheckSize(); ++i)
        Frame.PutByte(static_cast<uint8_t>(i * 37 + 11));
    Connection.EmitErrorCheck(Frame);
}

// Builds and encodes the frame once, so each benchmark times only the call under test. WireSize is
// the encoded length that the byte counts use.
struct Setup {
    explicit Setup(TTransmissionMode Mode)
    {
        Connection.SetTransmissionMode(Mode);
        Frame = std::make_unique<TModbusBuffer>(Connection.MaxFrameSize());
        Decoded = std::make_unique<TModbusBuffer>(Connection.MaxFrameSize());
        BuildLargestFrame(Connection, *Frame);
        Wire.resize(static_cast<size_t>(Connection.InterimBufferSize()));
        WireSize = Connection.EncodeFrame(*Frame, Wire.data(), static_cast<int32_t>(Wire.size()));
    }

    TModbusConnection Connection;
    std::unique_ptr<TModbusBuffer> Frame;
    std::unique_ptr<TModbusBuffer> Decoded;
    std::vector<uint8_t> Wire;
    int32_t WireSize = 0;
};

void BM_CRC16(benchmark::State& state)
{
    Setup s(tmRTU);
    s.Frame->SetPosition(s.Frame->Size() - 2);  // the 254 bytes the check covers
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Frame->CRC16());
    state.SetBytesProcessed(int64_t(state.iterations()) * s.Frame->Position());
}
BENCHMARK(BM_CRC16);

void BM_LRC8(benchmark::State& state)
{
    Setup s(tmASCII);
    // The position stops before the one-byte LRC, so the check covers every byte ahead of it.
    s.Frame->SetPosition(s.Frame->Size() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Frame->LRC8());
    state.SetBytesProcessed(int64_t(state.iterations()) * s.Frame->Position());
}
BENCHMARK(BM_LRC8);

void BM_EncodeFrame(benchmark::State& state, TTransmissionMode Mode)
{
    Setup s(Mode);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            s.Connection.EncodeFrame(*s.Frame, s.Wire.data(), static_cast<int32_t>(s.Wire.size())));
        // Makes the stores into Wire count as observed, so the encoding work cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    // Counted in encoded bytes, so the ASCII figure counts characters on the wire rather than
    // frame bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * s.WireSize);
}
BENCHMARK_CAPTURE(BM_EncodeFrame, RTU_256, tmRTU);
BENCHMARK_CAPTURE(BM_EncodeFrame, ASCII_255, tmASCII);

void BM_DecodeFrame(benchmark::State& state, TTransmissionMode Mode)
{
    Setup s(Mode);
    // Checked once before timing: a frame that failed to decode would time an early rejection
    // rather than a full decode.
    if (!s.Connection.DecodeFrame(s.Wire.data(), *s.Decoded, s.WireSize))
        throw std::logic_error("benchmark frame does not decode");
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Connection.DecodeFrame(s.Wire.data(), *s.Decoded, s.WireSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.WireSize);
}
BENCHMARK_CAPTURE(BM_DecodeFrame, RTU_256, tmRTU);
BENCHMARK_CAPTURE(BM_DecodeFrame, ASCII_255, tmASCII);

}  // namespace

BENCHMARK_MAIN();
