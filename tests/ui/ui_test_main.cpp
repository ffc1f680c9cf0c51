// The UI tests run on a real QApplication (the offscreen platform unless
// another is asked for), with the link's deliveries bound to its event loop.

#include "ui/qt_delivery.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int Result = 0;
    {
        const zelvo::TQtDelivery Delivery;
        Result = RUN_ALL_TESTS();
    }
    return Result;
}
