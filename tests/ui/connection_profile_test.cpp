// Connection -> Connection settings... in the viewer: the dialog edits the
// settings kept for one protocol and says which; the other transmission mode
// chosen there switches the grid; an open line takes the change through the
// poll service, polling going on; and the dialog fits a panel PC's screen.
// Against the simulated gas monitor on a pseudo-terminal.

#include "session/poll_service.h"
#include "ui/modbus_connection_edit_form.h"
#include "ui/poll_timer.h"
#include "ui/radio_group.h"
#include "ui/viewer_actions.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <thread>

namespace zelvo::uitest {
namespace {

using namespace std::chrono_literals;

using ConnectionProfile = WindowTest;

// Runs Script on the settings dialog once Connection settings... shows it.
void EditSettings(TfrmMain& Window, const std::function<void(TModbusConnectionEditForm&)>& Script)
{
    QTimer::singleShot(0, &Window, [Script] {
        auto* Form = dynamic_cast<TModbusConnectionEditForm*>(QApplication::activeModalWidget());
        ASSERT_NE(Form, nullptr);
        Script(*Form);
        if (Form->isVisible())
            Form->reject();
    });
    Window.Actions->ConnectionSettings->trigger();
}

// The grid polls an ASCII line on which the device speaks RTU: every read
// fails, each waiting its whole timeout. Set RTU Defaults and OK while a read
// waits make RTU the grid's protocol, keep the settings for RTU, and polling
// goes on, now with good reads. No error box, least of all "Internal error":
// the read cut short by the closing is no result of the line opened anew.
TEST_F(ConnectionProfile, RtuDefaultsOnAFailingAsciiGridSwitchItAndPollingGoesOn)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    TZelvoModbus& Device = *Window.ZelvoModbus1;
    Device.iModbusProtokoll = mbpAscii;
    TZelvoLineSettings Slow = Device.LineSettings(mbpAscii);
    Slow.ReceiveTimeout = 700;
    Device.SetLineSettings(mbpAscii, Slow);
    Window.Actions->PollInterval->setValue(100);
    Window.SetPolling(true);
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Timeouts >= 1; }));

    QString Shown;
    QString Chosen;
    EditSettings(Window, [&](TModbusConnectionEditForm& Form) {
        Shown = Form.ProfileLabel->text();
        Form.RTUDefaultsButton->click();
        Chosen = Form.ProfileLabel->text();
        ASSERT_TRUE(WaitFor([&] { return Window.Poll->Pending(); }));
        std::this_thread::sleep_for(100ms);  // the request is on the line
        Form.OKButton->click();
    });

    EXPECT_TRUE(Shown.contains("Settings kept for Modbus ASCII")) << Shown.toStdString();
    EXPECT_FALSE(Shown.contains("switches")) << Shown.toStdString();
    EXPECT_TRUE(Chosen.contains("OK also switches the grid to Modbus RTU")) << Chosen.toStdString();
    EXPECT_EQ(Device.iModbusProtokoll, mbpRTU);
    const TZelvoLineSettings Rtu = Device.LineSettings(mbpRTU);
    EXPECT_EQ(Rtu.DataBits, rezidiz::db8);
    EXPECT_EQ(Rtu.Parity, rezidiz::psEven);
    EXPECT_EQ(Rtu.SilentInterval, 4u);
    const TZelvoLineSettings Ascii = Device.LineSettings(mbpAscii);
    EXPECT_EQ(Ascii.DataBits, rezidiz::db7) << "the ASCII settings stay the ASCII ones";
    EXPECT_EQ(Ascii.ReceiveTimeout, 700u);

    EXPECT_EQ(Device.oZelvoModbusConnection->TransmissionMode(), rezidiz::tmRTU);
    EXPECT_TRUE(Window.Polling->Active());
    const uint64_t NormalBefore = Window.Poll->Figures().Counters.Counts().Normal;
    EXPECT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal > NormalBefore; }));
    EXPECT_EQ(Window.SettingsHint(), "");
    EXPECT_TRUE(Errors.Messages.empty()) << Errors.Messages.front();
}

