// The log writer: whole lines that survive a killed writer, continuing a log
// only under the same header, and a write error reported once.

#include "common/csv_log_writer.h"
#include "support/csv_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zelvo {
namespace {

const std::string Header = "Host time,Value\r\n";

std::string Line(int Number)
{
    return "2026-12-15T08:00:" + std::to_string(Number) + ".000+00:00," + std::to_string(Number) + ".5\r\n";
}

// Counts the errors a writer reports.
struct TErrorCount {
    explicit TErrorCount(TCsvLogWriter& Writer)
    {
        Writer.OnError = [this](const std::string& Message) {
            ++Count;
            Text = Message;
        };
    }
    int Count = 0;
    std::string Text;
};

TEST(CsvLogWriter, StartsANewLogWithItsHeaderAndContinuesOneWithTheSameHeader)
{
    TTempDir Dir;
    const std::string Path = Dir.File("log.csv");
    {
        TCsvLogWriter Writer(Path, Header);
        EXPECT_FALSE(Writer.Continued());
        EXPECT_EQ(ReadTextFile(Path), Header);  // there at once, before any line
        EXPECT_TRUE(Writer.Write(Line(1)));
        EXPECT_TRUE(Writer.Write(Line(2)));
    }
    {
        TCsvLogWriter Writer(Path, Header);
        EXPECT_TRUE(Writer.Continued());
        EXPECT_TRUE(Writer.Write(Line(3)));
    }
    EXPECT_EQ(ReadTextFile(Path), Header + Line(1) + Line(2) + Line(3));
    // An empty file is a new log.
    WriteTextFile(Path, "");
    TCsvLogWriter Writer(Path, Header);
    EXPECT_FALSE(Writer.Continued());
    EXPECT_EQ(ReadTextFile(Path), Header);
}

TEST(CsvLogWriter, NeverTouchesAFileWithAnotherHeader)
{
    TTempDir Dir;
    const std::string Path = Dir.File("other.csv");
    for (const std::string& Content : {std::string("Time,Other\r\n1,2\r\n"), std::string("just some notes\n"),
                                      std::string("Host time,Value"),  // the header, unfinished
                                      std::string("Host time,Value,Extra\r\n")}) {
        WriteTextFile(Path, Content);
        try {
            TCsvLogWriter Writer(Path, Header);
            ADD_FAILURE() << "continued " << Content;
        } catch (const ECsvLogError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Path), std::string::npos);
            EXPECT_NE(std::string(Error.what()).find("Choose another file"), std::string::npos);
        }
        EXPECT_EQ(ReadTextFile(Path), Content);
    }
}

// A log begun under an earlier header (the same columns, named as an older
// version did) is continued under that header, which stays.
TEST(CsvLogWriter, ContinuesALogUnderAnEarlierHeaderAndKeepsIt)
{
    TTempDir Dir;
    const std::string Path = Dir.File("old.csv");
    const std::string Earlier = "Host time,Value\r\n";
    const std::string Renamed = "Host time,Value [ppm]\r\n";
    WriteTextFile(Path, Earlier + Line(1));
    {
        TCsvLogWriter Writer(Path, Renamed, {"Time,Other\r\n", Earlier});
        EXPECT_TRUE(Writer.Continued());
        EXPECT_TRUE(Writer.Write(Line(2)));
    }
    EXPECT_EQ(ReadTextFile(Path), Earlier + Line(1) + Line(2));
    // Without it, the old log is another one.
    EXPECT_THROW(TCsvLogWriter(Path, Renamed), ECsvLogError);
}

TEST(CsvLogWriter, CutsAnUnfinishedLastLineBeforeContinuing)
{
    TTempDir Dir;
    const std::string Path = Dir.File("cut.csv");
    // The disk filled up in the middle of the third line, inside a quote.
    WriteTextFile(Path, Header + Line(1) + Line(2) + "2026-12-15T08:00:03.000+00:00,\"unfin");
    TCsvLogWriter Writer(Path, Header);
    ASSERT_TRUE(Writer.Write(Line(4)));
    EXPECT_EQ(ReadTextFile(Path), Header + Line(1) + Line(2) + Line(4));
    EXPECT_EQ(ReadCsv(ReadTextFile(Path)).size(), 4u);
}

