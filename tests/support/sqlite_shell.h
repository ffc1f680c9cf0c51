#pragma once
// The sqlite3 program as an independent reader of a store file: a test asks
// it what a user at the shell would, and compares its plain output.

#include "support/program_run.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace testsupport {

// The sqlite3 program on PATH; empty when it is not installed.
inline std::string SqliteProgram()
{
    const char* Path = std::getenv("PATH");
    std::istringstream Folders(Path ? Path : "/usr/bin:/bin");
    for (std::string Folder; std::getline(Folders, Folder, ':');) {
        const std::filesystem::path Candidate = std::filesystem::path(Folder) / "sqlite3";
        if (std::filesystem::exists(Candidate))
            return Candidate.string();
    }
    return {};
}

// Runs Sql on File; Out holds the rows, one a line, columns split by '|'.
// Like a careful user it waits up to 10 s for a writer's lock.
inline TProgramResult RunSqlite(const std::string& File, const std::string& Sql)
{
    return RunProgram(SqliteProgram(), {"-batch", "-bail", "-cmd", ".timeout 10000", File, Sql},
                      std::chrono::seconds(30));
}

}  // namespace testsupport
