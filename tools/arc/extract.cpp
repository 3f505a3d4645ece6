// tavrin-arc extract: named entries out of an archive, looked up as the engine looks names up
// (folder part dropped, case folded). Each is written under the file-name part of the name it was
// asked for, inside the output folder and nowhere else.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "arc_commands.h"
#include "arc_io.h"
#include "common/file_ptr.h"
#include "common/sjis.h"
#include "platform/text_encoding.h"

namespace tavrin::arc {

namespace {

// Opens the archive again for each entry, seeks to loc.offset and copies exactly loc.size bytes.
// The target is opened with "wb", so an existing file of that name is truncated and replaced.
bool copy_entry(const std::string& archive_path, const ArcLocation& loc, const std::filesystem::path& target,
                std::string& error) {
    FilePtr in(std::fopen(archive_path.c_str(), "rb"));
    if (!in || std::fseek(in.get(), static_cast<long>(loc.offset), SEEK_SET) != 0) {
        error = "cannot read '" + archive_path + "'";
        return false;
    }
    FilePtr out(std::fopen(target.c_str(), "wb"));
    if (!out) {
        error = "cannot create '" + target.string() + "'";
        return false;
    }
    char buf[1 << 16];
    uint32_t left = loc.size;
    while (left > 0) {
        // Reads at most one buffer at a time: a 100000-byte entry takes 65536 bytes, then 34464.
        size_t got = std::fread(buf, 1, std::min<size_t>(left, sizeof buf), in.get());
        // Nothing read before loc.size bytes were copied means the archive is shorter than its
        // index says.
        if (got == 0) {
            error = "'" + archive_path + "' ended inside an entry";
            return false;
        }
        if (std::fwrite(buf, 1, got, out.get()) != got) {
            error = "writing '" + target.string() + "' failed";
            return false;
        }
        left -= static_cast<uint32_t>(got);
    }
    // release() hands the handle over so FilePtr does not close it a second time. fclose flushes
    // the buffered data, so a late write error shows up here.
    if (std::fclose(out.release()) != 0) {
        error = "writing '" + target.string() + "' failed";
        return false;
    }
    return true;
}

// Extracts one requested name; false after reporting.
bool extract_one(const std::string& archive_path, const ArchiveIndex& archive, const std::string& requested,
                 const std::filesystem::path& out_dir) {
    // Archive keys are Shift-JIS, so a name that cannot be converted cannot match any entry.
    std::optional<std::string> sjis = utf8_to_cp932(requested);
    if (!sjis) {
        report("'" + requested + "' has no Shift-JIS form, so no archive entry can have it");
        return false;
    }
    // Only the file-name part names the output: nothing the name says can lead out of DIR.
    std::string file_part(sjis::file_name_part(*sjis));
    // These would name the output folder itself or its parent rather than a file inside it.
    if (file_part.empty() || file_part == "." || file_part == "..") {
        report("'" + requested + "' does not end in a file name");
        return false;
    }
    std::optional<ArcLocation> loc = find_in_archive(archive, *sjis);
    if (!loc) {
        report("'" + requested + "' is not in '" + archive_path + "'");
        return false;
    }
    std::optional<std::string> file_part_utf8 = cp932_to_utf8(file_part);
    if (!file_part_utf8) {
        report("'" + requested + "' cannot be a file name here");
        return false;
    }
    std::string error;
    // Only the file-name part is used, so two requests with the same file part write the same
    // file, and the later one replaces the earlier.
    if (!copy_entry(archive_path, *loc, out_dir / *file_part_utf8, error)) {
        report(error);
        return false;
    }
    return true;
}

} // namespace

// "--" ends option parsing, so names beginning with '-' can follow it. A lone "-" counts as a
// name. The first non-option is the archive and every later one is a name, and -o may appear
// anywhere before "--".
int run_extract(const std::vector<std::string>& args) {
    std::string archive_path;
    std::vector<std::string> names;
    std::string out_dir = ".";
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a == "-o") {
            if (i + 1 >= args.size()) return usage_error("-o needs a folder");
            out_dir = args[++i];
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else if (archive_path.empty()) {
            archive_path = a;
        } else {
            names.push_back(a);
        }
    }
    if (archive_path.empty() || names.empty()) return usage_error("extract needs ARCHIVE and at least one NAME");

    std::optional<ArchiveIndex> archive = open_archive(archive_path);
    if (!archive) return kExitFailure;
    std::error_code ec;
    // The error from create_directories is ignored; the is_directory check alone decides whether
    // the folder is usable.
    std::filesystem::create_directories(out_dir, ec);
    if (!std::filesystem::is_directory(out_dir, ec)) {
        report("cannot create the folder '" + out_dir + "'");
        return kExitFailure;
    }
    bool ok = true;
    // ok is tested after the call, so every name is tried even after one fails; any failure gives
    // kExitFailure.
    for (const std::string& name : names) ok = extract_one(archive_path, *archive, name, out_dir) && ok;
    return ok ? kExitOk : kExitFailure;
}

} // namespace tavrin::arc
