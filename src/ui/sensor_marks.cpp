/*
 * Turns the store's maintenance due dates into marks for the grid. SensorMarksOf takes the items
 * of one address, keeps the worse state for each sensor slot and joins each item's MaintenanceText
 * into that slot's tool tip. The colour helpers map a state to a solid colour or a translucent
 * tint, and Ok gets an invalid QColor.
 */
#include "ui/sensor_marks.h"

#include "ui/journal_model.h"

#include <QCoreApplication>

#include <cmath>

namespace zelvo {

namespace {

QString MarkTr(const char* Text)
{
    return QCoreApplication::translate("SensorMarks", Text);
}

QString KindWord(TJournalKind Kind)
{
    return Kind == TJournalKind::Calibration ? MarkTr("Calibration") : MarkTr("Bump test");
}

// To the minute: a due date is no matter of seconds.
QString MinuteText(int64_t UnixMs)
{
    return JournalTimeText(UnixMs).left(16);
}

QString DaysText(double Days)
{
    // Whole days print without a fraction (30.0 gives "30"); other values keep up to four
    // significant digits, so 7.25 gives "7.25".
    return Days == std::floor(Days) ? QString::number(int64_t(Days)) : QString::number(Days, 'g', 4);
}

}  // namespace

QString MaintenanceText(const TSensorMaintenance& Item)
{
    const QString Kind = KindWord(Item.Kind);
    switch (Item.Due.State) {
    case TMaintenanceState::Overdue:
        // An overdue item with no due date has never been passed, so the text gives its interval
        // instead of a date.
        if (!Item.Due.DueMs)
            return MarkTr("%1 overdue: never passed (every %2 days)").arg(Kind, DaysText(Item.IntervalDays));
        return MarkTr("%1 overdue since %2").arg(Kind, MinuteText(*Item.Due.DueMs));
    case TMaintenanceState::Due:
        return MarkTr("%1 due by %2").arg(Kind, MinuteText(Item.Due.DueMs.value_or(0)));
    case TMaintenanceState::Ok:
        break;
    }
    return MarkTr("%1 every %2 days: next by %3")
        .arg(Kind, DaysText(Item.IntervalDays), MinuteText(Item.Due.DueMs.value_or(0)));
}

QColor SensorMarkColor(TMaintenanceState State, int Alpha)
{
    QColor Color = State == TMaintenanceState::Overdue ? QColor(0xE8, 0x54, 0x2E)
                   : State == TMaintenanceState::Due   ? QColor(0xE3, 0xB3, 0x41)
                                                       : QColor();
    // Ok leaves the colour invalid, and callers can test that with isValid; an invalid colour gets
    // no alpha.
    if (Color.isValid())
        Color.setAlpha(Alpha);
    return Color;
}

QColor SensorMarkTint(TMaintenanceState State)
{
    return SensorMarkColor(State, State == TMaintenanceState::Overdue ? 90 : 45);
}

TSensorMarks SensorMarksOf(const std::vector<TSensorMaintenance>& Items, uint8_t Address)
{
    TSensorMarks Marks;
    for (const TSensorMaintenance& Item : Items) {
        // Sensors outside 1..SensorCount are skipped before indexing, so sensor 1 goes into slot 0
        // and no index runs past the array.
        if (Item.Address != Address || Item.Sensor < 1 || Item.Sensor > SensorCount ||
            Item.Due.State == TMaintenanceState::Ok)
            continue;
        TSensorMark& Mark = Marks[size_t(Item.Sensor - 1)];
        // std::max keeps the worse of the states seen so far, by the order in which the enum ranks
        // them.
        Mark.State = std::max(Mark.State, Item.Due.State);
        // A newline goes in only before the second and later lines, so a sensor with both
        // intervals due gets a two-line tip and no leading blank line.
        Mark.Text += (Mark.Text.isEmpty() ? QString() : QStringLiteral("\n")) + MaintenanceText(Item);
    }
    return Marks;
}

}  // namespace zelvo
