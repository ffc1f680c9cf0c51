#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "modbus/unique_fd.h"

extern char** environ;

namespace testsupport {

void MakePipe(rezidiz::TUniqueFd& Read, rezidiz::TUniqueFd& Write)
{
    int Fds[2];
    if (::pipe2(Fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    Read.Reset(Fds[0]);
    Write.Reset(Fds[1]);
}

pid_t SpawnProgram(const std::string& Program, const std::vector<std::string>& Args, int OutFd, int ErrFd)
{
    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, OutFd, 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrFd, 2);
    // The child starts with no signal blocked, whatever the test thread has.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t None;
    sigemptyset(&None);
    posix_spawnattr_setsigmask(&Attributes, &None);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t Pid = -1;
    const int Failed = ::posix_spawn(&Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed != 0)
        throw std::system_error(Failed, std::generic_category(), "posix_spawn " + Program);
    return Pid;
}

TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          std::chrono::milliseconds Limit)
{
    rezidiz::TUniqueFd OutRead, OutWrite, ErrRead, ErrWrite;
    MakePipe(OutRead, OutWrite);
    MakePipe(ErrRead, ErrWrite);
    const pid_t Pid = SpawnProgram(Program, Args, OutWrite.Get(), ErrWrite.Get());
    OutWrite.Reset();
    ErrWrite.Reset();

    TProgramResult Result;
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    bool Killed = false;
    for (;;) {
        pollfd Fds[2] = {{OutRead.Get(), POLLIN, 0}, {ErrRead.Get(), POLLIN, 0}};
        const int Open = (OutRead.Valid() ? 1 : 0) + (ErrRead.Valid() ? 1 : 0);
        if (Open == 0)
            break;
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            ::kill(Pid, SIGKILL);
            Killed = true;
            break;
        }
        if (::poll(Fds, 2, static_cast<int>(Left.count())) < 0 && errno != EINTR)
            break;
        rezidiz::TUniqueFd* Pipes[2] = {&OutRead, &ErrRead};
        std::string* Texts[2] = {&Result.Out, &Result.Err};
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
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    if (!Killed && WIFEXITED(Status))
        Result.ExitCode = WEXITSTATUS(Status);
    return Result;
}

std::string BuiltProgram(const std::string& PathInBuildTree)
{
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe");
    return (Self.parent_path().parent_path() / PathInBuildTree).string();
}

}  // namespace testsupport
