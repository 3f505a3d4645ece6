/*
 * Walks a folder tree depth-first and collects the files an archive would hold, each with its
 * Shift-JIS stored name and lookup key. Every entry that has to be dropped gets a warning instead.
 * scan_folder checks that the root is a folder and marks the result ok, then Scanner recurses:
 * list gives one folder's entries sorted by Shift-JIS name, and scan filters subfolders and files
 * through the engine's scan rules. The set of canonical folders currently open stops symbolic
 * links from looping. on_file is called after each accepted file with the running count.
 */
#include "arc_scan.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "resource/archive.h"
#include "resource/scan_rules.h"
#include "platform/text_encoding.h"

namespace tavrin::arc {

namespace {

namespace stdfs = std::filesystem;

// One folder entry under both its Shift-JIS and its UTF-8 name.
struct Listed {
    std::string sjis_name;
    std::string utf8_name;
    bool is_directory = false;
};

class Scanner {
public:
    // on_file is held by reference, so the caller's function must outlive the Scanner.
    Scanner(FolderScan& out, const std::function<void(size_t)>& on_file) : out_(out), on_file_(on_file) {}

    void scan(const stdfs::path& folder, const std::string& relative_utf8, const std::string& relative_sjis) {
        std::error_code ec;
        stdfs::path canonical = stdfs::canonical(folder, ec);
        // A folder whose canonical path cannot be found gets the same loop warning and is not
        // scanned.
        if (ec || !open_folders_.insert(canonical).second) {
            out_.warnings.push_back("skipped " + display(relative_utf8) + ": folder loops back into the tree");
            return;
        }
        for (const Listed& entry : list(folder, relative_utf8)) {
            std::string rel_utf8 = relative_utf8 + entry.utf8_name;
            if (entry.is_directory) {
                if (is_skipped_subfolder(entry.sjis_name)) continue;
                // The UTF-8 name builds the disk path, while the Shift-JIS name extends the
                // stored-name prefix.
                scan(folder / entry.utf8_name, rel_utf8 + "/", relative_sjis + entry.sjis_name + "/");
                continue;
            }
            if (is_excluded_resource_file(entry.sjis_name)) continue;
            ScannedFile file;
            file.name = bracket_prefix(relative_sjis) + entry.sjis_name;
            file.key = resource_key(bracket_prefix(relative_sjis), entry.sjis_name);
            file.disk_path = (folder / entry.utf8_name).string();
            file.relative = rel_utf8;
            // A name with a separator in it (a "\" in a file name, a bracket spanning folders) loses
            // its front part when the engine looks it up: it could never be found.
            if (archive_key(file.name) != file.key) {
                out_.warnings.push_back("skipped " + rel_utf8 + ": its name cannot be looked up");
                continue;
            }
            out_.files.push_back(std::move(file));
            // The callback receives the file count after the push, so the first file reports 1.
            if (on_file_) on_file_(out_.files.size());
        }
        // Only folders on the current path stay blocked. A folder reached again through a sibling
        // link is scanned again.
        open_folders_.erase(canonical);
    }

private:
    // The root's empty relative path is shown as ".".
    static std::string display(const std::string& relative) { return relative.empty() ? std::string(".") : relative; }

    // The entries of one folder as the engine's listing gives them: hidden ones and those that are
    // neither files nor folders dropped, symbolic links followed, sorted by Shift-JIS name.
    std::vector<Listed> list(const stdfs::path& folder, const std::string& relative_utf8) {
        std::vector<Listed> entries;
        std::error_code ec;
        stdfs::directory_iterator it(folder, ec);
        if (ec) {
            out_.warnings.push_back("skipped " + display(relative_utf8) + ": " + ec.message());
            return entries;
        }
        // An error while iterating ends the listing quietly and keeps the entries read so far.
        for (; it != stdfs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::string utf8 = it->path().filename().string();
            // Names starting with a dot are treated as hidden and skipped without a warning.
            if (utf8.empty() || utf8[0] == '.') continue;
            std::error_code type_ec;
            // status follows symbolic links, so a link to a folder is scanned as a folder.
            stdfs::file_status st = stdfs::status(it->path(), type_ec);
            if (type_ec) continue;
            bool dir = stdfs::is_directory(st);
            if (!dir && !stdfs::is_regular_file(st)) continue;
            std::optional<std::string> sjis = utf8_to_cp932(utf8);
            if (!sjis) {
                out_.warnings.push_back("skipped " + relative_utf8 + utf8 + ": the name has no Shift-JIS form");
                continue;
            }
            entries.push_back({std::move(*sjis), std::move(utf8), dir});
        }
        // std::string compares bytes as unsigned char, so the order follows the Shift-JIS byte
        // values.
        std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.sjis_name < b.sjis_name; });
        return entries;
    }

    FolderScan& out_;
    const std::function<void(size_t)>& on_file_;
    std::set<stdfs::path> open_folders_;
};

} // namespace

FolderScan scan_folder(const std::string& folder, const std::function<void(size_t)>& on_file) {
    FolderScan out;
    std::error_code ec;
    // A missing path or a non-folder path returns ok false with no files and no warnings.
    if (!stdfs::is_directory(folder, ec)) return out;
    out.ok = true;
    Scanner(out, on_file).scan(folder, "", "");
    return out;
}

} // namespace tavrin::arc
