#include "mqtt/password_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zelvo::mqtt {

std::string ReadPasswordFile(const std::string& Path)
{
    std::ifstream File(Path);
    if (!File)
        throw std::runtime_error("Could not read the password file " + Path + ": " + std::strerror(errno));
    std::string Line;
    std::getline(File, Line);
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    if (Line.empty())
        throw std::runtime_error("The password file " + Path + " holds no password on its first line");
    return Line;
}

}  // namespace zelvo::mqtt
