#pragma once
// Indices into the main window's list of four state pictures.

#include <cstdint>

namespace zelvo {

inline constexpr int32_t ImageNone = -1;
inline constexpr int32_t ImageItemDisable = 0;  // grey lamp
inline constexpr int32_t ImageItemEnable = 1;   // lit lamp
inline constexpr int32_t ImageOkButton = 2;     // green tick
inline constexpr int32_t ImageStop = 3;         // red stop

}  // namespace zelvo
