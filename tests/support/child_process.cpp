/*
 * Starts a program with posix_spawn. Its standard input is a memory file or /dev/null, and its
 * standard output and error are pipes or /dev/null. Collect reads both pipes into FText, ReadLine
 * takes lines of one stream from there, and Wait reaps the process while reading and then drains
 * what is left. FEnded marks a reaped process, after which Signal and the destructor do nothing.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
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
    // O_CLOEXEC keeps both ends out of the child, which gets only the dup2 copies on descriptors 0
    // to 2; those copies do not carry the flag.
    if (::pipe2(Fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    Read.Reset(Fds[0]);
    Write.Reset(Fds[1]);
}

// The input as a file in memory: the program reads it at its own pace and
// the test never blocks writing it.
rezidiz::TUniqueFd InputFile(const std::string& Text)
{
    rezidiz::TUniqueFd File(::memfd_create("child-input", MFD_CLOEXEC));
    if (!File.Valid())
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    for (size_t Done = 0; Done < Text.size();) {
        const ssize_t n = ::write(File.Get(), Text.data() + Done, Text.size() - Done);
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "write");
        Done += static_cast<size_t>(n);
    }
    ::lseek(File.Get(), 0, SEEK_SET);
    return File;
}

// The test's environment with Extra set on top, as "NAME=value" strings.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& Extra)
{
    std::vector<std::string> Result;
    // Entries whose name appears in Extra are dropped here, and the Extra values are appended
    // afterwards. So with PATH=/bin in the environment and {PATH, /x} in Extra, the result holds
    // only PATH=/x.
    for (char** Entry = environ; *Entry; ++Entry) {
        const std::string Text = *Entry;
        const std::string Name = Text.substr(0, Text.find('='));
        bool Replaced = false;
        for (const auto& [ExtraName, Value] : Extra)
            Replaced = Replaced || ExtraName == Name;
        if (!Replaced)
            Result.push_back(Text);
    }
    for (const auto& [Name, Value] : Extra)
        Result.push_back(Name + "=" + Value);
    return Result;
}

int ExitCode(int Status)
{
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace

TChildProcess::TChildProcess(const std::string& Program, const std::vector<std::string>& Args,
                             const TChildOptions& Options)
{
    std::vector<char*> Argv;
    // argv[0] is Program, and the pointers refer to Program and Args, which live until posix_spawn
    // has returned.
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    // EnvironmentText must outlive the spawn, since Envp points into its strings.
    std::vector<std::string> EnvironmentText = Environment(Options.Environment);
    std::vector<char*> Envp;
    for (std::string& Entry : EnvironmentText)
        Envp.push_back(Entry.data());
    Envp.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // Input and the write ends stay open past posix_spawn, which is when the child gets its
    // copies.
    rezidiz::TUniqueFd Input;
    if (Options.Input) {
        Input = InputFile(*Options.Input);
        posix_spawn_file_actions_adddup2(&Actions, Input.Get(), 0);
    } else {
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    }
    rezidiz::TUniqueFd Write[2];
    for (int Fd = 1; Fd <= 2; ++Fd) {
        if (Options.DiscardOutput) {
            posix_spawn_file_actions_addopen(&Actions, Fd, "/dev/null", O_WRONLY, 0);
        } else {
            MakePipe(FPipe[Fd - 1], Write[Fd - 1]);
            posix_spawn_file_actions_adddup2(&Actions, Write[Fd - 1].Get(), Fd);
        }
    }
    // The child starts with no signal blocked, whatever the test thread has.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t None;
    sigemptyset(&None);
    posix_spawnattr_setsigmask(&Attributes, &None);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does not search PATH, so Program must be a path. It returns an error number
    // instead of setting errno, which is why Failed goes into the exception.
    const int Failed = ::posix_spawn(&FPid, Program.c_str(), &Actions, &Attributes, Argv.data(), Envp.data());
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    // A throw here means the destructor never runs, so no kill is sent to an unset pid.
    if (Failed != 0)
        throw std::system_error(Failed, std::generic_category(), "posix_spawn " + Program);
}

TChildProcess::~TChildProcess()
{
    if (!FEnded) {
        ::kill(FPid, SIGKILL);
        int Status = 0;
        while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool TChildProcess::Collect(std::chrono::milliseconds Within)
{
    pollfd Fds[2] = {{FPipe[0].Get(), POLLIN, 0}, {FPipe[1].Get(), POLLIN, 0}};
    // With both pipes ended there is nothing to wait on, and false tells the caller so.
    if (!FPipe[0].Valid() && !FPipe[1].Valid())
        return false;
    // A timeout returns true, because the pipes are still open.
    if (::poll(Fds, 2, static_cast<int>(Within.count())) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        if (!FPipe[i].Valid() || Fds[i].revents == 0)
            continue;
        char Chunk[4096];
        const ssize_t n = ::read(FPipe[i].Get(), Chunk, sizeof Chunk);
        // An interrupted read keeps the pipe; end of file or any other error resets it.
        if (n > 0)
            FText[i].append(Chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            FPipe[i].Reset();  // end of output
    }
    return true;
}

std::optional<std::string> TChildProcess::ReadLine(std::chrono::milliseconds Within, TStream From)
{
    // Collect fills both streams, so text of the other stream gathers in FText meanwhile.
    std::string& Text = FText[From == TStream::Out ? 0 : 1];
    const auto Deadline = TClock::now() + Within;
    for (;;) {
        const size_t End = Text.find('\n');
        if (End != std::string::npos) {
            std::string Line = Text.substr(0, End);
            Text.erase(0, End + 1);
            return Line;
        }
        // This is rounded up, so a remainder of 0.3 ms still polls for 1 ms.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0 || !Collect(Left))
            return std::nullopt;
    }
}

void TChildProcess::Signal(int Signal) const
{
    if (!FEnded)
        ::kill(FPid, Signal);
}

int TChildProcess::Wait(std::chrono::milliseconds Within)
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
        // With no pipes left, as under DiscardOutput, Collect returns at once, so the 10 ms sleep
        // keeps the loop from spinning.
        if (!Collect(std::chrono::milliseconds(10)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FEnded = true;
    // What it wrote last is still in the pipes; a process it left behind may
    // hold them open, so the reading ends after a while.
    const auto DrainEnd = TClock::now() + std::chrono::seconds(1);
    // Draining ends after one second, or sooner once both pipes have ended.
    while (TClock::now() < DrainEnd && Collect(std::chrono::milliseconds(20))) {
    }
    return ExitCode(Status);
}

}  // namespace testsupport
