// The frame decoder of both framings on whatever the line brings. The first
// byte picks the framing and the connection mode (which sets the shortest
// frame); the rest is the read as the port handed it over. A frame that
// decodes must come back unchanged through the encoder and decoder.

#include "fuzz_input.h"

#include "modbus/buffer.h"
#include "modbus/connection.h"
#include "modbus/errors.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace rezidiz;

TModbusConnection& Decoder(uint8_t Choice)
{
    static TModbusConnection Connections[2][3];
    static const bool Ready = [] {
        for (int framing = 0; framing < 2; ++framing)
            for (int mode = 0; mode < 3; ++mode) {
                Connections[framing][mode].SetTransmissionMode(framing ? tmASCII : tmRTU);
                Connections[framing][mode].SetConnectionMode(static_cast<TConnectionMode>(mode));
            }
        return true;
    }();
    (void)Ready;
    return Connections[Choice & 1][(Choice >> 1) % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzzing::TFuzzInput Input(Data, Size);
    TModbusConnection& Connection = Decoder(Input.Byte());
    TFrameData Wire = Input.Rest();
    // The engine never hands over more than its interim buffer holds.
    if (Wire.size() > size_t(Connection.InterimBufferSize()))
        Wire.resize(size_t(Connection.InterimBufferSize()));
    TModbusBuffer Frame(Connection.MaxFrameSize());
    bool Decoded = false;
    try {
        Decoded = Connection.DecodeFrame(Wire.data(), Frame, static_cast<int32_t>(Wire.size()));
    } catch (const ERezIdizError&) {
        return 0;  // longer than any frame: refused as such
    }
    if (!Decoded)
        return 0;
    std::vector<uint8_t> Again(size_t(Connection.InterimBufferSize()));
    const int32_t WireSize = Connection.EncodeFrame(Frame, Again.data(), static_cast<int32_t>(Again.size()));
    TModbusBuffer Copy(Connection.MaxFrameSize());
    if (!Connection.DecodeFrame(Again.data(), Copy, WireSize) || Copy.Size() != Frame.Size() ||
        std::memcmp(Copy.StartPtr(), Frame.StartPtr(), size_t(Frame.Size())) != 0)
        std::abort();
    return 0;
}
