// Closing the window is prompt, also while a read waits for a device that
// does not answer.

#include "support/pty_pair.h"
#include "ui/main_window.h"
#include "ui_fixtures.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace zelvo::uitest {
namespace {

namespace fs = std::filesystem;

TEST(WindowClose, WithinAFifthOfASecondWhileAReadIsPending)
{
    const fs::path Settings = fs::temp_directory_path() / ("zelvo-close-" + std::to_string(getpid()) + ".dat");
    testsupport::TPtyPair Silent;
    TRecordedExceptions Errors;
    TMainWindowOptions Options;
    Options.SettingsFile = Settings.string();
    Options.ComPortProbe = [&] { return std::vector<std::string>{Silent.SlavePath()}; };
    {
        TfrmMain Window(Options);
        Window.show();
        auto& Connection = *Window.ZelvoModbus1->oZelvoModbusConnection;
        Connection.SetReceiveTimeout(1000);
        Connection.SetMaxRetries(3);
        Window.ZelvoModbus1->StartEx();
        Window.ZelvoModbus1->OneShot();
        // The request is on the line and the worker waits for the reply.
        ASSERT_FALSE(Silent.Read(8, std::chrono::milliseconds(1000)).empty());
        QElapsedTimer Clock;
        Clock.start();
        EXPECT_TRUE(Window.close());
        const qint64 Took = Clock.elapsed();
        EXPECT_LT(Took, 200) << Took << " ms";
        std::printf("close took %lld ms\n", (long long)Took);
    }
    fs::remove(Settings);
    EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
}  // namespace zelvo::uitest
