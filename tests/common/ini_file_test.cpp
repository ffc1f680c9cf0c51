/*
 * Checks an INI-style settings file: section and key lookup without regard to case, with defaults
 * for anything missing or unreadable. Writes reach the disk at once and keep comments, unknown
 * keys and changes made by others, unless batched between BeginUpdate and EndUpdate. Further tests
 * cover integer parsing and how writing handles links, missing folders and failures. Each test
 * works in its own temporary folder.
 */
#include "common/ini_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace zelvo {
namespace {

TEST(IniFile, MissingFileReadsDefaultsAndStaysMissing)
{
    TTempDir Dir;
    // Reading a missing file gives every default and must not create the file; reads work on a
    // const object.
    const TIniFile Ini(Dir.File("none.dat"));
    EXPECT_EQ(Ini.ReadString("Modbus", "ComPort", "/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Adresse", 3), 3);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("none.dat")));
}

TEST(IniFile, NamesMatchWithoutCaseAndMissingSectionsOrKeysGiveDefaults)
{
    TTempDir Dir;
    WriteTextFile(Dir.File("s.dat"), "[Modbus]\nComPort=/dev/ttyUSB0\nAdresse=17\n");
    TIniFile Ini(Dir.File("s.dat"));
    EXPECT_EQ(Ini.ReadString("MODBUS", "comport", ""), "/dev/ttyUSB0");
    EXPECT_EQ(Ini.ReadInteger("modbus", "ADRESSE", 3), 17);
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Protokoll", 0), 0);
    EXPECT_EQ(Ini.ReadInteger("Main", "Adresse", -1), -1);

    // A write under another spelling replaces the key rather than adding one.
    Ini.WriteInteger("MODBUS", "adresse", 5);
    // The replaced line keeps the spelling already in the file, Modbus and Adresse, not the one
    // used in the call.
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")), "[Modbus]\nComPort=/dev/ttyUSB0\nAdresse=5\n");
}

