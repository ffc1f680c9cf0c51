#pragma once
// TStatusMemory: the last status text the device component showed and the
// last one that told of a failure (a read without a normal reply, a link
// error the program caught), kept for the service snapshot.

#include <string>

namespace zelvo {

class TStatusMemory {
public:
    // A status text of the device component; the outcome texts of failed
    // transactions count as errors too.
    void Status(const std::string& Text);
    // An error the program caught (e.g. "Could not open serial port").
    void Error(const std::string& Text);

    const std::string& LastStatus() const { return FLastStatus; }
    const std::string& LastError() const { return FLastError; }

private:
    std::string FLastStatus;
    std::string FLastError;
};

}  // namespace zelvo
