// The packer's view of a folder tree: the files the engine's folder scan would register, each with
// the lookup name it would answer to. Hidden entries (names starting with "."), excluded file
// types and skipped subfolders are left out; files in "[bracketed]" folders get the bracket texts
// in front of their names. Names on disk are UTF-8; lookup names are Shift-JIS.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::arc {

struct ScannedFile {
    std::string name;      // lookup name, Shift-JIS: bracket texts + file name, case as on disk
    std::string key;       // the name folded, as the engine hashes it
    std::string disk_path; // the file, UTF-8
    std::string relative;  // path below the scanned folder, UTF-8, for messages
};

struct FolderScan {
    bool ok = false; // false when the folder could not be read at all
    std::vector<ScannedFile> files;
    std::vector<std::string> warnings; // entries left out that a user would expect to be packed
};

// Scans `folder` (UTF-8) recursively in name order. `on_file` is called with the running count of
// files found (for progress reports).
FolderScan scan_folder(const std::string& folder, const std::function<void(size_t)>& on_file = {});

} // namespace tavrin::arc
