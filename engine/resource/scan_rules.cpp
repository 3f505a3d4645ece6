/*
 * Applies the naming rules of a resource scan: which files and subfolders are left out, and how a
 * file's lookup key is built from its folders' bracket texts and its own name. All text scanning
 * and case handling goes through the sjis helpers.
 */
#include "resource/scan_rules.h"

#include <array>

#include "common/sjis.h"

namespace tavrin {

bool is_excluded_resource_file(std::string_view file_name) {
    // A file is excluded when its extension matches any entry, ignoring ASCII case.
    static constexpr std::array<std::string_view, 12> kExcluded = {
        ".lnk", ".exe", ".com", ".dll", ".log", ".sue", ".vix", ".mdb", ".tvh", ".db", ".bat", ".!sync"};
    std::string_view ext = sjis::extension(file_name);
    for (std::string_view e : kExcluded)
        if (sjis::iequals_ascii(ext, e)) return true;
    return false;
}

bool is_skipped_subfolder(std::string_view folder_name) {
    // An empty name or one ending in "." (such as "." and "..") is skipped before any lowercasing.
    if (folder_name.empty() || folder_name.back() == '.') return true;
    std::string lower = sjis::ascii_lower(folder_name);
    return lower == "debuginfo" || lower == "mdb" || lower.find("backup") != std::string::npos;
}

std::string bracket_prefix(std::string_view path) {
    std::string prefix;
    size_t pos = 0;
    // Each "[" is paired with the next "]" after it. For "[a]/x/[b]c/" the loop appends "a" and
    // then "b". An unclosed "[" ends the scan and keeps what was gathered.
    while ((pos = sjis::find_char(path, '[', pos)) != std::string_view::npos) {
        size_t close = sjis::find_char(path, ']', pos + 1);
        if (close == std::string_view::npos) break;
        prefix += path.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    return prefix;
}

std::string resource_key(std::string_view bracket_prefix, std::string_view file_name) {
    std::string key(bracket_prefix);
    key += file_name;
    // Folding after the join treats the prefix and the name alike, so "AI" + "Bgm.ogg" and "ai" +
    // "bgm.ogg" give one key.
    sjis::fold_case(key);
    return key;
}

} // namespace tavrin
