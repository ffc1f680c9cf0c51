/*
 * Starts a program through SpawnProgram with the write ends of two pipes, one for its standard
 * output and one for its standard error. ReadLine and Wait both drive Collect, which reads at most
 * one chunk from each ready pipe per call, into FOutText or FErr. FEnded is set once the process
 * has been reaped, and from then on Signal and the destructor leave its pid alone.
 */
#include "support/background_program.h"
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace testsupport {

namespace {

using TClock = std::chrono::steady_clock;

}  // namespace

TBackgroundProgram::TBackgroundProgram(const std::string& Program, const std::vector<std::string>& Args)
{
    // Only the read ends are kept as members; the write ends are local to the constructor.
    rezidiz::TUniqueFd OutWrite, ErrWrite;
    MakePipe(FOut, OutWrite);
    MakePipe(FErrPipe, ErrWrite);

    FPid = SpawnProgram(Program, Args, OutWrite.Get(), ErrWrite.Get());
}

TBackgroundProgram::~TBackgroundProgram()
{
    // A process that is still running is killed and then reaped, and waitpid is retried when a
    // signal interrupts it, so no zombie outlives the object.
    if (!FEnded) {
        ::kill(FPid, SIGKILL);
        int Status = 0;
        while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
        }
    }
}

void TBackgroundProgram::Collect(std::chrono::milliseconds Within)
{
    pollfd Fds[2] = {{FOut.Get(), POLLIN, 0}, {FErrPipe.Get(), POLLIN, 0}};
    if (::poll(Fds, 2, static_cast<int>(Within.count())) <= 0)
        return;
    rezidiz::TUniqueFd* Pipes[2] = {&FOut, &FErrPipe};
    std::string* Texts[2] = {&FOutText, &FErr};
    for (int i = 0; i < 2; ++i) {
        if (!Pipes[i]->Valid() || Fds[i].revents == 0)
            continue;
        char Chunk[4096];
        const ssize_t n = ::read(Pipes[i]->Get(), Chunk, sizeof Chunk);
        // A read of zero bytes or a failed read resets that pipe; ReadLine stops waiting once both
        // pipes are reset.
        if (n > 0)
            Texts[i]->append(Chunk, static_cast<size_t>(n));
        else
            Pipes[i]->Reset();  // end of output
    }
}

std::optional<std::string> TBackgroundProgram::ReadLine(std::chrono::milliseconds Within)
{
    const auto Deadline = TClock::now() + Within;
    for (;;) {
        const size_t End = FOutText.find('\n');
        if (End != std::string::npos) {
            std::string Line = FOutText.substr(0, End);
            FOutText.erase(0, End + 1);
            return Line;
        }
        // This is rounded up, so 0.4 ms left still polls for 1 ms instead of 0 ms.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0 || (!FOut.Valid() && !FErrPipe.Valid()))
            return std::nullopt;
        Collect(Left);
    }
}

void TBackgroundProgram::Signal(int Signal) const
{
    if (!FEnded)
        ::kill(FPid, Signal);
}

int TBackgroundProgram::Wait(std::chrono::milliseconds Within)
{
    const auto Deadline = TClock::now() + Within;
    int Status = 0;
    for (;;) {
        const pid_t Done = ::waitpid(FPid, &Status, WNOHANG);
        if (Done == FPid)
            break;
        if (TClock::now() >= Deadline) {
            ::kill(FPid, SIGKILL);
            while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
            }
            FEnded = true;
            return -1;
        }
        // Reading while waiting keeps a full pipe from stalling the program.
        Collect(std::chrono::milliseconds(10));
    }
    FEnded = true;
    // Standard error is drained after exit for up to 50 rounds of 20 ms, about one second, and
    // each round also reads standard output.
    for (int Round = 0; Round < 50 && FErrPipe.Valid(); ++Round)
        Collect(std::chrono::milliseconds(20));
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace testsupport
