/*
 * Starts child processes with posix_spawn and the current environment, building a null-terminated
 * argv whose first entry is the program itself. run_and_wait polls the child every 10 ms with a
 * non-blocking waitpid and calls the hook between polls. start_detached hands the wait to a
 * detached thread. executable_folder reads the /proc/self/exe link.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace tavrin {

int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 const std::function<void()>& while_waiting) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn takes the path as given, with no PATH search, unlike posix_spawnp below.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // A child that ended by a signal reports 128.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        // A waitpid failure gives -1, as a failed start does.
        if (done < 0) return -1;
        if (while_waiting) while_waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool start_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Someone must collect the exit status, or the child stays a zombie until the engine ends.
    std::thread([pid] {
        int status = 0;
        // Only an interrupted wait is retried.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string executable_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace tavrin
