#pragma once
// TScanDialog: Device -> Find devices... Asks every chosen address on the
// selected port for its generation, for each chosen protocol and rate, and
// lists who answered. Picking one (double-click or OK) gives the device
// component that protocol, line rate and address. The scan runs on the event
// loop, one try after the other, so the window stays responsive. The dialog
// touches no other link: it says when its scan needs the port and when it is
// free again.

#include "device/bus_scanner.h"

#include <QDialog>

#include <array>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace zelvo {

class TZelvoModbus;

class TScanDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr std::array<uint32_t, 5> BaudRates{9600, 19200, 38400, 57600, 115200};

    explicit TScanDialog(TZelvoModbus& Device, QWidget* Parent = nullptr);
    ~TScanDialog() override;

    // Starts a scan with the choices in the window; a bad choice or a port
    // that cannot be opened shows in the status line.
    void StartScan();
    void CancelScan();
    bool Scanning() const { return FScanner.Running(); }
    const std::vector<TScanHit>& Hits() const { return FScanner.Hits(); }

    // Gives the device component the protocol, line rate and address of the
    // hit Item of the list shows; false when it shows none.
    bool ApplyHit(const QTreeWidgetItem* Item);

    QLabel* Port = nullptr;
    QCheckBox* Rtu = nullptr;
    QCheckBox* Ascii = nullptr;
    std::array<QCheckBox*, BaudRates.size()> Rates{};
    QSpinBox* FirstAddress = nullptr;
    QSpinBox* LastAddress = nullptr;
    QSpinBox* Timeout = nullptr;  // ms per try
    QPushButton* Start = nullptr;
    QPushButton* Cancel = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;
    QTreeWidget* Found = nullptr;
    QDialogButtonBox* Buttons = nullptr;

    void done(int Result) override;

signals:
    // A scan is about to open the port: whoever holds it lets go.
    void ScanStarting();
    // The scan is over and its port closed (also when it could not start);
    // not raised when closing the dialog cuts a scan short.
    void ScanEnded();

private:
    void ShowProgress(const TScanProgress& Value);
    void AddHit(const TScanHit& Hit);
    // The index into Hits() of the hit a row shows.
    std::optional<size_t> HitIndexOf(const QTreeWidgetItem* Item) const;
    bool IsGasMonitorRow(int Row) const;
    void Finished(const std::string& Error);
    void UpdateButtons();

    TZelvoModbus& FDevice;
    TBusScanner FScanner;
    QTimer* FTicker = nullptr;  // keeps the time left current between tries
};

}  // namespace zelvo
