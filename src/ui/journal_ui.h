#pragma once
// TJournalUi: what the journal adds to the main window, on the viewer's own
// read connection to its store file (the file of the store setting):
//
//   View:   Journal (Ctrl+J), the journal panel in a dock
//   Device: Record bump test / calibration..., Bump test and calibration
//           intervals... (also in the context menu of a sensor's cells)
//   Grid:   the sensors whose bump test or calibration is overdue or due,
//           marked from the store's due dates, again at every look at the
//           file and after every record
//
// A record is for the sensor chosen: the grid's current sensor row, else
// the sensor of the event selected in the panel, else sensor 1 of the grid's
// address; the dialog lets the user change it. The name of who did it is
// kept in the settings file (section [Journal], key Person) for the next.

#include "store/journal_event.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QAction;
class QMainWindow;

namespace zelvo {

class TJournalPanel;
class TJournalSource;
class TModbusView;
class TViewerActions;

class TJournalUi : public QObject {
    Q_OBJECT
public:
    // SettingsFile names the store and keeps the person's name; GridAddress
    // is the address the grid shows; ShowStatus puts a text into the
    // window's status bar.
    TJournalUi(QMainWindow& Window, TViewerActions& Actions, TModbusView& Grid, std::function<uint8_t()> GridAddress,
               std::string SettingsFile, std::function<void(const QString&)> ShowStatus);
    ~TJournalUi() override;

    TJournalSource& Source() const { return *FSource; }
    TJournalPanel& Panel() const;

    // Address and sensor (1..8) a record or an interval is for, as above.
    std::pair<uint8_t, uint8_t> ChosenSensor() const;
    // The record dialog for ChosenSensor(), or for Sensor; what is recorded
    // is stored. Errors go to the program's error display.
    void AskRecord(std::optional<std::pair<uint8_t, uint8_t>> Sensor = {});
    void AskIntervals(std::optional<std::pair<uint8_t, uint8_t>> Sensor = {});
    // Stores Event, remembers its person, and shows it; raises the store's
    // error.
    TJournalEvent Record(TJournalEvent Event);
    // The person last recorded, from the settings file.
    QString Person() const;
    // The grid's marks for its address, from the last look at the file.
    void UpdateMarks();

    QAction* JournalAction = nullptr;
    QAction* RecordAction = nullptr;
    QAction* IntervalsAction = nullptr;

private:
    QString DueText(uint8_t Address, uint8_t Sensor) const;
    void ShowContextMenu(const QPoint& Point);

    QMainWindow& FWindow;
    TModbusView& FGrid;
    std::function<uint8_t()> FGridAddress;
    std::string FSettingsFile;
    std::function<void(const QString&)> FShowStatus;
    std::unique_ptr<TJournalSource> FSource;
    QPointer<TJournalPanel> FPanel;
};

}  // namespace zelvo