TEST(IniFile, WritesGoToTheFileAtOnceKeepingCommentsAndUnknownKeys)
{
    TTempDir Dir;
    const std::string Name = Dir.File("s.dat");
    WriteTextFile(Name, "; written by hand\n[Main]\nWidth=1200\n\n[Extra]\nColour=blue\n");
    TIniFile Ini(Name);
    Ini.WriteString("Modbus", "ComPort", "/dev/ttyACM0");
    Ini.WriteInteger("Modbus", "Adresse", -7);

    const std::string Text = ReadTextFile(Name);
    EXPECT_EQ(Text.rfind("; written by hand\n", 0), 0u) << Text;
    EXPECT_NE(Text.find("[Main]\nWidth=1200\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("[Extra]\nColour=blue\n"), std::string::npos) << Text;
    // A section that did not exist is added with its keys in the order written, while the text
    // before it stays in place.
    EXPECT_NE(Text.find("[Modbus]\nComPort=/dev/ttyACM0\nAdresse=-7\n"), std::string::npos) << Text;
    // Another reader sees the values at once.
    EXPECT_EQ(TIniFile(Name).ReadInteger("Modbus", "Adresse", 0), -7);

    // A change made by someone else between two writes survives the second.
    WriteTextFile(Name, ReadTextFile(Name) + "[Late]\nKey=1\n");
    // This write must start from the file as it is now, not from the state after the earlier
    // writes, or the Late section would be lost.
    Ini.WriteInteger("Modbus", "Protokoll", 1);
    EXPECT_EQ(Ini.ReadInteger("Late", "Key", 0), 1);
}

TEST(IniFile, AnUpdateWritesTheFileOnceAtItsEndAndReadsSeeItMeanwhile)
{
    TTempDir Dir;
    const std::string Name = Dir.File("s.dat");
    WriteTextFile(Name, "; kept\n[Main]\nWidth=1200\n");
    TIniFile Ini(Name);
    Ini.BeginUpdate();
    Ini.WriteInteger("Main", "Width", 800);
    Ini.WriteString("Modbus", "ComPort", "/dev/ttyUSB1");
    EXPECT_EQ(Ini.ReadInteger("Main", "Width", 0), 800);
    // While an update is open, reads see the new values but the file itself is untouched.
    EXPECT_EQ(ReadTextFile(Name), "; kept\n[Main]\nWidth=1200\n");
    Ini.EndUpdate();
    const std::string Text = ReadTextFile(Name);
    EXPECT_EQ(Text.rfind("; kept\n", 0), 0u) << Text;
    EXPECT_NE(Text.find("[Main]\nWidth=800\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("[Modbus]\nComPort=/dev/ttyUSB1\n"), std::string::npos) << Text;
    // Afterwards each write goes to the file at once again.
    Ini.WriteInteger("Main", "Width", 640);
    EXPECT_EQ(TIniFile(Name).ReadInteger("Main", "Width", 0), 640);

    // An update that is never ended changes nothing.
    {
        // Destroying the object with its update still open drops the pending value 1.
        TIniFile Dropped(Name);
        Dropped.BeginUpdate();
        Dropped.WriteInteger("Main", "Width", 1);
    }
    EXPECT_EQ(TIniFile(Name).ReadInteger("Main", "Width", 0), 640);
}

TEST(IniFile, WrittenFileIsPlainUtf8WithoutSignature)
{
    TTempDir Dir;
    TIniFile Ini(Dir.File("s.dat"));
    Ini.WriteString("Main", "Title", "Durchfluß");
    // Non-ASCII text goes out as its UTF-8 bytes with no byte-order mark in front, and reads back
    // unchanged.
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")), "[Main]\nTitle=Durchfluß\n");
    EXPECT_EQ(Ini.ReadString("Main", "Title", ""), "Durchfluß");
}

TEST(IniFile, IntegerValues)
{
    struct TCase {
        const char* Text;
        bool Valid;
        int32_t Value;
    };
    // Hex with 0x or $ is read as a 32-bit pattern, so 0xFFFFFFFF gives -1, while decimal text
    // must fit int32 itself, so 2147483648 is refused. Any text that is not wholly one number
    // fails, including doubled or misplaced signs and a bare prefix.
    const TCase Cases[] = {
        {"12", true, 12},           {"-5", true, -5},          {"+7", true, 7},
        {"0x1F", true, 31},         {"$10", true, 16},         {"0xFFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},   {"-2147483649", false, 0}, {"0x100000000", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},             {"abc", false, 0},         {"12abc", false, 0},
        {"1.5", false, 0},          {"-", false, 0},           {"0x", false, 0},
        {"$", false, 0},            {"--1", false, 0},         {"0x-1", false, 0},
        {"1 2", false, 0},
    };
    for (const TCase& Case : Cases) {
        int32_t Value = 0;
        EXPECT_EQ(ParseIniInteger(Case.Text, Value), Case.Valid) << Case.Text;
        // After a failure Value is not compared, so nothing is required of it then.
        if (Case.Valid) {
            EXPECT_EQ(Value, Case.Value) << Case.Text;
        }
    }

    // Through the file, where the spaces around a value do not count.
    TTempDir Dir;
    // Blanks around key and value are trimmed, so "Adresse =  42 " reads as 42. A value that is no
    // integer, like RTU, or an empty one gives the default.
    WriteTextFile(Dir.File("s.dat"), "[Modbus]\nAdresse =  42 \nProtokoll=RTU\nEmpty=\n");
    const TIniFile Ini(Dir.File("s.dat"));
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Adresse", 3), 42);
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Protokoll", 9), 9);
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Empty", 9), 9);
}

TEST(IniFile, DamagedOrUnreadableFilesReadAsDefaults)
{
    TTempDir Dir;
    // The length 24 is passed because the text holds NUL bytes, which would end a C string early.
    // The text mixes stray bytes, a broken section name, a key without a value and an empty key.
    WriteTextFile(Dir.File("junk.dat"), std::string("\x01\xff\xfe[Modbus\nAdresse\n=\n\0\0[", 24));
    EXPECT_EQ(TIniFile(Dir.File("junk.dat")).ReadInteger("Modbus", "Adresse", 3), 3);

    // A folder where the file should be.
    std::filesystem::create_directory(Dir.File("folder.dat"));
    // A folder under the settings name reads as defaults instead of raising an error.
    EXPECT_EQ(TIniFile(Dir.File("folder.dat")).ReadString("Modbus", "ComPort", "x"), "x");
}

TEST(IniFile, AValueStaysOneLineAndLeavesNoTemporaryFile)
{
    TTempDir Dir;
    const std::string Name = Dir.File("s.dat");
    TIniFile Ini(Name);
    // CR and LF are removed from the value, so the text after them stays part of ComPort and
    // cannot become a key of its own. Hence Adresse keeps its default.
    Ini.WriteString("Modbus", "ComPort", "/dev/ttyUSB0\r\nAdresse=99");
    EXPECT_EQ(ReadTextFile(Name), "[Modbus]\nComPort=/dev/ttyUSB0Adresse=99\n");
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Adresse", 3), 3);
    // No file named after the settings file plus .tmp is left behind after the write.
    EXPECT_FALSE(std::filesystem::exists(Name + ".tmp"));
}

TEST(IniFile, WritingThroughASymbolicLinkKeepsTheLink)
{
    TTempDir Dir;
    WriteTextFile(Dir.File("real.dat"), "[Main]\nWidth=1\n");
    std::filesystem::create_symlink(Dir.File("real.dat"), Dir.File("link.dat"));
    // The write must reach the target file and leave the link in place instead of replacing it
    // with a regular file.
    TIniFile(Dir.File("link.dat")).WriteInteger("Main", "Width", 2);
    EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("link.dat")));
    EXPECT_EQ(ReadTextFile(Dir.File("real.dat")), "[Main]\nWidth=2\n");
}

TEST(IniFile, WritingIntoAMissingFolderCreatesIt)
{
    TTempDir Dir;
    // Two folder levels are missing, and the first write creates both.
    const std::string Name = (Dir.Path() / "ZelvoDatenlogger" / "deeper" / "ZelvoModbusViewer.dat").string();
    TIniFile Ini(Name);
    Ini.WriteInteger("Main", "Width", 1600);
    EXPECT_EQ(ReadTextFile(Name), "[Main]\nWidth=1600\n");
}

TEST(IniFile, FailedWriteNamesTheFile)
{
    TTempDir Dir;
    // A plain file where the folder should be: no one, root included, can
    // create the settings file below it.
    WriteTextFile(Dir.File("blocker"), "");
    const std::string Below = (Dir.Path() / "blocker" / "settings.dat").string();
    // The settings file's own name taken by a folder.
    std::filesystem::create_directory(Dir.File("folder.dat"));

    // Both names must fail with a std::system_error whose message holds the path and whose error
    // code is not zero.
    for (const std::string& Name : {Below, Dir.File("folder.dat")}) {
        TIniFile Ini(Name);
        try {
            Ini.WriteInteger("Main", "Width", 1);
            ADD_FAILURE() << "no error for " << Name;
        } catch (const std::system_error& E) {
            EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
            EXPECT_NE(E.code().value(), 0);
        }
    }
    // The failed write leaves the folder in the way as it was.
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("folder.dat")));
}

}  // namespace
}  // namespace zelvo
