// Device -> Find devices... against the simulated gas monitor on a
// pseudo-terminal: it is found at its address, picking it gives the device
// component protocol, rate and address, and Cancel stops a scan midway.

#include "ui/scan_dialog.h"

#include "session/poll_service.h"
#include "support/pty_responder.h"
#include "ui/poll_timer.h"
#include "ui/viewer_actions.h"
#include "ui_fixtures.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace zelvo::uitest {
namespace {

// The first and last scan address are both set to this value in the window tests, so such a scan
// makes only one try per protocol and rate.
constexpr uint8_t MonitorAddress = 7;

// A quick device at MonitorAddress, in RTU.
std::string StartMonitor(TSimulatedGasMonitor& Monitor)
{
    // The address is set before the pseudo-terminal is started. The returned path is the port that
    // the device and the dialog open.
    Monitor.SetAddress(MonitorAddress);
    Monitor.Connection().SetMinimumSilentInterval(5);
    return Monitor.StartOnPseudoTerminal();
}

// Returns the device it was given so the port can be selected inside a member initializer (Dialog,
// below) before the dialog is built on it.
TZelvoModbus& OnPort(TZelvoModbus& Device, const std::string& Path)
{
    Device.SelectComPort(Path);
    return Device;
}

// The member order matters: Path needs Monitor already built, and Dialog needs Device with the
// port chosen. Reordering these members would use objects that are not constructed yet.
class ScanDialog : public ::testing::Test {
protected:
    ScanDialog()
    {
        // A per-try time of 60 keeps scans short; the cancel test puts the full 247-address range
        // at about 15 s with it.
        Dialog.Timeout->setValue(60);
        Dialog.show();
    }
    // Closes the dialog as rejected in teardown, whether or not the test picked a row.
    ~ScanDialog() override { Dialog.done(QDialog::Rejected); }

    // Checks exactly the rate boxes whose rate is in Chosen and clears all others. An empty list
    // clears every box, which the cancel test uses.
    void ChooseRates(std::initializer_list<uint32_t> Chosen)
    {
        for (size_t i = 0; i < TScanDialog::BaudRates.size(); ++i)
            Dialog.Rates[i]->setChecked(std::find(Chosen.begin(), Chosen.end(), TScanDialog::BaudRates[i]) !=
                                        Chosen.end());
    }

    TSimulatedGasMonitor Monitor;
    const std::string Path = StartMonitor(Monitor);
    TZelvoModbus Device{nullptr, [] { return std::vector<std::string>{}; }};
    TScanDialog Dialog{OnPort(Device, Path)};
};

TEST_F(ScanDialog, FindsTheMonitorAndPickingItSetsProtocolRateAndAddress)
{
    // Defaults as users expect them.
    EXPECT_EQ(Dialog.FirstAddress->value(), 1);
    // 247 is the highest Modbus server address, so the default range covers 1 to 247.
    EXPECT_EQ(Dialog.LastAddress->value(), 247);
    EXPECT_EQ(Dialog.Port->text().toStdString(), Path);

    // The monitor speaks RTU only: the ASCII pass finds nothing. A pty has
    // no line rate, so one rate is enough to see it carried over.
    Dialog.Ascii->setChecked(true);
    ChooseRates({19200});
    Dialog.FirstAddress->setValue(5);
    Dialog.LastAddress->setValue(9);
    // The device starts on ASCII and address 1, so the protocol and address it shows after the
    // pick can only have come from the scan.
    Device.iModbusProtokoll = mbpAscii;
    Device.iModbusAdress = 1;

    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    // Scanning is already true when the click returns. The scan then runs on the event loop that
    // WaitFor turns.
    EXPECT_TRUE(Dialog.Scanning());
    EXPECT_FALSE(Dialog.Start->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !Dialog.Scanning(); }));

    ASSERT_EQ(Dialog.Hits().size(), 1u) << Dialog.Status->text().toStdString();
    const TScanHit& Hit = Dialog.Hits().front();
    EXPECT_EQ(Hit.Address, MonitorAddress);
    EXPECT_EQ(Hit.Protocol, mbpRTU);
    EXPECT_EQ(Hit.BaudRate, 19200u);
    EXPECT_TRUE(Hit.Generation.has_value());
    ASSERT_EQ(Dialog.Found->topLevelItemCount(), 1);
    const QTreeWidgetItem* Row = Dialog.Found->topLevelItem(0);
    EXPECT_EQ(Row->text(0), QStringLiteral("7"));
    EXPECT_EQ(Row->text(1), QStringLiteral("RTU"));
    EXPECT_EQ(Row->text(2), QStringLiteral("19200"));
    EXPECT_EQ(Dialog.Progress->value(), Dialog.Progress->maximum());
    // Addresses 5 to 9 give 5 tries per protocol; with ASCII and RTU and one rate that is 5 x 2 =
    // 10 steps.
    EXPECT_EQ(Dialog.Progress->maximum(), 10);  // 5 addresses, 2 protocols

    if (const QString Shot = qEnvironmentVariable("ZELVO_SCAN_SCREENSHOT"); !Shot.isEmpty())
        Dialog.grab().save(Shot);

    // The double click on the row's centre is what accepts the dialog and hands the hit to the
    // device.
    const QRect Cell = Dialog.Found->visualItemRect(Row);
    QTest::mouseClick(Dialog.Found->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
    QTest::mouseDClick(Dialog.Found->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Device.iModbusProtokoll, mbpRTU);
    EXPECT_EQ(Device.iModbusAdress, MonitorAddress);
    // The RTU line settings now hold the scanned 19200 baud with 8 data bits and no parity.
    const TZelvoLineSettings Settings = Device.LineSettings(mbpRTU);
    EXPECT_EQ(Settings.BaudRate, rezidiz::br19200);
    EXPECT_EQ(Settings.DataBits, rezidiz::db8);
    EXPECT_EQ(Settings.Parity, rezidiz::psNone);

    // The device component reads the monitor with what the scan found.
    Device.StartEx();
    EXPECT_TRUE(Device.oZelvoModbusConnection->Active());
    Device.RegisterRead(reg::Generation);
    EXPECT_TRUE(WaitFor([&] { return Device.oModbusType != mdtUnknow; }));
    Device.Close();
}

