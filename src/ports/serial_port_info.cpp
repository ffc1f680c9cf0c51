/*
 * Names ports for people: the device's file name, a one-line description from the USB facts, a
 * natural order of paths, and the list of holding processes. Nothing here touches the system.
 */
#include "ports/serial_port_info.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zelvo {

namespace {
bool IsDigit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }
}  // namespace

std::string PortName(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string DescribePort(const TSerialPortInfo& Port)
{
    std::string Text = PortName(Port.Path);
    if (!Port.Present)
        return Text + " (not present)";
    std::string Model = Port.Manufacturer;
    // Many adapters repeat the maker in the product name.
    if (!Port.Product.empty() && Port.Product.rfind(Port.Manufacturer, 0) != 0)
        Model += (Model.empty() ? "" : " ") + Port.Product;
    else if (!Port.Product.empty())
        Model = Port.Product;
    if (Model.empty() && !Port.Vid.empty())
        Model = "USB " + Port.Vid + ":" + Port.Pid;
    if (!Model.empty())
        Text += " \u2014 " + Model;
    if (!Port.Serial.empty())
        Text += " (" + Port.Serial + ")";
    return Text;
}

bool PortPathLess(const std::string& A, const std::string& B)
{
    size_t i = 0;
    size_t j = 0;
    while (i < A.size() && j < B.size()) {
        // Digit runs compare as numbers: for ttyS2 and ttyS10 the runs 2 and 10 have lengths 1 and
        // 2, so ttyS2 comes first.
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            const size_t si = i;
            const size_t sj = j;
            while (i < A.size() && IsDigit(A[i]))
                ++i;
            while (j < B.size() && IsDigit(B[j]))
                ++j;
            // The numbers without leading zeros: the longer one is larger.
            std::string_view na(A.data() + si, i - si);
            std::string_view nb(B.data() + sj, j - sj);
            // The min keeps an all-zero run as an empty view, so "00" and "0" compare equal.
            na.remove_prefix(std::min(na.find_first_not_of('0'), na.size()));
            nb.remove_prefix(std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            continue;
        }
        if (A[i] != B[j])
            return A[i] < B[j];
        ++i;
        ++j;
    }
    // One name ran out first, so the shorter remainder wins: ttyS comes before ttyS0.
    if ((A.size() - i) != (B.size() - j))
        return A.size() - i < B.size() - j;
    return A < B;  // equal by value ("ttyS01" and "ttyS1"): any fixed order
}

std::string HoldersText(const std::vector<TPortHolder>& Holders)
{
    std::string Text;
    for (const TPortHolder& Holder : Holders) {
        if (!Text.empty())
            Text += ", ";
        Text += Holder.Program + " (pid " + std::to_string(Holder.Pid) + ")";
    }
    return Text;
}

}  // namespace zelvo
