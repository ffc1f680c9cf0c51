/*
 * Writes the settings in use as one semicolon-separated text: the program, then either the TCP
 * line or the serial port with its framing and baud, then the addresses, the poll interval if
 * there is one, and the stale limit.
 */
#include "store/settings_text.h"

namespace zelvo {

std::string SettingsInUseText(const TSettingsInUse& Settings)
{
    std::string Text = Settings.Program + "; ";
    if (!Settings.Tcp.empty())
        Text += "tcp " + Settings.Tcp;
    else
        Text += "port " + (Settings.Port.empty() ? std::string("(first found)") : Settings.Port) + "; " +
                (Settings.Ascii ? "ascii " : "rtu ") + std::to_string(Settings.Baud) + " baud";
    // One address gives "address 3"; two give "addresses 3,5".
    Text += "; address" + std::string(Settings.Addresses.size() > 1 ? "es " : " ");
    for (size_t i = 0; i < Settings.Addresses.size(); ++i)
        Text += (i ? "," : "") + std::to_string(Settings.Addresses[i]);
    if (Settings.PollMs)
        Text += "; poll " + std::to_string(*Settings.PollMs) + " ms";
    Text += "; stale after " + std::to_string(Settings.StaleAfterSeconds) + " s";
    return Text;
}

}  // namespace zelvo
