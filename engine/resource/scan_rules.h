// The rules by which a folder tree becomes a flat name table. Shared by the engine's folder scan
// and by the archive packer, so that a packed folder answers the same names as the loose one.
#pragma once
#include <string>
#include <string_view>

namespace tavrin {

// Files never registered: links, programs, logs, databases, script headers, sync-tool files.
bool is_excluded_resource_file(std::string_view file_name);
// Subfolders never scanned: names ending in ".", "debuginfo", "mdb", anything containing "backup"
// (all ignoring ASCII case). Hidden entries are skipped by the caller.
bool is_skipped_subfolder(std::string_view folder_name);
// The key prefix a folder gives its files: the text of every "[...]" in the folder's path below the
// mounted folder, left to right. "sound/[ai]/" -> "ai", "[a]/x/[b]c/" -> "ab", "cg/" -> "".
// (The path above the mount does not count: where a game is installed must not change its names.)
std::string bracket_prefix(std::string_view relative_folder_path);
// The lookup key of a file: the bracket texts of its folders (outermost first) and its name,
// case folded. Hash it with name_hash64 (loose files, V3) or crc32 (V1, V2).
std::string resource_key(std::string_view bracket_prefix, std::string_view file_name);

} // namespace tavrin