// A responder that is no gas monitor is listed below the gas monitors,
// greyed, and the gas monitor is the one chosen.
TEST(ScanDialogResponders, GasMonitorsComeFirstAndOtherRespondersAreNamedSo)
{
    // The three canned replies serve addresses 1 to 3. Address 1 sends 0x1234 (4660) and address 3
    // sends 0x0060 (96), as the rows below show, and address 2 sends an exception reply.
    testsupport::TPtyResponder Line({testsupport::Rtu("01 03 02 12 34"), testsupport::Rtu("02 83 02"),
                                     testsupport::Rtu("03 03 02 00 60")});
    TZelvoModbus Device{nullptr, [] { return std::vector<std::string>{}; }};
    TScanDialog Dialog{OnPort(Device, Line.Path())};
    Dialog.Timeout->setValue(60);
    Dialog.FirstAddress->setValue(1);
    Dialog.LastAddress->setValue(3);
    Dialog.show();
    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Dialog.Scanning(); }));
    ASSERT_EQ(Dialog.Found->topLevelItemCount(), 3);
    // Joins the address column and the fourth column, which names what answered.
    const auto Row = [&](int Index) {
        const QTreeWidgetItem* Item = Dialog.Found->topLevelItem(Index);
        return (Item->text(0) + QLatin1Char(' ') + Item->text(3)).toStdString();
    };
    // Address 3 is listed first because it is the only gas monitor, even though it was tried last.
    EXPECT_EQ(Row(0), "3 Zelvo-Protokoll 1 (96)");
    EXPECT_EQ(Row(1), "1 no gas monitor (register 90: 4660)");
    EXPECT_EQ(Row(2), "2 no gas monitor (exception reply)");
    EXPECT_EQ(Dialog.Found->currentItem(), Dialog.Found->topLevelItem(0));
    // The other responders are drawn in a different foreground colour from the gas monitor.
    EXPECT_NE(Dialog.Found->topLevelItem(1)->foreground(0), Dialog.Found->topLevelItem(0)->foreground(0));
    EXPECT_TRUE(Dialog.Status->text().startsWith(QStringLiteral("1 gas monitor found, 2 other responders.")))
        << Dialog.Status->text().toStdString();
    if (const QString Shot = qEnvironmentVariable("ZELVO_SCAN_RESPONDERS_SCREENSHOT"); !Shot.isEmpty()) {
        Dialog.grab().save(Shot);
        Dialog.resize(800, 480);
        QTest::qWait(50);
        Dialog.grab().save(QString(Shot).replace(QStringLiteral(".png"), QStringLiteral("-800x480.png")));
    }
    // Accepting takes the current row, which is the gas monitor at address 3.
    Dialog.accept();
    EXPECT_EQ(Device.iModbusAdress, 3);
}

