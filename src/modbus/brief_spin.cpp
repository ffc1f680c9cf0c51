#include "modbus/brief_spin_p.h"

#include <sched.h>

namespace rezidiz {

namespace {

bool MoreThanOneCpu()
{
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) != 0)
        return false;
    return CPU_COUNT(&Set) > 1;
}

}  // namespace

bool SpinningPays()
{
    // The process's CPU set, taken once: the library does not follow a
    // later change of affinity.
    static const bool Pays = MoreThanOneCpu();
    return Pays;
}

}  // namespace rezidiz
