#pragma once
// TModbusEditLink: one in-place edit of a grid cell. The grid's delegate
// creates one per edit (PrepareEdit makes the editor control), places it
// (SetBounds), and ends it by committing (EndEdit) or cancelling (CancelEdit);
// releasing the link destroys the control, deferred to the event loop since
// an edit may end inside the control's own key handling.
//
// The base link creates no control and stores nothing; TModbusExEditLink
// (ex_edit_link.h) is the one the grid uses.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>

class QKeyEvent;

namespace zelvo {

class TModbusView;

class TModbusEditLink : public QObject {
public:
    TModbusEditLink() = default;
    ~TModbusEditLink() override;

    // Remembers the cell and creates its control (hidden, a child of the
    // grid's viewport); true.
    bool PrepareEdit(TModbusView* Tree, int32_t Node, int32_t Column);
    // Places the control on Rect stretched to the right edge of the column.
    void SetBounds(const QRect& Rect);
    // Stores the edited value (ApplyEdit) and repaints the row; returns
    // ApplyEdit's result. An error from storing passes to the caller and the
    // edit goes on.
    bool EndEdit();
    // Stores nothing; true.
    bool CancelEdit();
    virtual bool ApplyEdit();

    QWidget* Edit() const { return FEdit; }
    TModbusView* Tree() const { return FTree; }
    int32_t Node() const { return FNode; }
    int32_t Column() const { return FColumn; }

    // Key handlers of the control; true when the key was consumed.
    // Enter commits; Escape is consumed and cancels when it is released; Up
    // and Down without modifiers (for a list, only while it is closed) commit
    // and move the grid's focus to the row above or below, a spin editor
    // stepping its value first.
    bool EditorKeyDown(QKeyEvent& Key);
    bool EditorKeyUp(QKeyEvent& Key);
    // A drop-down list's selection changed: commit at once.
    void EditorSelect();

protected:
    virtual void CreateEditControl(TModbusView* Tree, int32_t Node, int32_t Column);
    // Replaces the control: a list loses its items, then the old control goes.
    void SetEditControl(QWidget* Control);

    QPointer<QWidget> FEdit;
    TModbusView* FTree = nullptr;
    int32_t FNode = -1;
    int32_t FColumn = -1;
};

}  // namespace zelvo
