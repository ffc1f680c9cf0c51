#pragma once
// The number format of the device's readings: 8 significant digits, written
// with exactly 2 decimals and thousands separators ("1,234.50"), or in
// scientific notation ("1.2345679E+9") once the integer part needs more than
// 8 digits. Not-a-number and infinite values read "NaN", "INF" and "-INF".

#include <locale>
#include <string>

namespace zelvo {

// The separators a number is written with, as UTF-8 text (some locales use
// characters beyond ASCII, such as a narrow no-break space).
struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";

    bool operator==(const TFormatSettings&) const = default;
};

// The separators of Locale.
TFormatSettings FormatSettingsOf(const std::locale& Locale);
// The separators of the user's locale (the environment's LANG / LC_*); "."
// and "," when that locale cannot be loaded.
TFormatSettings UserFormatSettings();

// The settings the device component formats with: the user's, unless a
// program or test sets others.
const TFormatSettings& DefaultFormatSettings();
void SetDefaultFormatSettings(const TFormatSettings& Settings);

std::string FormatNumber(double Value, const TFormatSettings& Settings);
std::string FormatNumber(double Value);

}  // namespace zelvo
