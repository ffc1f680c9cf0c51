#pragma once
// TModbusConnectionEditForm: the modal dialog that shows the line and
// transaction settings of one connection on two pages and checks its number
// fields. The controls carry their names as object names. Loading the
// controls from a connection and storing them back is EditConnectionSettings'
// work (edit_connection_settings.h).

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QTabWidget;
class QWidget;

namespace zelvo {

class TRadioGroup;

// Item indices of the lists whose meaning the dialog's rules depend on; the
// others are the ordinals of the connection's enumerations.
inline constexpr int CustomBaudRateItem = 15;
inline constexpr int RtsToggleItem = 1;
inline constexpr int RtsCtsItem = 2;
inline constexpr int DtrDsrItem = 3;
inline constexpr int RtuItem = 0;
inline constexpr int AsciiItem = 1;
inline constexpr int ClientItem = 0;
inline constexpr int ServerItem = 1;

class TModbusConnectionEditForm : public QDialog {
public:
    // Fills the port list from the serial ports the system knows and the
    // baud-rate list; the serial page is the active one.
    explicit TModbusConnectionEditForm(QWidget* Parent = nullptr);

    // Checks the number fields of a page; raises the first failure with the
    // offending box focused when it can take the focus.
    void ValidateSerialPage();
    void ValidateTransactionPage();

    // The viewer's dialog edits the settings kept for one protocol: a line
    // over the pages names it, the one of the transmission mode chosen, and
    // says when OK switches the grid to it because it differs from
    // GridProtocolItem (RtuItem or AsciiItem).
    void NameProfile(int GridProtocolItem);

    // Brings every dependent control in step with the selections.
    void FormShow();
    // Its whole size when it fits WorkArea with a window frame of Frame,
    // else as much as fits, the pages scrolling. Showing the dialog does
    // this for its screen's work area.
    void FitInto(const QRect& WorkArea, const QMargins& Frame);
    // The page being left is validated; a failure refuses the change and is
    // shown in the standard error box.
    void PageControl1Changing(bool& AllowChange);
    void PageControl1Change();
    void BaudRateComboBoxClick();
    void FlowControlRadioGroupClick();
    void TransmissionModeRadioGroupClick();
    void ConnectionModeRadioGroupClick();
    void RTUDefaultsButtonClick();
    void ASCIIDefaultsButtonClick();
    // Closes with OK only when both pages validate; otherwise the error is
    // shown and the dialog stays open.
    void OKButtonClick();

    // Names the protocol whose settings are edited; hidden unless NameProfile.
    QLabel* ProfileLabel;
    QTabWidget* PageControl1;
    QPushButton* RTUDefaultsButton;
    QPushButton* ASCIIDefaultsButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    QWidget* SerialCommTabSheet;
    QLabel* Label1;
    QComboBox* PortComboBox;
    QLabel* Label2;
    QComboBox* BaudRateComboBox;
    QLineEdit* CustomBaudRateEdit;
    QCheckBox* EchoCheckBox;
    TRadioGroup* DataBitsRadioGroup;
    TRadioGroup* ParitySchemeRadioGroup;
    TRadioGroup* StopBitsRadioGroup;
    TRadioGroup* FlowControlRadioGroup;
    QLabel* Label9;
    QLineEdit* RTSHoldDelayEdit;
    QGroupBox* EnabledLinesGroupBox;
    QCheckBox* DTREnabledCheckBox;
    QCheckBox* RTSEnabledCheckBox;
    QFrame* Bevel1;
    TRadioGroup* TransmissionModeRadioGroup;
    QLabel* Label3;
    QLineEdit* SilentIntervalEdit;

    QWidget* TransactionMgmtTabSheet;
    TRadioGroup* ConnectionModeRadioGroup;
    QLabel* Label4;
    QLineEdit* RefetchDelayEdit;
    QLabel* Label5;
    QLineEdit* SendTimeoutEdit;
    QLabel* Label6;
    QLineEdit* ReceiveTimeoutEdit;
    QLabel* Label7;
    QLineEdit* MaxRetriesEdit;
    QLabel* Label8;
    QLineEdit* TurnaroundDelayEdit;
    QCheckBox* EarlyFrameEndCheckBox;
    QCheckBox* LowLatencyCheckBox;
    TRadioGroup* ThreadPriorityRadioGroup;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void CreateSerialPage();
    void CreateTransactionPage();
    void CreateButtons();
    void ConnectHandlers();
    void CurrentPageChanged(int Index);
    void SetCurrentPageQuietly(int Index);
    bool SerialPageActive() const;
    void ShowProfile();
    void FitScreen();
    QSize WholeSizeHint() const;

    int FActivePage = 0;
    bool FSettingPage = false;
    int FGridProtocolItem = -1;  // -1: no profile named
    QScrollArea* FScroll = nullptr;
    QSize FWholeSize;
};

}  // namespace zelvo
