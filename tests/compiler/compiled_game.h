// Small games written in the script language for the compiler's tests: the sources are compiled
// by the real tavrinc and played by the real engine (headless, virtual clock).
#pragma once
#include <string>
#include <vector>

#include "support/run_program.h"

namespace tavrin::test {

// A start script around `body`: the entry opens "out/result.txt" and `body` writes lines to it
// with put() (a string) and puti() (an int); the run ends with system_end.
inline std::string result_script(const std::string& body, const std::string& functions = {}) {
    return "func init() {}\n"
           "func put(_s$) { file_puts(%out, _s$); }\n"
           "func puti(_v) { file_puts(%out, itoa$(_v)); }\n" +
           functions +
           "\nentry func main() {\n"
           "    %out = file_create(\"out/result.txt\");\n" +
           body +
           "\n    system_end();\n"
           "}\n";
}

struct GameRun {
    ProgramResult compile; // tavrinc on every source
    ProgramResult play;    // tavrin
    std::string result;    // out/result.txt
};

// Writes the sources (name -> text) into scenario/, compiles each with tavrinc and plays the
// game when every compile succeeded.
inline GameRun compile_and_play(const TempDir& game, const std::vector<std::pair<std::string, std::string>>& sources,
                                const std::vector<std::string>& compiler_options = {}) {
    GameRun run;
    // Each game its own title: the engine allows one running instance per title, and tests
    // run side by side.
    std::string folder = game.path().substr(game.path().rfind('/') + 1);
    game.write("fastdata/tavrin.env", "TITLEBAR Compiled " + folder + "\nSTARTUP start\n");
    game.write("out/.keep", "");
    std::vector<std::string> args = compiler_options;
    for (const auto& [name, text] : sources) {
        game.write("scenario/" + name, text);
        args.push_back(game.path() + "/scenario/" + name);
    }
    run.compile = run_program("tavrinc", args);
    if (run.compile.exit_code != 0) return run;
    TempDir settings;
    run.play = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=60000",
                                      "--settings-dir=" + settings.path(), game.path()});
    run.result = game.read("out/result.txt");
    return run;
}

} // namespace tavrin::test
