/*
 * Chooses and fills the editor widget for a device grid cell from the TZelvoModbus the view holds,
 * and writes the committed value back into that object. CreateEditControl picks a spin editor, an
 * editable host box (TCP only) or a fixed drop-down by row and column. ApplyEdit reads the
 * widget's value, finds the same cell again by FNode and FColumn, stores the value and invalidates
 * the row. Both re-read the device from the view: without one, the editor keeps its defaults and
 * nothing is stored.
 */
#include "ui/ex_edit_link.h"

#include "device/zelvo_modbus.h"
#include "device/zelvo_texts.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/spin_edit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zelvo {
namespace {

constexpr int32_t SpinMinimum = 0;
constexpr int32_t SpinMaximum = 99;
// The last item of the port list: a path the system's list does not show.
constexpr const char* OtherPortItem = "Other\u2026";
// Marks the "Other…" item, so ApplyEdit recognises it by its data rather than by its text.
constexpr int OtherPortRole = Qt::UserRole + 1;

// The first item whose text equals the list's current text, letter case
// ignored; -1 when nothing is selected.
int32_t ListValue(const QComboBox& List)
{
    if (List.currentIndex() < 0)
        return -1;
    // MatchFixedString compares without regard to letter case. With duplicate captions the first
    // index wins, so the result may differ from currentIndex.
    return List.findText(List.currentText(), Qt::MatchFixedString);
}

}  // namespace

void TModbusExEditLink::CreateEditControl(TModbusView* Tree, int32_t Node, int32_t Column)
{
    // FTree is set here, not in PrepareEdit. SetEditControl(nullptr) retires any control left from
    // an earlier edit.
    TModbusEditLink::CreateEditControl(Tree, Node, Column);
    FTree = Tree;
    SetEditControl(nullptr);
    if (!FTree)
        return;
    const TZelvoModbus* Device = FTree->ZelvoModbus();
    QWidget* Parent = FTree->viewport();

    // The register lives in column 0 of its row, the address in column 1.
    if ((Node == row::Register && Column == 0) || (Node == row::Address && Column == 1)) {
        auto* Spin = new TModbusSpinEdit(Parent);
        Spin->hide();
        Spin->setRange(SpinMinimum, SpinMaximum);
        Spin->setSingleStep(1);
        // An address above 99 is shown as 99 (247 shows 99). The register number is passed on as
        // it is.
        if (Device)
            Spin->setValue(Node == row::Register ? int32_t(Device->iReadRegister)
                                                 : int32_t(std::min<uint32_t>(Device->iModbusAdress, SpinMaximum)));
        SetEditControl(Spin);
        return;
    }
    // Tested before the general Port case: with TCP the Port row edits a host, not a serial port.
    if (Column == 1 && Node == row::Port && Device && Device->iModbusProtokoll == mbpTCP) {
        // A host is typed, or one of the last ones taken again.
        auto* Hosts = new QComboBox(Parent);
        Hosts->hide();
        Hosts->setEditable(true);
        // NoInsert keeps typed text out of the list. A host is remembered only by ApplyEdit,
        // through RememberTcpHost.
        Hosts->setInsertPolicy(QComboBox::NoInsert);
        for (const std::string& Host : Device->oTcpHosts)
            Hosts->addItem(QString::fromStdString(Host));
        Hosts->setEditText(QString::fromStdString(Device->oTcpHost));
        Hosts->lineEdit()->setPlaceholderText(QStringLiteral("host[:port]"));
        // activated fires only on a user's choice, not on setEditText, so filling the box commits
        // nothing.
        QObject::connect(Hosts, &QComboBox::activated, this, [this] { EditorSelect(); });
        SetEditControl(Hosts);
        return;
    }
    if (Column == 1 && (Node == row::Protocol || Node == row::Port)) {
        auto* List = new QComboBox(Parent);
        List->hide();
        List->setEditable(false);
        if (Node == row::Protocol) {
            for (std::string_view Name : ModbusProtokollNames)
                List->addItem(QString::fromUtf8(Name.data(), qsizetype(Name.size())));
        } else if (Device) {
            // Item i stands for oComList[i], so an item's index is the value stored as oComIndex.
            for (int32_t i = 0; i < int32_t(Device->oComList.size()); ++i)
                List->addItem(QString::fromStdString(Device->ComPortCaption(i)));
            List->addItem(QString::fromUtf8(OtherPortItem));
            List->setItemData(List->count() - 1, true, OtherPortRole);
        }
        int32_t Selected = -1;
        if (Device)
            Selected = Node == row::Protocol ? int32_t(Device->iModbusProtokoll) : Device->oComIndex;
        // An index outside the list leaves nothing selected. For example, an oComIndex of 7 with
        // four items reads as -1 in ApplyEdit.
        List->setCurrentIndex(Selected >= 0 && Selected < List->count() ? Selected : -1);
        QObject::connect(List, &QComboBox::activated, this, [this] { EditorSelect(); });
        SetEditControl(List);
    }
}

