// tavrinc: compiles script sources into compiled script objects, and prints objects as assembly.
//
//   tavrinc [options] FILE...    each FILE.txt / FILE.tvs -> FILE.tvo beside it
//   tavrinc --disasm OBJECT...   print each object as readable assembly
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "disassembler.h"

namespace {

using namespace tavrin::compiler;

// Printed to stdout for -h and to stderr with an unknown option or when no file is given.
const char kUsage[] =
    "usage: tavrinc [options] FILE...\n"
    "       tavrinc --disasm OBJECT...\n"
    "Compiles each script source into a compiled script object (.tvo) beside it.\n"
    "  -o FILE            write the object to FILE (one source only)\n"
    "  --scramble         write the scrambled object form\n"
    "  --listing          also write an assembly listing beside the object (.lst)\n"
    "  --sjis             read the sources as Shift-JIS (sources that are not UTF-8 are anyway)\n"
    "  --no-line-marks    no line marks for statements (story text lines keep theirs)\n"
    "  --disasm           print objects as assembly instead of compiling\n"
    "  -h, --help         this text\n";

// Binary mode keeps the bytes exactly, carriage returns included. An empty file succeeds with an
// empty string; failure means the file could not be opened or the stream went bad while reading.
bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// Writes through a temporary file and a rename, so a reader never sees half an object.
bool write_file(const std::string& path, const std::string& bytes) {
    // The temporary file sits beside the target, with ".tmp" added. A leftover one from an earlier
    // run is truncated.
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // The stream is checked after close() so that write errors that only show up when the
        // buffer is flushed are caught too. The partial temporary file is then removed.
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    // If the rename fails, the temporary file is removed and the write counts as failed.
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

std::string object_path_for(const std::string& source) {
    std::filesystem::path p(source);
    // "a.txt" becomes "a.tvo", and a name without an extension, "a", also becomes "a.tvo".
    p.replace_extension(".tvo");
    return p.string();
}

// Each object is handled on its own: a failure is reported, sets the status to 1, and the next
// file is still tried.
int disasm(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& f : files) {
        std::string bytes;
        if (!read_file(f, bytes)) {
            std::fprintf(stderr, "tavrinc: cannot read %s\n", f.c_str());
            status = 1;
            continue;
        }
        DisasmResult r = disassemble(bytes);
        if (!r.ok) {
            std::fprintf(stderr, "tavrinc: %s: %s\n", f.c_str(), r.error.c_str());
            status = 1;
            continue;
        }
        // With several objects, each listing is headed by a "; name" line, which listing syntax
        // reads as a comment.
        if (files.size() > 1) std::printf("; %s\n", f.c_str());
        std::fwrite(r.text.data(), 1, r.text.size(), stdout);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string output;
    bool listing = false, want_disasm = false;
    CompileOptions options;
    // Options and file names may be mixed in any order. A lone "-" counts as a file name, and a
    // later -o replaces an earlier one.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o") {
            if (++i >= argc) {
                std::fputs("tavrinc: -o needs a file name\n", stderr);
                return 2;
            }
            output = argv[i];
        } else if (a == "--scramble") {
            options.scramble = true;
        } else if (a == "--listing") {
            listing = true;
        } else if (a == "--sjis") {
            options.source_is_sjis = true;
        } else if (a == "--no-line-marks") {
            options.statement_line_marks = false;
        } else if (a == "--disasm") {
            want_disasm = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "tavrinc: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    // Usage errors exit with 2, per-file failures with 1, and success with 0.
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // In disassembly mode -o and the compile options have no effect.
    if (want_disasm) return disasm(files);
    if (!output.empty() && files.size() != 1) {
        std::fputs("tavrinc: -o takes one source file\n", stderr);
        return 2;
    }

    int status = 0;
    for (const std::string& source_path : files) {
        std::string source;
        if (!read_file(source_path, source)) {
            std::fprintf(stderr, "tavrinc: cannot read %s\n", source_path.c_str());
            status = 1;
            continue;
        }
        // The same options serve every source; only the file name changes from one source to the
        // next.
        options.file_name = source_path;
        CompileResult r = compile_source(source, options);
        if (!r.ok) {
            std::string text = r.messages(source_path);
            std::fwrite(text.data(), 1, text.size(), stderr);
            status = 1;
            continue;
        }
        // With -o there is exactly one source, as checked above.
        std::string object_path = output.empty() ? object_path_for(source_path) : output;
        if (!write_file(object_path, r.object)) {
            std::fprintf(stderr, "tavrinc: cannot write %s\n", object_path.c_str());
            status = 1;
            continue;
        }
        // The listing comes from disassembling the object just written and lands beside it, so it
        // follows -o. A listing failure sets the status but leaves the object in place.
        if (listing) {
            DisasmResult d = disassemble(r.object);
            std::string listing_path = std::filesystem::path(object_path).replace_extension(".lst").string();
            if (!d.ok || !write_file(listing_path, d.text)) {
                std::fprintf(stderr, "tavrinc: cannot write %s\n", listing_path.c_str());
                status = 1;
            }
        }
    }
    return status;
}
