// Whether polling starts at launch: asked for, on any line; resumed, only on
// the line it ran on.

#include "session/launch_polling.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(LaunchPolling, ResumesOnlyOnTheLineItRanOn)
{
    struct TCase {
        bool Asked;
        bool WasPolling;
        const char* Saved;
        const char* Launch;
        TLaunchPolling Expected;
    };
    const TCase Cases[] = {
        {false, false, "/dev/ttyUSB0", "/dev/ttyUSB0", lpStay},
        {false, true, "/dev/ttyUSB0", "/dev/ttyUSB0", lpStart},
        {false, true, "/dev/ttyUSB0", "ttyUSB0", lpStart},  // the same line, named short
        {false, true, "/dev/ttyUSB0", "/dev/pts/4", lpIdleLine},
        {false, true, "", "/dev/pts/4", lpIdleLine},
        {true, false, "/dev/ttyUSB0", "/dev/pts/4", lpStart},
        {true, true, "/dev/ttyUSB0", "/dev/pts/4", lpStart},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(LaunchPolling(Case.Asked, Case.WasPolling, Case.Saved, Case.Launch), Case.Expected)
            << Case.Asked << Case.WasPolling << " " << Case.Saved << " -> " << Case.Launch;

    // Kept as on only while it runs on the chosen port.
    EXPECT_TRUE(KeepsPollingOn(true, "/dev/ttyUSB0", "ttyUSB0"));
    EXPECT_FALSE(KeepsPollingOn(true, "/dev/ttyUSB0", "/dev/ttyUSB1"));
    EXPECT_FALSE(KeepsPollingOn(false, "/dev/ttyUSB0", "/dev/ttyUSB0"));
}

}  // namespace
}  // namespace zelvo
