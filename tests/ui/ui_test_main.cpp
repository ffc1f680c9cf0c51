// The UI tests run on a real QApplication (the offscreen platform unless
// another is asked for), with the link's deliveries bound to its event loop.
// The user's data folder is a fresh one of the run's: a window stores by
// default, and no test may write into the real user's store.

#include "support/temp_dir.h"
#include "ui/qt_delivery.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path Real = RealStoreFolder();
    std::error_code Unknown;
    const bool RealExisted = Real.empty() || std::filesystem::exists(Real, Unknown);
    const zelvo::TTempDir Data;
    setenv("XDG_DATA_HOME", Data.Path().c_str(), 1);
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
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