TEST(CsvLogWriter, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    TTempDir Dir;
    const std::string Fifo = Dir.File("fifo");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    // A FIFO with a reader opens at once, without one it would wait: both refused.
    const int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    struct TCase {
        std::string Path, Words;
    };
    for (const TCase& Case : {TCase{Fifo, "not a regular file"}, TCase{Dir.Path().string(), "Could not open"},
                              TCase{Dir.File("missing/log.csv"), "Could not open"}}) {
        try {
            TCsvLogWriter Writer(Case.Path, Header);
            ADD_FAILURE() << "opened " << Case.Path;
        } catch (const ECsvLogError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Words), std::string::npos) << Error.what();
        }
    }
    close(Reader);
    try {
        TCsvLogWriter Writer(Fifo, Header);
        ADD_FAILURE() << "opened a FIFO without reader";
    } catch (const ECsvLogError&) {
    }
}

TEST(CsvLogWriter, InASharedStickyFolderALinkOfAnotherUserIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link another owner";
    TTempDir Dir;
    const std::string Shared = Dir.File("shared");
    ASSERT_EQ(mkdir(Shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(Shared.c_str(), 01777), 0);  // as /tmp
    const std::string Target = Dir.File("roots-empty-file");
    { std::ofstream(Target).flush(); }
    const uid_t Stranger = 65534;

    // Placed by a stranger: refused, the target stays empty.
    const std::string Planted = Shared + "/log.csv";
    ASSERT_EQ(symlink(Target.c_str(), Planted.c_str()), 0);
    ASSERT_EQ(lchown(Planted.c_str(), Stranger, Stranger), 0);
    try {
        TCsvLogWriter Writer(Planted, Header);
        ADD_FAILURE() << "followed the stranger's link";
    } catch (const ECsvLogError& Error) {
        EXPECT_NE(std::string(Error.what()).find("placed by another user"), std::string::npos) << Error.what();
    }
    EXPECT_EQ(std::filesystem::file_size(Target), 0u);

    // The user's own link there, and any link in a folder of the user's own, are followed.
    const std::string Own = Shared + "/own.csv";
    ASSERT_EQ(symlink(Target.c_str(), Own.c_str()), 0);
    { TCsvLogWriter Writer(Own, Header); }
    EXPECT_EQ(std::filesystem::file_size(Target), Header.size());
    const std::string Private = Dir.File("private.csv");
    ASSERT_EQ(symlink(Target.c_str(), Private.c_str()), 0);
    ASSERT_EQ(lchown(Private.c_str(), Stranger, Stranger), 0);
    { TCsvLogWriter Writer(Private, Header); }
    // And a plain new file in the shared folder is made as before.
    { TCsvLogWriter Writer(Shared + "/new.csv", Header); }
    EXPECT_TRUE(std::filesystem::is_regular_file(Shared + "/new.csv"));
}

TEST(CsvLogWriter, AFullDeviceStopsTheWriterWithOneReport)
{
    const int Full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(Full, 0);
    TCsvLogWriter Writer(Full, "standard output", Header);
    TErrorCount Errors(Writer);
    EXPECT_FALSE(Writer.Write(Line(1)));
    EXPECT_FALSE(Writer.Write(Line(2)));
    EXPECT_FALSE(Writer.Active());
    EXPECT_EQ(Errors.Count, 1);
    EXPECT_EQ(Errors.Text, "Logging stopped: could not write to standard output: No space left on device");
    close(Full);
}

TEST(CsvLogWriter, AStreamGetsTheHeaderWithTheFirstLineAndAFailureOnce)
{
    std::ostringstream Out;
    TCsvLogWriter Writer(Out, "standard output", Header);
    EXPECT_EQ(Out.str(), "");
    EXPECT_TRUE(Writer.Write(Line(1)));
    EXPECT_EQ(Out.str(), Header + Line(1));

    std::ostream Broken(nullptr);  // every write fails
    TCsvLogWriter Failing(Broken, "standard output", Header);
    TErrorCount Errors(Failing);
    EXPECT_FALSE(Failing.Write(Line(1)));
    EXPECT_FALSE(Failing.Write(Line(2)));
    EXPECT_EQ(Errors.Count, 1);
    EXPECT_EQ(Errors.Text.rfind("Logging stopped: could not write to standard output: ", 0), 0u);
}

TEST(CsvLogWriter, ARemovedOrReplacedFileStopsTheWriterWithOneReport)
{
    TTempDir Dir;
    const std::string Path = Dir.File("log.csv");
    for (const bool Replace : {false, true}) {
        TCsvLogWriter Writer(Path, Header);
        TErrorCount Errors(Writer);
        ASSERT_TRUE(Writer.Write(Line(1)));
        if (Replace)
            WriteTextFile(Dir.File("new.csv"), "x"), std::rename(Dir.File("new.csv").c_str(), Path.c_str());
        else
            std::remove(Path.c_str());
        EXPECT_FALSE(Writer.Write(Line(2)));
        EXPECT_FALSE(Writer.Write(Line(3)));
        EXPECT_EQ(Errors.Count, 1);
        EXPECT_NE(Errors.Text.find("was removed or replaced"), std::string::npos);
        std::remove(Path.c_str());
    }
}

// A small file system of its own, filled up by the log. Needs the right to
// mount (root, as CI runs).
class TSmallFileSystem {
public:
    TSmallFileSystem() { Mounted = mount("tmpfs", Dir.Path().c_str(), "tmpfs", 0, "size=8k") == 0; }
    ~TSmallFileSystem()
    {
        if (Mounted)
            umount2(Dir.Path().c_str(), MNT_DETACH);
    }
    TTempDir Dir;
    bool Mounted = false;
};

TEST(CsvLogWriter, AFullDiskStopsTheWriterAndTheLogContinuesAfterItsLastWholeLine)
{
    TSmallFileSystem Disk;
    if (!Disk.Mounted)
        GTEST_SKIP() << "cannot mount a small file system here";
    const std::string Path = Disk.Dir.File("log.csv");
    int Written = 0;
    {
        TCsvLogWriter Writer(Path, Header);
        TErrorCount Errors(Writer);
        while (Writer.Write(Line(Written + 1)) && Written < 10'000)
            ++Written;
        EXPECT_EQ(Errors.Count, 1);
        EXPECT_NE(Errors.Text.find("No space left on device"), std::string::npos);
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(Writer.Write(Line(0)));
        EXPECT_EQ(Errors.Count, 1);
    }
    // Every line reported written is there; what follows them is at most the
    // beginning of the line that failed.
    std::string Expected = Header;
    for (int i = 1; i <= Written; ++i)
        Expected += Line(i);
    const std::string Content = ReadTextFile(Path);
    ASSERT_TRUE(Content.starts_with(Expected));
    EXPECT_TRUE(Line(Written + 1).starts_with(Content.substr(Expected.size())));
    // Room again: the log goes on after its last whole line.
    ASSERT_EQ(truncate(Path.c_str(), off_t(Expected.size() - Line(Written).size())), 0);
    TCsvLogWriter Writer(Path, Header);
    ASSERT_TRUE(Writer.Write(Line(99)));
    EXPECT_EQ(ReadCsv(ReadTextFile(Path)).back()[1], "99.5");
}

TEST(CsvLogWriter, AKilledWriterLeavesEveryFinishedLineIntact)
{
    TTempDir Dir;
    const std::string Path = Dir.File("killed.csv");
    // Long lines with quoted fields, so that a torn write would show.
    auto LongLine = [](int Number) {
        return std::to_string(Number) + ",\"" + std::string(400, 'x') + ",\"\"" + std::to_string(Number) + "\"\r\n";
    };
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        TCsvLogWriter Writer(Path, Header);
        for (int i = 0;; ++i)
            if (!Writer.Write(LongLine(i)))
                _exit(1);
    }
    // Let it write for a while, then kill it in the middle of its work.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // By its size: reading a file that grows faster than it is read never ends.
    auto Size = [&] {
        struct stat Info {};
        return ::stat(Path.c_str(), &Info) == 0 ? Info.st_size : 0;
    };
    while (Size() < 200'000 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(Child, SIGKILL);
    int Status = 0;
    waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFSIGNALED(Status));

    std::string Content = ReadTextFile(Path);
    ASSERT_GT(Content.size(), 200'000u);
    // The line being written when the kill came may be cut short (a write
    // that crosses a page can end early on a fatal signal); it is the only
    // one, and the log continues after it by cutting it off.
    const size_t LastEnd = Content.rfind("\r\n");
    ASSERT_NE(LastEnd, std::string::npos);
    EXPECT_LT(Content.size() - (LastEnd + 2), LongLine(0).size()) << "more than the line in flight is cut";
    Content.resize(LastEnd + 2);
    const TCsvRows Rows = ReadCsv(Content);
    ASSERT_GT(Rows.size(), 100u);
    for (size_t i = 1; i < Rows.size(); ++i) {
        const std::string Number = std::to_string(i - 1);
        ASSERT_EQ(Rows[i], (std::vector<std::string>{Number, std::string(400, 'x') + ",\"" + Number}))
            << "line " << i;
    }
}

}  // namespace
}  // namespace zelvo
