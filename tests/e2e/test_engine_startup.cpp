// The engine program on small game folders: start-up finds the data and the start object, runs
// "$init@GLOBAL" and the entry, and ends with the exit codes the command line promises.
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "platform/text_encoding.h"
#include "resource/archive_writer.h"
#include "script/code_builder.h"
#include "script/syscall.h"
#include "support/run_program.h"

namespace tavrin {
namespace {

using test::run_program;
using test::TempDir;

// A start object: "$init@GLOBAL" returns; the entry shows `text` as story text, then runs `tail`.
std::string start_object(const std::string& utf8_text, void (*tail)(CodeBuilder&)) {
    // Functions are keyed by the CRC-32 of their "$name@GLOBAL" string, and a missing
    // "$init@GLOBAL" is fatal (see FatalConditionsEndWith255). line(1) makes reports read
    // START.TVO(1). The text is stored as CP932, and the headless run prints it as UTF-8.
    CodeBuilder b;
    b.function(crc32("$init@GLOBAL"));
    b.push_int(0);
    b.op(Op::Return);
    b.function(crc32("$main@GLOBAL"));
    b.entry();
    b.line(1);
    b.text(Op::MessageText, *utf8_to_cp932(utf8_text));
    b.op(Op::MessageStep);
    tail(b);
    b.op(Op::Return);
    return b.object(2);
}
// system_end ends the run normally.
void ends(CodeBuilder& b) { b.sys(true, syscall_hash("system_end"), 0); }
void waits_forever(CodeBuilder& b) {
    // wait with -1 never returns, so only --run-ms ends the run.
    b.push_int(-1);
    b.sys(true, syscall_hash("wait"), 1);
}
// No syscall is bound to this hash, so the engine raises a script error box.
void calls_nothing(CodeBuilder& b) { b.sys(true, 0xDEADBEEF, 0); }
void calls_nothing_then_waits(CodeBuilder& b) {
    calls_nothing(b);
    waits_forever(b);
}

TEST(EngineStartup, DevelopmentGameFromLooseFolders) {
    TempDir game, settings;
    // STARTUP names the start object, so scenario/first.tvo runs instead of a start.tvo.
    game.write("fastdata/tavrin.env", "TITLEBAR  My Game\nSTARTUP first\n");
    game.write("scenario/first.tvo", start_object("こんにちは、世界", ends));
    auto r = run_program("tavrin", {"--headless", "--virtual-clock", "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "こんにちは、世界\n");
    EXPECT_EQ(r.err, "");
    // A normal exit clears the crash marker.
    EXPECT_NE(settings.read("TAVRIN_RUNTIME.ini").find("AbnormalTerminateFlg=0"), std::string::npos);
}

TEST(EngineStartup, DistributionGameFromAnArchive) {
    TempDir game, settings;
    // Only the archive is present, with no loose folders and no STARTUP line, and start.tvo is
    // used.
    auto written = write_archive_file(game.path() + "/update.arc", 3,
                                      {archive_bytes("tavrin.env", "TITLEBAR Packed\n"),
                                       archive_bytes("start.tvo", start_object("packed text", ends))});
    ASSERT_TRUE(written.ok) << written.error;
    auto r = run_program("tavrin", {"--headless", "--virtual-clock", "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "packed text\n");
}

TEST(EngineStartup, RunMsEndsTheRunWithExitCode2) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Waiting\n");
    game.write("scenario/start.tvo", start_object("waiting", waits_forever));
    auto r = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=60000",
                                    "--settings-dir=" + settings.path(), game.path()});
    // An end by --run-ms is reported as exit code 2, and the text shown before the wait still
    // reaches standard output.
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "waiting\n");
}

// The entry creates a file and writes two lines (file_create, file_puts), then runs `tail`.
std::string writer_object(void (*tail)(CodeBuilder&)) {
    CodeBuilder b;
    b.function(crc32("$init@GLOBAL"));
    b.op(Op::Return);
    b.entry();
    // One int local holds the handle from file_create. The kAssignVarPop store puts it in local 0,
    // and each file_puts loads it back as its second argument.
    b.types(Op::Locals, {kTypeInt});
    b.push_string("out/log.txt");
    b.sys(false, syscall_hash("file_create"), 1);
    b.var(static_cast<uint16_t>(kAssignVarPop), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
    for (const char* line : {"first line", "second,line"}) {
        b.push_string(line);
        b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
        b.sys(true, syscall_hash("file_puts"), 2);
    }
    tail(b);
    b.op(Op::Return);
    return b.object();
}

TEST(EngineStartup, FilesWrittenByScriptsAreCompleteAtEveryExit) {
    struct Case {
        const char* what;
        void (*tail)(CodeBuilder&);
        std::vector<std::string> extra;
        int exit_code;
    } cases[] = {
        {"system_end", ends, {}, 0},
        {"--run-ms", waits_forever, {"--run-ms=5000"}, 2},
        {"Cancel in an error box", calls_nothing, {}, 255},
    };
    // Each way out must leave out/log.txt holding both lines: a normal end, a --run-ms time-out,
    // and Cancel after the unbound call. Without --answer the headless boxes answer Cancel, which
    // gives 255.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir game, settings;
        game.write("fastdata/tavrin.env", "TITLEBAR Writer\n");
        game.write("scenario/start.tvo", writer_object(c.tail));
        // This creates the out folder, since file_create is given a path inside it.
        game.write("out/.keep", "");
        std::vector<std::string> args = {"--headless", "--virtual-clock", "--settings-dir=" + settings.path()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(game.path());
        auto r = run_program("tavrin", args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(game.read("out/log.txt"), "first line\nsecond,line\n");
    }
}

TEST(EngineStartup, FatalConditionsEndWith255) {
    TempDir empty, damaged, no_init, settings;
    // Each fatal case gives 255: an empty game folder, an update.arc holding only a header string,
    // a start object without "$init@GLOBAL", an unknown --answer value (usage) and a missing game
    // folder.
    auto missing = run_program("tavrin", {"--headless", empty.path()});
    EXPECT_EQ(missing.exit_code, 255);
    EXPECT_NE(missing.err.find("box: 起動に必要なファイルが不足しています。"), std::string::npos) << missing.err;

    damaged.write("update.arc", "TavrinArcV3.000");
    auto broken = run_program("tavrin", {"--headless", damaged.path()});
    EXPECT_EQ(broken.exit_code, 255);
    EXPECT_NE(broken.err.find("box: ファイル[update]が破損しています。再インストールしてください"), std::string::npos)
        << broken.err;

    CodeBuilder b;
    b.function(crc32("$other@GLOBAL"));
    b.op(Op::Return);
    no_init.write("update/tavrin.env", "TITLEBAR x\n");
    no_init.write("update/start.tvo", b.object());
    auto init = run_program("tavrin", {"--headless", "--settings-dir=" + settings.path(), no_init.path()});
    EXPECT_EQ(init.exit_code, 255);
    EXPECT_NE(init.err.find("box: [start.msj]に $init@GLOBAL 関数がありません"), std::string::npos) << init.err;

    auto usage = run_program("tavrin", {"--answer=perhaps"});
    EXPECT_EQ(usage.exit_code, 255);
    EXPECT_NE(usage.err.find("usage: tavrin"), std::string::npos);
    auto no_folder = run_program("tavrin", {"--headless", empty.path() + "/nowhere"});
    EXPECT_EQ(no_folder.exit_code, 255);
}

TEST(EngineStartup, ScriptErrorsAreBoxesOnStandardErrorAndCancelEndsWith255) {
    TempDir game, settings;
    game.write("update/tavrin.env", "TITLEBAR Errors\n");
    game.write("scenario/start.tvo", start_object("before the error", calls_nothing_then_waits));
    auto r = run_program("tavrin", {"--headless", "--virtual-clock", "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(r.exit_code, 255) << r.err;
    // The box names the unknown syscall by its hash in hex after the position prefix.
    EXPECT_NE(r.err.find("box: START.TVO(1) : 組み込み関数[DEADBEEF]は定義されていません"), std::string::npos) << r.err;
    // Leaving from an error report is no crash: the marker is cleared.
    EXPECT_NE(settings.read("TAVRIN_RUNTIME.ini").find("AbnormalTerminateFlg=0"), std::string::npos);

    // Answered Retry, the script goes on past the call (and waits until --run-ms ends the run).
    auto retry = run_program("tavrin", {"--headless", "--virtual-clock", "--answer=retry", "--run-ms=1000",
                                        "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(retry.exit_code, 2) << retry.err;
    EXPECT_EQ(retry.out, "before the error\n");
}

} // namespace
} // namespace tavrin
