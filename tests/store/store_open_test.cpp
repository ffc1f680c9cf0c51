// Opening a store file: a new one is made in WAL mode with this program's
// schema version, as the sqlite3 program sees it; files that are not ours,
// or of a newer schema, are refused with their path and the reason and left
// byte for byte as they were.

#include "store/store.h"
#include "store/store_schema.h"
#include "store/store_writer.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace zelvo {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testsupport::RunSqlite;

TEST(StoreOpen, MakesANewFileInWalModeThatSqlite3Reads)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    TStore Store(Path, TStore::TCreate::Yes);
    const auto Result = RunSqlite(Path,
                                  "PRAGMA journal_mode; PRAGMA user_version; PRAGMA application_id; "
                                  "PRAGMA integrity_check; SELECT text FROM sensor_status WHERE code = 15; "
                                  "SELECT count(*) FROM reading;");
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "wal\n" + std::to_string(StoreSchemaVersion) + "\n" +
                              std::to_string(StoreApplicationId) + "\nok\nOK\n0\n");
    // A second opening of the same file finds it as it is.
    EXPECT_NO_THROW({ TStore Again(Path); });
}

TEST(StoreOpen, AQueryNeedsAnExistingFile)
{
    TTempDir Dir;
    const std::string Path = Dir.File("missing.db");
    try {
        TStore Store(Path);
        FAIL() << "opened";
    } catch (const EStoreError& Error) {
        EXPECT_THAT(Error.what(), HasSubstr("Cannot use the store " + Path + ": "));
    }
    EXPECT_FALSE(std::filesystem::exists(Path));
}

struct TRefusedCase {
    const char* Name;
    std::function<void(const std::string& Path)> Make;
    const char* Reason;
};

void Sql(const std::string& Path, const std::string& Statements)
{
    const auto Result = RunSqlite(Path, Statements);
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
}

const TRefusedCase RefusedCases[] = {
    {"NewerSchema",
     [](const std::string& Path) {
         { TStore Store(Path, TStore::TCreate::Yes); }
         Sql(Path, "PRAGMA user_version = " + std::to_string(StoreSchemaVersion + 1));
     },
     "is newer than this program knows"},
    {"AnotherProgramsTables", [](const std::string& Path) { Sql(Path, "CREATE TABLE orders(id, total)"); },
     "another program's database"},
    {"AnotherProgramsId", [](const std::string& Path) { Sql(Path, "PRAGMA application_id = 42"); },
     "application id 42"},
    {"TextFile", [](const std::string& Path) { WriteTextFile(Path, "Host time,Device time\r\n1,2\r\n"); },
     "file is not a database"},
    {"Folder", [](const std::string& Path) { std::filesystem::create_directory(Path); }, "unable to open"},
};

class StoreRefusal : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(StoreRefusal, NamesPathAndReasonAndLeavesTheFileAsItWas)
{
    TTempDir Dir;
    const std::string Path = Dir.File("store.db");
    GetParam().Make(Path);
    const bool IsFile = std::filesystem::is_regular_file(Path);
    const std::string Before = IsFile ? ReadTextFile(Path) : std::string();
    // Both ways in: the writer of a polling tool and a query.
    const std::function<void()> Opens[] = {[&] { TStoreWriter Writer(Path); }, [&] { TStore Store(Path); }};
    for (const auto& Open : Opens) {
        try {
            Open();
            ADD_FAILURE() << "opened";
        } catch (const EStoreError& Error) {
            EXPECT_THAT(Error.what(), AllOf(HasSubstr(Path), HasSubstr(GetParam().Reason)));
        }
        if (IsFile) {
            EXPECT_EQ(ReadTextFile(Path), Before);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(Files, StoreRefusal, ::testing::ValuesIn(RefusedCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace zelvo