TEST_F(ScanDialog, CancelStopsMidScanAndBadChoicesAreExplained)
{
    // Nothing to search for: explained, nothing starts.
    Dialog.Rtu->setChecked(false);
    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    EXPECT_FALSE(Dialog.Scanning());
    EXPECT_EQ(Dialog.Status->text(), QStringLiteral("Choose at least one protocol."));
    Dialog.Rtu->setChecked(true);
    ChooseRates({});
    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    EXPECT_EQ(Dialog.Status->text(), QStringLiteral("Choose at least one baud rate."));
    ChooseRates({9600});
    // A first address of 20 above a last address of 10 is refused before anything starts.
    Dialog.FirstAddress->setValue(20);
    Dialog.LastAddress->setValue(10);
    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    EXPECT_FALSE(Dialog.Scanning());
    EXPECT_EQ(Dialog.Status->text(), QStringLiteral("The first address must not be above the last."));

    // All 247 addresses would take about 15 s; cancel after a few tries.
    Dialog.FirstAddress->setValue(1);
    Dialog.LastAddress->setValue(247);
    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    ASSERT_TRUE(Dialog.Scanning());
    // While a scan runs, the progress text includes an estimate containing "left".
    EXPECT_TRUE(Dialog.Progress->format().contains(QStringLiteral("left"))) << Dialog.Progress->format().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Dialog.Progress->value() >= 3; }));
    if (const QString Shot = qEnvironmentVariable("ZELVO_SCAN_PROGRESS_SCREENSHOT"); !Shot.isEmpty())
        Dialog.grab().save(Shot);
    ASSERT_TRUE(Dialog.Cancel->isEnabled());
    QTest::mouseClick(Dialog.Cancel, Qt::LeftButton);
    // Cancel must end the scan within 1000, and fewer than 20 of the 247 tries may have been made.
    ASSERT_TRUE(WaitFor([&] { return !Dialog.Scanning(); }, 1000));
    EXPECT_LT(Dialog.Progress->value(), 20);
    EXPECT_TRUE(Dialog.Status->text().startsWith(QStringLiteral("Cancelled."))) << Dialog.Status->text().toStdString();
    EXPECT_TRUE(Dialog.Start->isEnabled());
    EXPECT_FALSE(Dialog.Cancel->isEnabled());
    // OK needs a pick; the dialog stays open without one.
    EXPECT_FALSE(Dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(ScanDialog, APortThatCannotBeOpenedIsExplained)
{
    // Selecting a port path that does not exist on the device makes Start fail at once. The status
    // names the port, and Start stays usable.
    Device.SelectComPort("/dev/zelvo-no-such-port");
    QTest::mouseClick(Dialog.Start, Qt::LeftButton);
    EXPECT_FALSE(Dialog.Scanning());
    EXPECT_TRUE(Dialog.Status->text().contains(QStringLiteral("zelvo-no-such-port"))) << Dialog.Status->text().toStdString();
    EXPECT_TRUE(Dialog.Start->isEnabled());
}

// Reuses WindowTest's options, port probe and collected error messages for tests that go through
// the main window's command.
class FindDevicesCommand : public WindowTest {};

// Opening Find devices... touches nothing; a scan stops the link and
// polling while it runs, and afterwards they are back, with the picked
// device's protocol and address once one is picked.
TEST_F(FindDevicesCommand, TheLinkStopsOnlyWhileAScanRuns)
{
    TSimulatedGasMonitor Monitor;
    const std::string Path = StartMonitor(Monitor);
    Probe.Ports = {Path};
    TfrmMain Window(Options);
    Window.show();
    TZelvoModbus& Device = *Window.ZelvoModbus1;
    const rezidiz::TModbusConnection& Link = *Device.oZelvoModbusConnection;
    Device.iModbusProtokoll = mbpAscii;
    Device.iModbusAdress = 1;
    // Polling is on before the dialog opens, so the test can see the link stop and start again.
    Window.SetPolling(true);
    ASSERT_TRUE(Link.Active());

    // Opened and closed without a scan.
    bool OpenWhileShown = false;
    // trigger() does not return while the modal dialog is open, so each check is queued with a
    // zero-delay timer and runs inside the dialog's own event loop. A failing ASSERT there only
    // leaves the lambda.
    QTimer::singleShot(0, &Window, [&] {
        auto* Dialog = qobject_cast<TScanDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        OpenWhileShown = Link.Active() && Window.Polling->Active();
        Dialog->reject();
    });
    Window.Actions->FindDevices->trigger();
    EXPECT_TRUE(OpenWhileShown);
    EXPECT_TRUE(Link.Active());
    EXPECT_TRUE(Window.Polling->Active());

    bool ClosedWhileScanning = false;
    bool BackAfterScan = false;
    size_t HitCount = 0;
    QTimer::singleShot(0, &Window, [&] {
        auto* Dialog = qobject_cast<TScanDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        Dialog->FirstAddress->setValue(MonitorAddress);
        Dialog->LastAddress->setValue(MonitorAddress);
        Dialog->Timeout->setValue(1000);  // one try; time enough on a busy machine
        // StartScan is called directly, and the link and polling are checked right after it
        // starts.
        Dialog->StartScan();
        ClosedWhileScanning = Dialog->Scanning() && !Link.Active() && !Window.Polling->Active();
        (void)WaitFor([&] { return !Dialog->Scanning(); });
        BackAfterScan = Link.Active() && Window.Polling->Active();
        HitCount = Dialog->Hits().size();
        // accept() leaves the dialog open when nothing is picked, because OK needs a pick.
        // reject() then closes it so trigger() can return.
        Dialog->accept();
        if (Dialog->isVisible())
            Dialog->reject();
    });
    Window.Actions->FindDevices->trigger();

    EXPECT_TRUE(ClosedWhileScanning);
    EXPECT_TRUE(BackAfterScan);
    ASSERT_EQ(HitCount, 1u);
    EXPECT_EQ(Device.iModbusProtokoll, mbpRTU);
    EXPECT_EQ(Device.iModbusAdress, MonitorAddress);
    // The scan's default rates evidently include 9600, because that is where the monitor was
    // found.
    EXPECT_EQ(Device.LineSettings(mbpRTU).BaudRate, rezidiz::br9600);
    // Polling goes on with the picked device.
    ASSERT_TRUE(Link.Active());
    EXPECT_EQ(Link.TransmissionMode(), rezidiz::tmRTU);
    EXPECT_EQ(Device.oZelvoModbusClient->ServerAddress(), MonitorAddress);
    EXPECT_TRUE(Window.Polling->Active());
    // At least one normal read after the pick shows polling reaches the monitor at its new
    // address.
    EXPECT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 1; }));
    EXPECT_EQ(Window.SettingsHint(), "");
    EXPECT_TRUE(Errors.Messages.empty());
}

