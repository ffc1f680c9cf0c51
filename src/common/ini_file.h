#pragma once
// TIniFile: a settings file in INI format, read and written key by key.
// Section and key names are matched without regard to case. Reading never
// fails: a missing file, section or key gives the default, and so does a
// value that is not an integer where an integer is asked for. Every write
// goes to the file at once and keeps what else the file holds (comments,
// other sections and keys).

#include <cstdint>
#include <memory>
#include <string>

namespace zelvo {

class TIniFile {
public:
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const;
    // Decimal with an optional sign, or hexadecimal after "0x" or "$" (up to
    // 32 bits, taken as their bit pattern); anything else gives Default.
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;

    // Creates the file, and its folder when that is missing; the file is
    // replaced as a whole, never left half written. Line breaks in Value are
    // dropped, so a value cannot add keys. A failed write raises
    // std::system_error whose message names the file.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);

    // Between BeginUpdate and EndUpdate writes are collected (reads see
    // them) and the file is replaced once, at EndUpdate: a window that keeps
    // twenty values when it closes writes its file once, not twenty times.
    // BeginUpdate raises as a write would when the file cannot be read;
    // EndUpdate raises as a write does. An update never ended leaves the
    // file as it was.
    void BeginUpdate();
    void EndUpdate();

private:
    struct TPending;

    std::string FFileName;
    std::shared_ptr<TPending> FPending;
};

// The integer a settings value stands for, by the rule of ReadInteger; false
// when it stands for none.
bool ParseIniInteger(const std::string& Text, int32_t& Value);

}  // namespace zelvo