bool TModbusExEditLink::ApplyEdit()
{
    // The base result is returned unchanged; everything after it only stores.
    const bool Result = TModbusEditLink::ApplyEdit();
    int32_t Value = 0;
    // The host box is a QComboBox too, so it yields a list index here, which the TCP branch does
    // not use.
    if (const auto* List = qobject_cast<const QComboBox*>(FEdit.data()))
        Value = ListValue(*List);
    else if (const auto* Spin = dynamic_cast<const TModbusSpinEdit*>(FEdit.data()))
        Value = Spin->TypedValue();

    TZelvoModbus* Device = FTree ? FTree->ZelvoModbus() : nullptr;
    if (!Device)
        return Result;
    // The branches match the cells CreateEditControl serves; any other cell stores nothing.
    if (FNode == row::Register && FColumn == 0) {
        Device->iReadRegister = uint16_t(Value);
        FTree->InvalidateRow(FNode);
        // Storing the register number also starts the read of that register at once.
        FTree->ReadRegister(uint16_t(Value));
    } else if (FColumn == 1 && FNode == row::Address) {
        Device->iModbusAdress = uint32_t(Value);
        FTree->InvalidateRow(FNode);
    } else if (FColumn == 1 && FNode == row::Protocol) {
        // -1 (nothing chosen) is kept as 255, a value without a name.
        Device->iModbusProtokoll = TModbusProtokoll(uint8_t(Value));
        FTree->InvalidateRow(FNode);
    } else if (FColumn == 1 && FNode == row::Port && Device->iModbusProtokoll == mbpTCP) {
        // Only a host the link can use is kept; anything else leaves the last.
        const auto* Hosts = qobject_cast<const QComboBox*>(FEdit.data());
        const std::string Host = Hosts ? Hosts->currentText().trimmed().toStdString() : std::string();
        // Text that ParseTcpEndpoint rejects, such as an empty box, leaves the stored host as it
        // was, but the row still repaints.
        if (rezidiz::ParseTcpEndpoint(Host))
            Device->RememberTcpHost(Host);
        FTree->InvalidateRow(FNode);
    } else if (FColumn == 1 && FNode == row::Port) {
        const auto* List = qobject_cast<const QComboBox*>(FEdit.data());
        if (List && List->currentData(OtherPortRole).toBool()) {
            // Asked once the editor is gone: the selection stays until a
            // path is given.
            QTimer::singleShot(0, FTree, [Tree = QPointer<TModbusView>(FTree)] {
                if (Tree)
                    Tree->AskOtherPort();
            });
            return Result;
        }
        // A -1 from an empty selection is stored as it is.
        Device->oComIndex = Value;
        FTree->InvalidateRow(FNode);
    }
    return Result;
}

}  // namespace zelvo
