/*
 * Trims a unit text; only an exact "C" after trimming becomes "°C".
 */
#include "device/zelvo_texts.h"

#include "common/trimmed.h"

namespace zelvo {

std::string PeopleUnit(std::string_view Unit)
{
    std::string Name = Trimmed(Unit);
    return Name == "C" ? "°C" : Name;
}

}  // namespace zelvo