// With the link closed, the other mode chosen in the dialog is the grid's
// protocol from then on, and its settings are kept for it alone; a rate
// changed for the grid's own protocol leaves the protocol alone.
TEST_F(ConnectionProfile, TheModeChosenIsTheProtocolWhoseSettingsAreKept)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    TZelvoModbus& Device = *Window.ZelvoModbus1;
    ASSERT_EQ(Device.iModbusProtokoll, mbpRTU);

    EditSettings(Window, [](TModbusConnectionEditForm& Form) {
        Form.BaudRateComboBox->setCurrentText("38400");
        Form.OKButton->click();
    });
    EXPECT_EQ(Device.iModbusProtokoll, mbpRTU);
    EXPECT_EQ(Device.LineSettings(mbpRTU).BaudRate, rezidiz::br38400);

    EditSettings(Window, [](TModbusConnectionEditForm& Form) {
        EXPECT_EQ(Form.BaudRateComboBox->currentText(), "38400");
        Form.TransmissionModeRadioGroup->SetItemIndex(AsciiItem);
        Form.BaudRateComboBox->setCurrentText("19200");
        Form.OKButton->click();
    });
    EXPECT_EQ(Device.iModbusProtokoll, mbpAscii);
    EXPECT_EQ(Device.LineSettings(mbpAscii).BaudRate, rezidiz::br19200);
    EXPECT_EQ(Device.LineSettings(mbpRTU).BaudRate, rezidiz::br38400);
    EXPECT_FALSE(Device.oZelvoModbusConnection->Active()) << "the dialog opens nothing";

    // Cancel changes nothing, the mode chosen there included.
    EditSettings(Window, [](TModbusConnectionEditForm& Form) {
        EXPECT_TRUE(Form.ProfileLabel->text().contains("Modbus ASCII"));
        Form.TransmissionModeRadioGroup->SetItemIndex(RtuItem);
        Form.CancelButton->click();
    });
    EXPECT_EQ(Device.iModbusProtokoll, mbpAscii);
    EXPECT_TRUE(Errors.Messages.empty());
}

// A setting the link refuses is named as the connection settings' failure,
// not a bare message of the link.
TEST_F(ConnectionProfile, ARefusedSettingSaysTheSettingsWereNotTaken)
{
    TfrmMain Window(Options);
    EditSettings(Window, [](TModbusConnectionEditForm& Form) {
        Form.BaudRateComboBox->setCurrentIndex(CustomBaudRateItem);
        Form.CustomBaudRateEdit->setText("0");
        Form.OKButton->click();
    });
    ASSERT_EQ(Errors.Messages.size(), 1u);
    EXPECT_EQ(Errors.Messages.front().rfind("The connection settings were not taken: ", 0), 0u)
        << Errors.Messages.front();
    EXPECT_EQ(Window.ZelvoModbus1->LineSettings(mbpRTU).BaudRate, rezidiz::br9600);
}

// On an 800 x 480 panel PC the dialog fits with its frame: the pages
// scroll, the buttons below them stay in view.
TEST_F(ConnectionProfile, TheDialogFitsASmallScreen)
{
    TModbusConnectionEditForm Form;
    Form.NameProfile(RtuItem);
    const QMargins Frame(4, 30, 4, 4);
    Form.FitInto(QRect(0, 0, 1920, 1080), Frame);
    const QSize Whole = Form.size();
    EXPECT_GE(Whole.width(), 432);
    EXPECT_GE(Whole.height(), 440);

    // Shown on whatever screen the test has, then fitted to the panel's.
    Form.show();
    const QRect Panel(0, 0, 800, 480);
    Form.FitInto(Panel, Frame);
    QApplication::processEvents();
    EXPECT_LE(Form.height() + Frame.top() + Frame.bottom(), Panel.height());
    EXPECT_LE(Form.width() + Frame.left() + Frame.right(), Panel.width());
    for (const QPushButton* Button : {Form.OKButton, Form.CancelButton, Form.RTUDefaultsButton, Form.ASCIIDefaultsButton}) {
        const QRect Shown(Button->mapTo(&Form, QPoint()), Button->size());
        EXPECT_TRUE(Form.rect().contains(Shown)) << Button->text().toStdString();
    }
    auto* Scroller = Form.findChild<QScrollArea*>("PageScroller");
    ASSERT_NE(Scroller, nullptr);
    EXPECT_TRUE(Scroller->verticalScrollBar()->isVisible());
    if (const QString Shot = qEnvironmentVariable("ZELVO_SETTINGS_SMALL_SCREENSHOT"); !Shot.isEmpty())
        Form.grab().save(Shot);
    Form.reject();
}

}  // namespace
}  // namespace zelvo::uitest
