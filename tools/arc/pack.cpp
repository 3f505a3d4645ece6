// tavrin-arc pack: a folder tree into one archive, keyed exactly as the engine's folder scan keys
// the same tree, so that mounting the archive instead of the folder changes nothing for scripts.
#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "arc_commands.h"
#include "arc_scan.h"
#include "resource/archive_writer.h"

namespace tavrin::arc {

namespace {

constexpr size_t kProgressEvery = 1000;

// Two files of the tree that answer to one name: the engine would report them and then find only
// one of them; an archive cannot hold both. Returns false after reporting every such pair.
bool check_duplicates(const std::vector<ScannedFile>& files) {
    std::map<std::string, const ScannedFile*> seen;
    bool ok = true;
    for (const ScannedFile& f : files) {
        auto [it, inserted] = seen.emplace(f.key, &f);
        if (inserted) continue;
        report("duplicate name: '" + it->second->relative + "' and '" + f.relative + "' are both found as the same name");
        ok = false;
    }
    return ok;
}

} // namespace

int run_pack(const std::vector<std::string>& args) {
    int version = 3;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (a == "--version") {
            if (i + 1 >= args.size()) return usage_error("--version needs a value");
            value = args[++i];
        } else if (a.rfind("--version=", 0) == 0) {
            value = a.substr(10);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
            continue;
        }
        if (value != "1" && value != "2" && value != "3") return usage_error("--version must be 1, 2 or 3");
        version = value[0] - '0';
    }
    if (positional.size() != 2) return usage_error("pack needs FOLDER and ARCHIVE");
    const std::string& folder = positional[0];
    const std::string& archive = positional[1];

    const bool show_progress = ::isatty(::fileno(stderr)) == 1;
    FolderScan scan = scan_folder(folder, [&](size_t count) {
        if (show_progress && count % kProgressEvery == 0) std::fprintf(stderr, "\rscanned %zu files", count);
    });
    if (show_progress && scan.files.size() >= kProgressEvery) std::fputc('\n', stderr);
    if (!scan.ok) {
        report("'" + folder + "' is not a folder");
        return kExitFailure;
    }
    for (const std::string& w : scan.warnings) report("warning: " + w);

    // Re-packing into the folder itself must not swallow the previous archive.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(archive, ec);
    std::vector<ScannedFile> packed;
    packed.reserve(scan.files.size());
    for (ScannedFile& f : scan.files) {
        std::error_code file_ec;
        if (!ec && std::filesystem::weakly_canonical(f.disk_path, file_ec) == target) {
            report("warning: skipped " + f.relative + ": it is the archive being written");
            continue;
        }
        packed.push_back(std::move(f));
    }
    if (packed.empty()) {
        report("'" + folder + "' holds no file to pack");
        return kExitFailure;
    }
    if (!check_duplicates(packed)) return kExitFailure;

    std::vector<ArchiveInput> inputs;
    inputs.reserve(packed.size());
    for (const ScannedFile& f : packed) inputs.push_back(archive_file(f.name, f.disk_path, f.relative));
    ArchiveWriteResult result = write_archive_file(archive, version, inputs);
    if (!result.ok) {
        report(result.error);
        return kExitFailure;
    }
    std::printf("packed %u files into %s (version %d, %u bytes)\n", result.entry_count, archive.c_str(), version,
                result.file_size);
    return kExitOk;
}

} // namespace tavrin::arc
