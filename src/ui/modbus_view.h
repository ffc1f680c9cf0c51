#pragma once
// TModbusView: the device data grid, 32 rows by 10 columns, showing whatever
// the device component holds at paint time and acting as the program's
// command surface: button cells in column 2 start the link, refresh the port
// list and read the register image; four cells are edited in place.
//
// A QTableView over TModbusViewModel (texts and images, asked from the device
// component per painted cell) with TModbusViewDelegate (drawing over cells,
// in-place editors). It refers to the device component without owning it and
// forgets it when the component is destroyed.

#include "modbus/component.h"
#include "ui/modbus_view_painting.h"

#include <QPersistentModelIndex>
#include <QTableView>

#include <cstdint>
#include <utility>
#include <vector>

namespace zelvo {

class TModbusEditLink;
class TModbusViewDelegate;
class TModbusViewModel;
class TStateImageList;
class TZelvoModbus;

class TModbusView : public QTableView, public rezidiz::TComponent {
    Q_OBJECT
public:
    explicit TModbusView(QWidget* Parent = nullptr);
    ~TModbusView() override;

    // The device component shown; may be null.
    TZelvoModbus* ZelvoModbus() const { return oZelvoModbus; }
    void SetZelvoModbus(TZelvoModbus* Value);

    // The state pictures painted in the cells; without them column 1 shows no
    // relay, timer or flow graphics and column 0 no images.
    const TStateImageList* Images() const { return FImages; }
    void SetImages(const TStateImageList* Value);

    // Whether the flow bar is drawn through the style; only its text otherwise.
    bool ThemedDrawing() const { return FThemedDrawing; }
    void SetThemedDrawing(bool Value);

    // Repaints one row, or the whole grid.
    void InvalidateRow(int32_t Row);
    void Invalidate();

    // Hit-testing as for clicks: the cell under Point (viewport coordinates)
    // when Point lies inside that cell's display rectangle.
    bool CellAt(QPoint Point, int32_t& Row, int32_t& Column) const;
    QRect CellRect(int32_t Row, int32_t Column) const;

    // The face of the button in column 2 of Row, from the pointer's position
    // and the mouse buttons as they are now.
    TButtonFace ButtonFace(int32_t Row) const;

    // Whether the cell is linked to the current cell: one of a selected
    // decoded cell's registers, or a decoded cell the selected register feeds.
    bool IsLinked(int32_t Row, int32_t Column) const;

    // The in-place edit running now, if any.
    TModbusEditLink* EditLink() const;
    // Commits the running edit and removes its editor; false when committing
    // raised (reported through the exception handler), the editor then stays.
    bool EndEditNode();
    // Removes the running editor without storing anything.
    void CancelEditNode();

protected:
    // Forgets the device component when it goes.
    void Notification(rezidiz::TComponent* AComponent, rezidiz::TOperation Operation) override;
    // Sets the columns, options and rows up anew, as at creation; runs again
    // whenever the style changes, so moved or resized columns come back.
    virtual void CreateWnd();
    // Runs the button of the cell under Point, if any: row 0 starts the link,
    // rows 1 and 2 refresh the port list, row 4 reads the register image.
    virtual void Click(QPoint Point);

    void changeEvent(QEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    void TrackButtonUnder(QPoint Point);
    void LinkCurrentCell(const QModelIndex& Current);

    TZelvoModbus* oZelvoModbus = nullptr;
    const TStateImageList* FImages = nullptr;
    bool FThemedDrawing = true;
    TModbusViewModel* FModel;
    TModbusViewDelegate* FDelegate;
    int32_t FButtonUnderPointer = -1;  // row of the button cell the pointer is over
    QPersistentModelIndex FPressedIndex;
    std::vector<std::pair<int32_t, int32_t>> FLinked;  // row, column; sorted
};

}  // namespace zelvo
