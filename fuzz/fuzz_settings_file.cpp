// The settings-file reader on any file: reading never fails and never
// raises; an integer written into such a file reads back as written (tried
// for one input in 64).

#include "fuzz_input.h"

#include "common/ini_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// In memory: a file on disk would make the target a test of the disk.
const std::string& FileName()
{
    static const std::string Name = "/dev/shm/zelvo-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
    return Name;
}

// Removes the file when the input is done, however it ends.
struct TRemoveFile {
    ~TRemoveFile() { std::remove(FileName().c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzzing::TFuzzInput Input(Data, Size);
    const int32_t Number = static_cast<int32_t>(uint32_t(Input.Word()) << 16 | Input.Word());
    const rezidiz::TFrameData Text = Input.Rest();
    const TRemoveFile Remove;
    std::FILE* File = std::fopen(FileName().c_str(), "wb");
    if (!File)
        std::abort();
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);

    const zelvo::TIniFile Reader(FileName());
    // Keys of the viewer's own settings; each read loads the whole file.
    Reader.ReadString("Modbus", "ComPort", "default");
    Reader.ReadInteger("Modbus", "Adresse", -1);
    Reader.ReadInteger("Main", "Left", -1);
    int32_t Parsed = 0;
    zelvo::ParseIniInteger(std::string(Text.begin(), Text.end()), Parsed);

    // Writing replaces the file through a rename and is slow: only some
    // inputs try it.
    if ((Number & 0x3F) != 0)
        return 0;
    zelvo::TIniFile Writer(FileName());
    try {
        Writer.WriteInteger("Fuzz", "Number", Number);
    } catch (const std::system_error&) {
        return 0;  // a file that is no UTF-8 is not rewritten
    }
    if (Writer.ReadInteger("Fuzz", "Number", Number ^ 1) != Number)
        std::abort();
    return 0;
}
