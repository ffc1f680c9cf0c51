#pragma once
// What each cell of the device data grid shows: its columns, the text and
// image of every cell, and which cells can be edited. What was read comes
// from the reading the grid was handed; the link settings (protocol, port,
// address, the single register and its value) from the device component.
// Nothing here keeps device data.

#include "common/date_time.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>

namespace zelvo {

class TZelvoModbus;
struct TZelvoReading;

inline constexpr int32_t ViewRowCount = 32;
inline constexpr int32_t ViewColumnCount = 10;

// The grid's rows by what they show.
namespace row {
inline constexpr int32_t Protocol = 0;         // protocol; start button
inline constexpr int32_t Port = 1;             // serial port; port refresh button
inline constexpr int32_t Address = 2;          // device address; port refresh button
inline constexpr int32_t Generation = 3;
inline constexpr int32_t RegisterHeading = 4;  // read button
inline constexpr int32_t Register = 5;         // single register number and value
inline constexpr int32_t Relays = 6;
inline constexpr int32_t Timers = 7;
inline constexpr int32_t Status = 8;
inline constexpr int32_t Flow = 9;
inline constexpr int32_t LastDataRead = 10;
inline constexpr int32_t ReadCounter = 11;
inline constexpr int32_t SensorHeading = 12;
inline constexpr int32_t FirstSensor = 13;     // sensors 0..7 in rows 13..20
}  // namespace row

inline constexpr int32_t ButtonColumn = 2;
// Columns 4/5, 6/7 and 8/9 list registers 0..31, 32..63 and 64..95.
inline constexpr int32_t FirstRegisterColumn = 4;

struct TViewColumn {
    const char* Header;  // UTF-8
    int32_t Width;       // pixels
};

inline constexpr std::array<TViewColumn, ViewColumnCount> ViewColumns{{
    {"Beschreibung", 180},
    {"Beschreibung", 180},
    {"  ", 150},
    {"", 150},
    {"Register", 180},
    {"Wert", 120},
    {"Register", 180},
    {"Wert", 120},
    {"Register", 180},
    {"Wert", 120},
}};

// The cell's text; empty without a device component and for cells that show
// none.
QString CellText(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column,
                 const QLocale& Locale);

// The cell's image index (device/image_indices.h); ImageNone without a device
// component and for cells without one.
int32_t CellImage(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column);

// Exactly the four cells with an in-place editor: protocol, port and address
// in column 1 and the register number in column 0 of its row.
bool IsEditableCell(int32_t Row, int32_t Column);

// Column 2 of rows 0, 1, 2 and 4 carries a button face.
bool IsButtonCell(int32_t Row, int32_t Column);

// The cells that show what was read from the device (generation, relays,
// timers, status, flow, date, read counter, the single register's value,
// the sensors and the register values), as opposed to the link settings,
// headings and register numbers.
bool IsDeviceDataCell(int32_t Row, int32_t Column);

// Where the grid says how current its data is: beside the lamp.
inline constexpr int32_t LinkStateRow = row::Protocol;
inline constexpr int32_t LinkStateColumn = 3;

// "Register:002A (42)".
QString RegisterNumberText(int32_t Number);
// A register value in 4 upper-case hexadecimal digits: "00FF".
QString RegisterValueText(uint16_t Value);
// In the locale's short date format followed by its time format with
// seconds; the time is left out when it is exactly midnight. Empty for 0,
// the value that stands for "no date sent".
QString DateTimeText(TDateTime Value, const QLocale& Locale);

}  // namespace zelvo
