// The UI tests run on a real QApplication (the offscreen platform unless
// another is asked for), with the link's deliveries bound to its event loop.
// The user's data folder is a fresh one of the run's own, so that no window
// a test makes reads or writes the real user's store.

#include "support/temp_dir.h"
#include "ui/qt_delivery.h"

#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const zelvo::TTempDir DataHome;
    setenv("XDG_DATA_HOME", DataHome.Path().c_str(), 1);
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int Result = 0;
    {
        const zelvo::TQtDelivery Delivery;
        Result = RUN_ALL_TESTS();
    }
    return Result;
}
