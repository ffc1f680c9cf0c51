#pragma once
// A main window's surroundings for tests: its own settings file in a fresh
// folder, one 1920 x 1080 screen, a port list the test decides, and errors
// recorded instead of shown.

#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace zelvo::uitest {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : Folder(Temp.Path())
    {
        Options.SettingsFile = (Folder / "ZelvoModbusViewer.dat").string();
        Options.Screens = [] { return std::vector<QRect>{{0, 0, 1920, 1080}}; };
        Options.ComPortProbe = Probe.Probe();
    }
    TTempDir Temp;
    std::filesystem::path Folder;
    TFixedProbe Probe;
    TMainWindowOptions Options;
    TRecordedExceptions Errors;
};

}  // namespace zelvo::uitest
