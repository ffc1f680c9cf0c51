#pragma once
// Shared pieces of the UI tests: a device component with a port list the test
// decides, a simulated gas monitor on a pseudo-terminal, a shown grid fed
// with what its device component reads, and clicks and waits on a real event
// loop.

#include "common/number_format.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "session/poll_read.h"
#include "sim/simulated_gas_monitor.h"
#include "support/delivery_fixtures.h"
#include "ui/modbus_view.h"
#include "ui/state_image_list.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::uitest {

using rezidiz::testing::TRecordedExceptions;

// Waits on the event loop until Condition holds; false after Milliseconds.
inline bool WaitFor(const std::function<bool()>& Condition, int Milliseconds = 5000)
{
    return QTest::qWaitFor(Condition, Milliseconds);
}

// A probe that finds exactly Ports and counts how often it ran.
struct TFixedProbe {
    std::vector<std::string> Ports;
    int Calls = 0;
    TComPortProbe Probe()
    {
        return [this] {
            ++Calls;
            return Ports;
        };
    }
};

// Numbers in the English format, whatever the machine's locale.
class TEnglishNumbers {
public:
    TEnglishNumbers() { SetDefaultFormatSettings({".", ","}); }
    ~TEnglishNumbers() { SetDefaultFormatSettings(FSaved); }
    TEnglishNumbers(const TEnglishNumbers&) = delete;
    TEnglishNumbers& operator=(const TEnglishNumbers&) = delete;

private:
    TFormatSettings FSaved = DefaultFormatSettings();
};

// The simulated gas monitor on a new pseudo-terminal, in RTU at address 3.
class TDemoLine {
public:
    TDemoLine() { FPath = FMonitor.StartOnPseudoTerminal(); }
    const std::string& Path() const { return FPath; }
    TSimulatedGasMonitor& Monitor() { return FMonitor; }

private:
    TSimulatedGasMonitor FMonitor;
    std::string FPath;
};

// A read of the whole image that decoded as Reading, as the poll service
// hands it out.
inline TPollRead ImageRead(const TZelvoReading& Reading)
{
    TPollRead Read;
    Read.Address = Reading.Address;
    Read.Outcome.Ok = true;
    Read.Outcome.Reply = rezidiz::srNormalReply;
    Read.Outcome.Attempts = 1;
    Read.Count = SensorRegisterCount;
    Read.Values.assign(Reading.Registers.begin(), Reading.Registers.end());
    Read.Reading = Reading;
    return Read;
}

// A grid showing a device component, shown and active so that it gets the
// keyboard. Each decode of the device component is handed to the grid as
// a read, as the window's poll service does.
class TShownGrid {
public:
    explicit TShownGrid(std::vector<std::string> Ports = {}) : Probe{std::move(Ports)}
    {
        Device = std::make_unique<TZelvoModbus>(nullptr, Probe.Probe());
        Device->iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
        Device->OnModbusMSGEvent = [this](TZelvoModbus*, int32_t, const std::string& Text) {
            StatusTexts.push_back(Text);
        };
        Device->OnRefresh = [this](TZelvoModbus* Sender) { View.TakeRead(ImageRead(ReadingOf(*Sender))); };
        View.SetImages(&Images);
        View.SetZelvoModbus(Device.get());
        View.resize(1600, 900);
        View.show();
        QApplication::setActiveWindow(&View);
        View.activateWindow();
        View.setFocus();
        (void)QTest::qWaitForWindowActive(&View);
    }
    ~TShownGrid()
    {
        if (!Device)
            return;
        Device->Close();
        Device->OnRefresh = nullptr;  // the grid goes first
    }

    QPoint CellCentre(int32_t Row, int32_t Column) const { return View.CellRect(Row, Column).center(); }
    void Click(int32_t Row, int32_t Column)
    {
        QTest::mouseClick(View.viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(Row, Column));
    }
    QString Text(int32_t Row, int32_t Column) const
    {
        return View.model()->index(Row, Column).data(Qt::DisplayRole).toString();
    }

    TFixedProbe Probe;
    std::vector<std::string> StatusTexts;
    TStateImageList Images;
    std::unique_ptr<TZelvoModbus> Device;
    TModbusView View;
};

}  // namespace zelvo::uitest
