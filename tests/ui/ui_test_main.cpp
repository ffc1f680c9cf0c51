// The UI tests run on a real QApplication (the offscreen platform unless
// another is asked for), with the link's deliveries bound to its event loop.
// The user's data folder is a fresh one for each test: a window stores by
// default, no test may write into the real user's store, and none may find
// the readings of another in its trend.

#include "support/temp_dir.h"
#include "ui/qt_delivery.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The real user's default store folder, as it would be without the run's
// own data folder; empty when no home is known.
std::filesystem::path RealStoreFolder()
{
    const char* Data = std::getenv("XDG_DATA_HOME");
    const char* Home = std::getenv("HOME");
    if (Data && Data[0] == '/')
        return std::filesystem::path(Data) / "ZelvoDatenlogger";
    if (Home && Home[0] != '\0')
        return std::filesystem::path(Home) / ".local/share/ZelvoDatenlogger";
    return {};
}

class TFreshDataFolder : public ::testing::EmptyTestEventListener {
public:
    // Between tests the data folder is Between.
    explicit TFreshDataFolder(std::string Between) : FBetween(std::move(Between)) {}

private:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        FFolder = std::make_unique<zelvo::TTempDir>();
        setenv("XDG_DATA_HOME", FFolder->Path().c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        setenv("XDG_DATA_HOME", FBetween.c_str(), 1);
        FFolder.reset();
    }

    std::string FBetween;
    std::unique_ptr<zelvo::TTempDir> FFolder;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path Real = RealStoreFolder();
    std::error_code Unknown;
    const bool RealExisted = Real.empty() || std::filesystem::exists(Real, Unknown);
    // Between tests too (a test's static set-up) nothing finds the user's.
    const zelvo::TTempDir Data;
    setenv("XDG_DATA_HOME", Data.Path().c_str(), 1);
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshDataFolder(Data.Path().string()));
    int Result = 0;
    {
        const zelvo::TQtDelivery Delivery;
        Result = RUN_ALL_TESTS();
    }
    if (!RealExisted && std::filesystem::exists(Real, Unknown)) {
        std::fprintf(stderr, "A test wrote into the user's data folder: %s\n", Real.c_str());
        return 1;
    }
    return Result;
}