// A link that was off stays off, also after a pick.
TEST_F(FindDevicesCommand, ALinkThatWasOffStaysOff)
{
    TSimulatedGasMonitor Monitor;
    const std::string Path = StartMonitor(Monitor);
    Probe.Ports = {Path};
    TfrmMain Window(Options);
    Window.show();
    QTimer::singleShot(0, &Window, [&] {
        auto* Dialog = qobject_cast<TScanDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        Dialog->FirstAddress->setValue(MonitorAddress);
        Dialog->LastAddress->setValue(MonitorAddress);
        Dialog->Timeout->setValue(1000);  // one try; time enough on a busy machine
        Dialog->StartScan();
        (void)WaitFor([&] { return !Dialog->Scanning(); });
        Dialog->accept();
        if (Dialog->isVisible())
            Dialog->reject();
    });
    Window.Actions->FindDevices->trigger();
    // The picked address is taken even though the link stays off, since polling was never turned
    // on.
    EXPECT_EQ(Window.ZelvoModbus1->iModbusAdress, MonitorAddress);
    EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
    EXPECT_FALSE(Window.Polling->Active());
    EXPECT_TRUE(Errors.Messages.empty());
}

// The time per try is kept: the next Find devices, in this run or the next,
// starts with the one last used.
TEST_F(FindDevicesCommand, KeepsTheTimePerTry)
{
    // Opens Find devices, returns the time per try the dialog showed, sets it to SetTo when SetTo
    // is positive, and rejects. The value is kept even though the dialog was rejected.
    const auto Open = [](TfrmMain& Window, int SetTo) {
        int Shown = 0;
        QTimer::singleShot(0, &Window, [&] {
            auto* Dialog = qobject_cast<TScanDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(Dialog, nullptr);
            Shown = Dialog->Timeout->value();
            if (SetTo > 0)
                Dialog->Timeout->setValue(SetTo);
            Dialog->reject();
        });
        Window.Actions->FindDevices->trigger();
        return Shown;
    };
    {
        TfrmMain Window(Options);
        Window.show();
        // 100 is the first value shown, before anything has been kept.
        EXPECT_EQ(Open(Window, 250), 100);
        EXPECT_EQ(Open(Window, 0), 250);
        EXPECT_TRUE(Window.close());
    }
    // A new window built from the same Options, and so the same settings file, still shows 250.
    // The value therefore outlives the window.
    TfrmMain Again(Options);
    Again.show();
    EXPECT_EQ(Open(Again, 0), 250);
}

}  // namespace
}  // namespace zelvo::uitest
