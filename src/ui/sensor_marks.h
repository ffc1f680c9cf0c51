#pragma once
// What the grid marks on a sensor's row from the store's due dates: the
// worse of its bump test and calibration (overdue, due, or nothing), and a
// line for each that is due or overdue, for the row's tool tip:
//   "Bump test overdue since 2026-12-10 14:00"
//   "Calibration overdue: never passed (every 180 days)"
//   "Bump test due by 2026-12-20 08:00"

#include "device/register_map.h"
#include "store/store.h"

#include <QColor>
#include <QString>

#include <array>
#include <vector>

namespace zelvo {

struct TSensorMark {
    TMaintenanceState State = TMaintenanceState::Ok;
    QString Text;  // empty while nothing is due

    bool operator==(const TSensorMark&) const = default;
};

using TSensorMarks = std::array<TSensorMark, SensorCount>;  // sensor 1 first

TSensorMarks SensorMarksOf(const std::vector<TSensorMaintenance>& Items, uint8_t Address);

// The mark's colour: a strong orange-red for overdue, amber for due; solid
// for the corner mark, and with Alpha as a tint under the row's text, which
// keeps the theme's own text colour in the dark and the light look alike.
QColor SensorMarkColor(TMaintenanceState State, int Alpha = 255);
// The tint under a marked sensor's cells: due is the quieter of the two.
QColor SensorMarkTint(TMaintenanceState State);

// One sensor's one interval in words, whatever its state; "Bump test every
// 30 days: next by 2027-01-10 08:00" while it is not due.
QString MaintenanceText(const TSensorMaintenance& Item);

}  // namespace zelvo
