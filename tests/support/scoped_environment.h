/*
 * The constructor remembers whether Name was set, and its old value, before setting Value. The
 * destructor restores that value or unsets Name; copies are deleted so that no restore runs twice.
 */
#pragma once
// Sets an environment variable for one test and restores it afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace zelvo {

class TScopedEnvironment {
public:
    TScopedEnvironment(const char* Name, const char* Value) : FName(Name)
    {
        if (const char* Old = std::getenv(Name))
            FOld = Old;
        setenv(Name, Value, 1);
    }
    ~TScopedEnvironment()
    {
        if (FOld)
            setenv(FName.c_str(), FOld->c_str(), 1);
        else
            unsetenv(FName.c_str());
    }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

}  // namespace zelvo
