#pragma once
// A main window's surroundings for tests: its own settings file in a fresh
// folder, one 1920 x 1080 screen, a port list the test decides, and errors
// recorded instead of shown.

#include "ui/main_window.h"
#include "ui_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace zelvo::uitest {

class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        Folder = std::filesystem::temp_directory_path() /
                 ("zelvo-window-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        Options.SettingsFile = (Folder / "ZelvoModbusViewer.dat").string();
        Options.Screens = [] { return std::vector<QRect>{{0, 0, 1920, 1080}}; };
        Options.ComPortProbe = Probe.Probe();
    }
    ~WindowTest() override { std::filesystem::remove_all(Folder); }

    std::filesystem::path Folder;
    TFixedProbe Probe;
    TMainWindowOptions Options;
    TRecordedExceptions Errors;
};

}  // namespace zelvo::uitest
