#pragma once
// The enumerations of the device model.

#include <cstdint>

namespace zelvo {

// The device's protocol generation, told by the marker in its register image.
enum TModbusType : uint8_t { mdtUnknow, mdtV6, mdtV5, mdtV518 };

// The link protocol the user chooses. Kept in one byte, it may hold values
// beyond the last member (from a hand-edited settings file).
enum TModbusProtokoll : uint8_t { mbpRTU, mbpAscii, mbpTCP, mbpKabelCheck };

// The link state a status event would carry.
enum TModbusStatus : uint8_t { mbsUnknow, mbsOpen, mbsClose };

}  // namespace zelvo
