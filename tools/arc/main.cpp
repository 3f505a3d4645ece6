// tavrin-arc: packs a folder tree into an archive, lists an archive, extracts entries from one.
#include <cstdio>
#include <string>
#include <vector>

#include "arc_commands.h"

namespace tavrin::arc {

namespace {
constexpr const char* kUsage =
    "usage:\n"
    "  tavrin-arc pack [--version 1|2|3] FOLDER ARCHIVE   pack a folder tree (default version 3)\n"
    "  tavrin-arc list ARCHIVE [--names FOLDER|FILE]      one line per entry: hash, offset, size, name\n"
    "  tavrin-arc extract ARCHIVE NAME... [-o DIR]        write the named entries into DIR\n";
}

// With an empty problem only the usage is printed. The usage code is returned so that callers can
// write "return usage_error(...)".
int usage_error(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "tavrin-arc: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

void report(const std::string& message) { std::fprintf(stderr, "tavrin-arc: %s\n", message.c_str()); }

} // namespace tavrin::arc

int main(int argc, char** argv) {
    using namespace tavrin::arc;
    // No command given: usage goes to stderr with the usage exit code.
    if (argc < 2) return usage_error("");
    std::string command = argv[1];
    // Everything after the command is handed to the subcommand as its own argument list.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "pack") return run_pack(args);
    if (command == "list") return run_list(args);
    if (command == "extract") return run_extract(args);
    // Help prints the same usage text to stderr but exits with kExitOk.
    if (command == "--help" || command == "-h" || command == "help") {
        usage_error("");
        return kExitOk;
    }
    return usage_error("unknown command '" + command + "'");
}
