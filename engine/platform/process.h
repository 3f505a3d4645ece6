// Starting another program (the script compiler) and waiting for it, without a shell.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tavrin {

// Runs `program` (a UTF-8 path) with `args` and waits for it, calling `while_waiting` now and then
// so a window stays responsive. The exit status, or -1 when the program could not be started.
int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 const std::function<void()>& while_waiting = {});

// The folder of the running executable (UTF-8), empty when unknown.
std::string executable_folder();

} // namespace tavrin
