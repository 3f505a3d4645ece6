// The three commands of tavrin-arc. Each takes the arguments after the command word and returns
// the exit status: 0 success, 1 failure (message on standard error), 2 usage error.
#pragma once
#include <string>
#include <vector>

namespace tavrin::arc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int run_pack(const std::vector<std::string>& args);
int run_list(const std::vector<std::string>& args);
int run_extract(const std::vector<std::string>& args);

// Prints the usage text to standard error and returns kExitUsage.
int usage_error(const std::string& problem);

// "tavrin-arc: " + message on standard error.
void report(const std::string& message);

} // namespace tavrin::arc
