#pragma once
// TModbusExEditLink: the in-place editors of the device data grid.
//   row 0, column 1: protocol, a drop-down list of the four protocol names;
//   row 1, column 1: serial port, a drop-down list of the device's ports and
//                    "Other…", which asks for a path;
//   row 2, column 1: device address, a spin editor 0..99;
//   row 5, column 0: register to read, a spin editor 0..99.
// Lists commit as soon as their selection changes. Committing stores the value
// straight into the device component; the register number also starts the
// read of that register. Protocol, port and address take effect at the next
// start of the link.

#include "ui/edit_link.h"

namespace zelvo {

class TModbusExEditLink : public TModbusEditLink {
public:
    bool ApplyEdit() override;

protected:
    void CreateEditControl(TModbusView* Tree, int32_t Node, int32_t Column) override;
};

}  // namespace zelvo
