// Starting other programs without a shell: the script compiler (waited for) and the desktop's
// file opener (not waited for).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tavrin {

// Runs `program` (a UTF-8 path) with `args` and waits for it, calling `while_waiting` now and then
// so a window stays responsive. The exit status, or -1 when the program could not be started.
int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 const std::function<void()>& while_waiting = {});

// Starts `program` (looked up in PATH when it has no "/") with `args` and does not wait for it; the
// finished child is reaped in the background. False when the program could not be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args);

// The folder of the running executable (UTF-8), empty when unknown.
std::string executable_folder();

} // namespace tavrin
