// Storage that fails under the writer: a full disk (a small tmpfs), a
// read-only file (a read-only bind mount), a file removed while in use.
// Adding never waits, storing stops with one clear status text, and where
// the storage comes back storing resumes with a second one; the file passes
// sqlite3's integrity check throughout. Mounting needs root: without it
// these tests are skipped, saying why.

#include "store/store.h"
#include "store/store_writer.h"
#include "store_test_data.h"
#include "support/mounted_folder.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::RunSqlite;
using testsupport::TMountedFolder;
using TClock = std::chrono::steady_clock;

// Keeps adding a reading every few ms, as a poller would, until Done holds
// or 30 s passed; each Add must come back at once.
template <typename TDone>
bool PollUntil(TStoreWriter& Writer, int& Counter, std::vector<std::string>& Texts, TDone Done)
{
    const auto Deadline = TClock::now() + 30s;
    while (TClock::now() < Deadline) {
        const auto Before = TClock::now();
        Writer.Add(TestReading(3, TestEpochMs + Counter * 1000, Counter, Counter));
        ++Counter;
        EXPECT_LT(TClock::now() - Before, 500ms) << "adding waited";
        for (std::string& Text : Writer.TakeStatusTexts())
            Texts.push_back(std::move(Text));
        if (Done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::string IntegrityOf(const std::string& Path)
{
    const auto Result = RunSqlite(Path, "PRAGMA integrity_check;");
    return Result.ExitCode == 0 ? Result.Out : Result.Err;
}

TEST(StoreFaults, AFullDiskStopsStoringOnceAndItResumesWhenSpaceReturns)
{
    std::string Why;
    auto Disk = TMountedFolder::Tmpfs(768, Why);
    if (!Disk)
        GTEST_SKIP() << Why;
    const std::string Path = Disk->File("site.db");
    TStoreWriterOptions Options;
    Options.RetryAfter = 100ms;
    TStoreWriter Writer(Path, Options);
    // Fill the rest of the disk.
    const std::string Filler = Disk->File("filler");
    {
        std::ofstream Out(Filler, std::ios::binary);
        const std::string Block(4096, 'x');
        while (Out.write(Block.data(), Block.size()) && Out.flush()) {
        }
    }
    int Counter = 1;
    std::vector<std::string> Texts;
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return !Writer.Figures().Storing; }));
    const uint64_t StoredWhenFull = Writer.Figures().StoredReadings;
    // Said once, however many reads come meanwhile.
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return Counter % 50 == 0; }));
    EXPECT_THAT(Texts, ElementsAre("Storing stopped: database or disk is full (" + Path + "); polling goes on"));

    std::filesystem::remove(Filler);
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return Writer.Figures().Storing; }));
    ASSERT_TRUE(Writer.Flush(30s));
    EXPECT_THAT(Texts, ElementsAre(HasSubstr("Storing stopped"), "Storing again in " + Path));
    // Every read added while it was full waited in the queue and is there.
    EXPECT_EQ(Writer.Figures().StoredReadings, uint64_t(Counter - 1));
    EXPECT_GT(Writer.Figures().StoredReadings, StoredWhenFull);
    EXPECT_EQ(IntegrityOf(Path), "ok\n");
}

TEST(StoreFaults, AReadOnlyFileStopsStoringUntilItIsWritableAgain)
{
    TTempDir Source;
    const std::string SourcePath = Source.File("site.db");
    {
        TStoreWriter Writer(SourcePath);
        Writer.Add(TestReading(3, TestEpochMs, 1));
    }
    std::string Why;
    auto View = TMountedFolder::Bind(Source.Path().string(), Why);
    if (!View)
        GTEST_SKIP() << Why;
    ASSERT_TRUE(View->SetReadOnly(true)) << std::strerror(errno);
    const std::string Path = View->File("site.db");
    TStoreWriterOptions Options;
    Options.RetryAfter = 100ms;
    TStoreWriter Writer(Path, Options);  // not refused: polling goes on
    int Counter = 2;
    std::vector<std::string> Texts;
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return Counter == 20; }));
    EXPECT_THAT(Texts, ElementsAre("Storing stopped: Cannot use the store " + Path +
                                   ": the file is read-only; polling goes on"));
    EXPECT_FALSE(Writer.Figures().Storing);

    ASSERT_TRUE(View->SetReadOnly(false)) << std::strerror(errno);
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return Writer.Figures().Storing; }));
    ASSERT_TRUE(Writer.Flush(30s));
    EXPECT_THAT(Texts, ElementsAre(HasSubstr("read-only"), "Storing again in " + Path));
    EXPECT_EQ(RunSqlite(Path, "SELECT count(*) FROM reading; PRAGMA integrity_check;").Out,
              std::to_string(Counter - 1) + "\nok\n");
}

TEST(StoreFaults, AFileRemovedInUseStopsStoringForGood)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    TStoreWriter Writer(Path);
    Writer.Add(TestReading(3, TestEpochMs, 1));
    ASSERT_TRUE(Writer.Flush(30s));
    std::filesystem::remove(Path);
    int Counter = 2;
    std::vector<std::string> Texts;
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return !Texts.empty(); }));
    EXPECT_THAT(Texts, ElementsAre("Storing stopped: the file was removed or replaced (" + Path +
                                   "); polling goes on"));
    // Nothing is made again behind the user's back.
    ASSERT_TRUE(PollUntil(Writer, Counter, Texts, [&] { return Counter == 40; }));
    EXPECT_FALSE(std::filesystem::exists(Path));
    EXPECT_EQ(Texts.size(), 1u);
    // What comes after is not kept in memory for nothing.
    EXPECT_GT(Writer.Figures().Dropped, 0u);
}

}  // namespace
}  // namespace zelvo
