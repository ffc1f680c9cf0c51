#pragma once
// The broker password is read from a file, never taken from the command line
// (where every user of the machine could see it in the process list).

#include <string>

namespace zelvo::mqtt {

// The file's first line without its line end. Throws std::runtime_error naming
// the file (never its content) when it cannot be read or the line is empty.
std::string ReadPasswordFile(const std::string& Path);

}  // namespace zelvo::mqtt
