#include "support/background_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using TClock = std::chrono::steady_clock;

void MakePipe(rezidiz::TUniqueFd& Read, rezidiz::TUniqueFd& Write)
{
    int Fds[2];
    if (::pipe2(Fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    Read.Reset(Fds[0]);
    Write.Reset(Fds[1]);
}

}  // namespace

TBackgroundProgram::TBackgroundProgram(const std::string& Program, const std::vector<std::string>& Args)
{
    rezidiz::TUniqueFd OutWrite, ErrWrite;
    MakePipe(FOut, OutWrite);
    MakePipe(FErrPipe, ErrWrite);

    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, OutWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrWrite.Get(), 2);
    // The child starts with no signal blocked, whatever the test thread has.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t None;
    sigemptyset(&None);
    posix_spawnattr_setsigmask(&Attributes, &None);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK);
    const int Failed = ::posix_spawn(&FPid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed != 0)
        throw std::system_error(Failed, std::generic_category(), "posix_spawn " + Program);
}

TBackgroundProgram::~TBackgroundProgram()
{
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
        Collect(std::chrono::milliseconds(10));
    }
    FEnded = true;
    for (int Round = 0; Round < 50 && FErrPipe.Valid(); ++Round)
        Collect(std::chrono::milliseconds(20));
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace testsupport
