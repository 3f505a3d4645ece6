/*
 * Finds the user's documents folder. The XDG user-dirs file is consulted first, then
 * $HOME/Documents. The result is stripped of trailing slashes and converted to Shift-JIS, and it
 * is empty whenever a step fails.
 */
#include "platform/user_folders.h"

#include <cstdlib>
#include <fstream>

#include "platform/text_encoding.h"

namespace tavrin::fs {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs ("$HOME/..." or an absolute path), or empty.
std::string documents_from_user_dirs(const std::string& home) {
    std::string config = env("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME wins. Without it and without HOME there is no file to read.
    if (config.empty() && !home.empty()) config = home + "/.config";
    if (config.empty()) return {};
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // Only lines that begin exactly with the key count, so the first such line decides.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // A relative or empty value returns empty, and documents_folder then falls back to
        // $HOME/Documents.
        if (value.empty() || value.front() != '/') return {};
        return value;
    }
    return {};
}

} // namespace

std::string documents_folder() {
    std::string home = env("HOME");
    std::string folder = documents_from_user_dirs(home);
    if (folder.empty() && !home.empty()) folder = home + "/Documents";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return {};
    return utf8_to_cp932(folder).value_or(std::string());
}

} // namespace tavrin::fs
