#pragma once
// The cells a grid model reports as changed (dataChanged) while a change runs
// and the event loop turns once; a reset of the whole model fails the test,
// and so does a cell reported twice.

#include "ui/modbus_view_fields.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace zelvo::uitest {

using TCells = std::set<TGridCell>;

inline TCells ReportedCells(QAbstractItemModel& Model, const std::function<void()>& Change)
{
    QSignalSpy Changed(&Model, &QAbstractItemModel::dataChanged);
    QSignalSpy Reset(&Model, &QAbstractItemModel::modelReset);
    Change();
    QCoreApplication::processEvents();
    EXPECT_EQ(Reset.count(), 0);
    TCells Cells;
    for (const QList<QVariant>& Signal : Changed) {
        const QModelIndex TopLeft = Signal[0].toModelIndex();
        const QModelIndex BottomRight = Signal[1].toModelIndex();
        for (int Row = TopLeft.row(); Row <= BottomRight.row(); ++Row)
            for (int Column = TopLeft.column(); Column <= BottomRight.column(); ++Column)
                EXPECT_TRUE(Cells.insert({Row, Column}).second) << "reported twice: " << Row << "/" << Column;
    }
    return Cells;
}

}  // namespace zelvo::uitest
