#pragma once
// TModbusView: the device data grid, 32 rows by 10 columns, and the
// program's command surface: button cells in column 2 start the link,
// refresh the port list and read the register image; four cells are edited
// in place. It is a sink of the reads: what was read is shown from the last
// reading it was handed (TakeRead), with the freshness it is told; the link
// settings it edits are the device component's, asked at paint time.
//
// A QTableView over TModbusViewModel (the reading held, the texts and
// images) with TModbusViewDelegate (drawing over cells, in-place editors).
// It refers to the device component without owning it and forgets it when
// the component is destroyed.

#include "modbus/component.h"
#include "ui/modbus_view_painting.h"
#include "ui/sensor_marks.h"

#include <QColor>
#include <QPersistentModelIndex>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zelvo {

class TModbusEditLink;
class TModbusViewDelegate;
class TModbusViewModel;
class TStateImageList;
class TZelvoModbus;
struct TPollRead;
struct TZelvoReading;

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

    // Whether the device data shown is current. When it is not (no link),
    // the values stay visible but are drawn greyed out.
    bool DataCurrent() const { return FDataCurrent; }
    void SetDataCurrent(bool Value);
    // How current the data is, shown beside the lamp: a word in a colour,
    // and the whole sentence as the cell's tool tip. Image, when given, is
    // the lamp's picture, so that lamp and word tell the same; without one
    // the lamp shows whether the connection is open.
    const QString& LinkStateText() const { return FLinkStateText; }
    const QString& LinkStateToolTip() const { return FLinkStateToolTip; }
    const QColor& LinkStateColor() const { return FLinkStateColor; }
    int32_t LinkImage() const { return FLinkImage; }
    void SetLinkState(const QString& Text, const QString& ToolTip, const QColor& Color, int32_t Image = -1);

    // Maintenance marks on the sensors' rows: a tint and a corner mark, and
    // their words in the rows' tool tips.
    const TSensorMarks& SensorMarks() const { return FSensorMarks; }
    void SetSensorMarks(const TSensorMarks& Marks);

    // A finished read of the address shown, or of another one (then the
    // values held are another device's and are forgotten): a decoded image
    // is what the grid shows from now on. The cells whose showing changed
    // are repainted through the model's dataChanged.
    void TakeRead(const TPollRead& Read);
    // The address read now: values held of another address are forgotten.
    void ShowAddress(uint8_t Address);
    // What was read, as last handed; the reading of nothing read before.
    const TZelvoReading& Reading() const;

    // Something shown changed (a link setting, the freshness): repaints the
    // cells whose shown content changed, through the model's dataChanged,
    // once control is back in the event loop.
    void RefreshCells();
    // Repaints one row, or the whole grid, for what the cells' contents do
    // not tell (pictures, drawing, button faces); the cells' contents are
    // compared anew as well.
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

    // Runs the button in column 2 of Row, as a click on it does: row 0
    // starts the link, rows 1 and 2 refresh the port list, row 4 reads the
    // register image. Nothing for other rows or without a device component.
    void PressButton(int32_t Row);

    // Set by the window that owns the link: the start button calls it
    // instead of starting the device component itself, so that it starts
    // the link the way the window's own command does.
    std::function<void()> OnStartLink;
    // Likewise for the read button and a register chosen to be read: the
    // window's reads go through its poll service, which hands them out.
    std::function<void()> OnReadOnce;
    std::function<void(uint16_t Register)> OnReadRegister;
    // Reads Register through OnReadRegister, else from the device component.
    void ReadRegister(uint16_t Register);

    // Told by the in-place editors when a value was stored.
    void EditStored(int32_t Row);
    // "Other…" in the port list: asks for the path of a port that the
    // system's list does not show (a pseudo-terminal, a by-id, rfcomm or
    // socat link), selects it and keeps it among the ports offered.
    void AskOtherPort();

signals:
    // An in-place edit stored a value in the device component.
    void Edited(int Row);

protected:
    // Forgets the device component when it goes.
    void Notification(rezidiz::TComponent* AComponent, rezidiz::TOperation Operation) override;
    // Sets the columns, options and rows up anew, as at creation; runs again
    // whenever the style changes, so moved or resized columns come back.
    virtual void CreateWnd();
    // Runs the button of the cell under Point, if any.
    virtual void Click(QPoint Point);

    void changeEvent(QEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
    // Space, Enter or Return on a button cell runs its button; Enter,
    // Return or typing on an editable cell opens its editor (what was typed
    // goes into it).
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    // A key that types a visible character.
    static bool IsTypedText(const QKeyEvent& Event);
    // Opens the editor of Index and hands it the key that was Typed, if any.
    void EditTyping(const QModelIndex& Index, QKeyEvent* Typed);
    // Repaints a row for the button faces alone.
    void RepaintRow(int32_t Row);
    void TrackButtonUnder(QPoint Point);
    void LinkCurrentCell(const QModelIndex& Current);

    TZelvoModbus* oZelvoModbus = nullptr;
    const TStateImageList* FImages = nullptr;
    bool FThemedDrawing = true;
    bool FDataCurrent = true;
    QString FLinkStateText;
    QString FLinkStateToolTip;
    QColor FLinkStateColor;
    int32_t FLinkImage = -1;  // none: the connection's own
    TSensorMarks FSensorMarks{};
    TModbusViewModel* FModel;
    TModbusViewDelegate* FDelegate;
    bool FRefreshPending = false;
    int32_t FButtonUnderPointer = -1;  // row of the button cell the pointer is over
    QPersistentModelIndex FPressedIndex;
    std::vector<std::pair<int32_t, int32_t>> FLinked;  // row, column; sorted
};

}  // namespace zelvo
