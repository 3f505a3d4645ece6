// tavrin-arc list: the index of an archive, one line per entry, with the names a folder tree or a
// name list gives for the hashes (an archive itself holds no names).
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "arc_commands.h"
#include "arc_io.h"
#include "arc_scan.h"
#include "common/crc32.h"
#include "common/hash64.h"
#include "platform/text_encoding.h"

namespace tavrin::arc {

namespace {

using NameMap = std::unordered_map<uint64_t, std::string>; // hash -> name to show (UTF-8)

uint64_t hash_key(const ArchiveIndex& archive, const std::string& key) {
    return archive.kind == MountKind::Archive64 ? name_hash64(key) : crc32(key);
}

void add_name(NameMap& names, const ArchiveIndex& archive, const std::string& key, const std::string& shown) {
    names.emplace(hash_key(archive, key), shown); // the first name given for a hash stays
}

// Names from a folder tree (scanned as the packer scans it) or from a file of names, one a line.
bool collect_names(const std::string& source, const ArchiveIndex& archive, NameMap& names) {
    std::error_code ec;
    if (std::filesystem::is_directory(source, ec)) {
        FolderScan scan = scan_folder(source);
        for (const ScannedFile& f : scan.files) add_name(names, archive, f.key, cp932_to_utf8_lossy(f.name));
        return scan.ok;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::optional<std::string> sjis = utf8_to_cp932(line);
        if (!sjis) {
            report("warning: '" + line + "' has no Shift-JIS form");
            continue;
        }
        add_name(names, archive, archive_key(*sjis), line);
    }
    return true;
}

} // namespace

int run_list(const std::vector<std::string>& args) {
    std::string archive_path, names_source;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--names") {
            if (i + 1 >= args.size()) return usage_error("--names needs a folder or a file");
            names_source = args[++i];
        } else if (a.rfind("--names=", 0) == 0) {
            names_source = a.substr(8);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else if (archive_path.empty()) {
            archive_path = a;
        } else {
            return usage_error("list takes one ARCHIVE");
        }
    }
    if (archive_path.empty()) return usage_error("list needs ARCHIVE");

    std::optional<ArchiveIndex> archive = open_archive(archive_path);
    if (!archive) return kExitFailure;
    NameMap names;
    if (!names_source.empty() && !collect_names(names_source, *archive, names)) {
        report("cannot read names from '" + names_source + "'");
        return kExitFailure;
    }

    const auto print = [&](uint64_t hash, const ArcLocation& loc) {
        auto it = names.find(hash);
        const char* name = it == names.end() ? "" : it->second.c_str();
        if (archive->kind == MountKind::Archive64)
            std::printf("%016" PRIx64 " %10u %10u %s\n", hash, loc.offset, loc.size, name);
        else
            std::printf("%08" PRIx64 " %10u %10u %s\n", hash, loc.offset, loc.size, name);
    };
    for (const ArcIndexEntry32& e : archive->index32) print(e.hash, {e.offset, e.size});
    for (const ArcIndexEntry64& e : archive->index64) print(e.hash, {e.offset, e.size});
    return kExitOk;
}

} // namespace tavrin::arc
