/*
 * Works out, for each cell of the device grid, its text, its image index, and whether it is
 * editable, a button or read device data, from the row and column alone plus the device component
 * and reading passed in. CellText first turns away a null device or a cell outside the grid. It
 * then hands the register columns to a block and parity calculation and the rest to
 * DescriptionText, which checks sensor rows first, then column 0 labels, column 1 values and the
 * sensor heading. Nothing is cached, so every call reflects the component and reading as they are
 * at that moment.
 */
#include "ui/modbus_view_cells.h"

#include "device/image_indices.h"
#include "device/register_map.h"
#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"

#include <QDate>
#include <QTime>

namespace zelvo {
namespace {

QString Q(const std::string& Text)
{
    // Goes through UTF-8, so non-ASCII characters from the device component's strings are kept.
    return QString::fromStdString(Text);
}

// The locale's long time format without its time-zone fields: the device
// sends its own local time, which has no zone.
QString TimeFormatWithSeconds(const QLocale& Locale)
{
    const QString Long = Locale.timeFormat(QLocale::LongFormat);
    QString Result;
    // Quote characters are copied but toggle Quoted, so a 't' inside quoted literal text survives
    // while an unquoted 't' field is dropped; for example "HH:mm:ss t" becomes "HH:mm:ss " before
    // trimming.
    bool Quoted = false;
    for (QChar C : Long) {
        if (C == u'\'')
            Quoted = !Quoted;
        if (!Quoted && C == u't')
            continue;
        Result += C;
    }
    // Trimming removes the separator space left behind by a dropped zone field at either end.
    return Result.trimmed();
}

QString DescriptionText(const TZelvoModbus& Device, const TZelvoReading& Reading, int32_t Row, int32_t Column,
                        const QLocale& Locale)
{
    // Sensor rows are checked before any label or value switch; for example row 15 reads
    // Sensors[2], and any column past 3 in a sensor row is empty.
    if (Row >= row::FirstSensor && Row < row::FirstSensor + SensorCount) {
        const TZelvoSensorReading& Sensor = Reading.Sensors[size_t(Row - row::FirstSensor)];
        switch (Column) {
        case 0:
            return Q(Sensor.StatusText());
        case 1:
            return Q(Sensor.TemperatureText());
        case 2:
            // A sensor in an error state has no value to show, not a 0.00.
            if (!Sensor.HasReading())
                return Q(std::string(NoReadingText) + " " + Sensor.GasText());
            return Q(Sensor.ValueText() + " " + Sensor.UnitText() + " " + Sensor.GasText());
        case 3:
            return Q(Sensor.MilliVoltsText());
        }
        return {};
    }
    // Column 0 outside the sensor rows holds the row labels, except the Register row, whose cell
    // shows the number of the single register chosen (one of the editable cells).
    if (Column == 0) {
        switch (Row) {
        case row::Protocol:
            return QStringLiteral("Modbus-Typ");
        case row::Port:
            return QStringLiteral("Port");
        case row::Address:
            return QStringLiteral("Adress");
        case row::Generation:
            return QStringLiteral("Typ");
        case row::RegisterHeading:
            return QStringLiteral("Register");
        case row::Register:
            return QString::number(Device.ReadRegister());
        case row::Relays:
            return QStringLiteral("Relais");
        case row::Timers:
            return QStringLiteral("Timer");
        case row::Status:
            return QStringLiteral("Status");
        case row::Flow:
            return QString::fromUtf8("Durchfluß");
        case row::LastDataRead:
            return QStringLiteral("Aktualisierung");
        case row::ReadCounter:
            return QStringLiteral("Zugriff");
        case row::SensorHeading:
            return QStringLiteral("Sensor");
        }
        return {};
    }
    // Column 1 takes link settings from the device component and read values from the reading;
    // Relays, Timers and Flow get no text here because the delegate paints pictures over those
    // cells.
    if (Column == 1) {
        switch (Row) {
        case row::Protocol:
            return Q(Device.ModbusProtokoll());
        case row::Port:
            // Over TCP the row holds the gateway's HOST[:PORT].
            return Q(Device.iModbusProtokoll == mbpTCP ? Device.oTcpHost : Device.SelectedComPort());
        case row::Address:
            return QString::number(Device.ModbusAdress());
        case row::Generation:
            return Q(Reading.TypeName());
        case row::RegisterHeading:
            return QStringLiteral("Wert");
        case row::Register:
            return RegisterValueText(Device.ReadRegisterValue());
        case row::LastDataRead:
            return DateTimeText(Reading.DataSetTime, Locale);
        case row::ReadCounter:
            return QString::number(Reading.ReadCounter);
        case row::SensorHeading:
            return QStringLiteral("Temperatur");
        }
        return {};
    }
    // Only the sensor heading labels columns 2 and 3; every other cell of those columns outside
    // the sensor rows has no text, and column 2's buttons are painted rather than written.
    if (Row == row::SensorHeading) {
        if (Column == 2)
            return QStringLiteral("Wert");
        if (Column == 3)
            return QStringLiteral("mV");
    }
    return {};
}

}  // namespace

QString CellText(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column,
                 const QLocale& Locale)
{
    // Bounds and the device are checked first, so callers may pass any index and a null device and
    // simply get an empty string.
    if (!Device || Row < 0 || Row >= ViewRowCount || Column < 0 || Column >= ViewColumnCount)
        return {};
    if (Column >= FirstRegisterColumn) {
        // Each pair of register columns covers 32 rows, so the register is row + block * 32; for
        // example column 7, row 5 gives offset 3, block 1 and register 37, shown as a value
        // because offset 3 is odd.
        const int32_t Block = (Column - FirstRegisterColumn) / 2;
        const int32_t Number = Row + Block * ViewRowCount;
        if ((Column - FirstRegisterColumn) % 2 == 0)
            return RegisterNumberText(Number);
        // The index is kept below SensorRegisterCount before Registers is read; a register at or
        // above it shows its number but no value.
        return Number < SensorRegisterCount ? RegisterValueText(Reading.Registers[size_t(Number)]) : QString();
    }
    return DescriptionText(*Device, Reading, Row, Column, Locale);
}

int32_t CellImage(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column)
{
    // Only column 0 carries images: the protocol row shows the device component's status image and
    // each sensor row its sensor's image.
    if (!Device || Column != 0)
        return ImageNone;
    if (Row == row::Protocol)
        return Device->StatusImage();
    if (Row >= row::FirstSensor && Row < row::FirstSensor + SensorCount)
        return Reading.Sensors[size_t(Row - row::FirstSensor)].StatusImage();
    return ImageNone;
}

bool IsEditableCell(int32_t Row, int32_t Column)
{
    // The delegate creates an in-place editor only where this returns true.
    return (Column == 0 && Row == row::Register) ||
           (Column == 1 && (Row == row::Protocol || Row == row::Port || Row == row::Address));
}

bool IsButtonCell(int32_t Row, int32_t Column)
{
    // These are the cells the delegate paints a push button over.
    return Column == ButtonColumn &&
           (Row == row::Protocol || Row == row::Port || Row == row::Address || Row == row::RegisterHeading);
}

bool IsDeviceDataCell(int32_t Row, int32_t Column)
{
    if (Row < 0 || Row >= ViewRowCount || Column < 0 || Column >= ViewColumnCount)
        return false;
    // In the register columns only the odd offsets (columns 5, 7 and 9) are values read; the
    // number columns are not.
    if (Column >= FirstRegisterColumn)
        return (Column - FirstRegisterColumn) % 2 == 1;
    if (Row >= row::FirstSensor && Row < row::FirstSensor + SensorCount)
        return Column <= 3;
    if (Column != 1)
        return false;
    // Relays through ReadCounter is tested as a range (rows 6 to 11), so every row placed between
    // them counts as device data.
    return Row == row::Generation || Row == row::Register || (Row >= row::Relays && Row <= row::ReadCounter);
}

QString RegisterNumberText(int32_t Number)
{
    // The number is zero-padded to at least four upper-case hex digits and followed by its decimal
    // form; for example 255 gives "Register:00FF (255)".
    return QStringLiteral("Register:%1 (%2)").arg(QStringLiteral("%1").arg(Number, 4, 16, QChar(u'0')).toUpper()).arg(Number);
}

QString RegisterValueText(uint16_t Value)
{
    // Field width 4 with zero fill turns 10 into "000A"; a uint16_t never needs more than four
    // digits.
    return QStringLiteral("%1").arg(Value, 4, 16, QChar(u'0')).toUpper();
}

QString DateTimeText(TDateTime Value, const QLocale& Locale)
{
    // 0 is what the device component holds until the device sent a valid
    // date: no date at all, not the epoch.
    if (Value == 0)
        return {};
    // The stored value is split into calendar parts and rebuilt as QDate and QTime so that the
    // locale can format them.
    const TDateTimeParts Parts = DecodeDateTime(Value);
    const QDate Date(Parts.Year, Parts.Month, Parts.Day);
    const QTime Time(Parts.Hour, Parts.Minute, Parts.Second, Parts.MilliSecond);
    QString Text = Locale.toString(Date, QLocale::ShortFormat);
    // Only an exact midnight, milliseconds included, drops the time; 00:00:00.001 still shows it.
    if (Time != QTime(0, 0))
        Text += u' ' + Locale.toString(Time, TimeFormatWithSeconds(Locale));
    return Text;
}

}  // namespace zelvo
