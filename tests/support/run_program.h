// Runs one of this build's programs as a child process and collects what it printed.
#pragma once
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_platform.h"

namespace tavrin::test {

struct ProgramResult {
    int exit_code = -1; // 0..255, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string program_path(const std::string& name) { return std::string(TAVRIN_BIN_DIR) + "/" + name; }

// Runs `program` with `args` in folder `cwd` (no shell: arguments are passed as they are).
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& cwd = {}, const std::vector<std::string>& env = {}) {
    TempDir io;
    std::string out_path = io.path() + "/out", err_path = io.path() + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        std::string path = program_path(program);
        argv.push_back(path.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = io.read("out");
    result.err = io.read("err");
    return result;
}

} // namespace tavrin::test
