/*
 * Gives scripts numbered handles to text files and keeps them in files_ until close_all. Handles
 * come from add, which open_read and create call. read_field hands out one comma-separated field
 * at a time from a reading file, keeping the unread rest of the line between calls. puts writes
 * whole lines to created files. create first checks the name with stays_inside and then puts it
 * after root_.
 */
#include "script/script_files.h"

#include "common/sjis.h"
#include "platform/file_system.h"
#include "resource/resources.h"

namespace tavrin {

namespace {

// Every byte up to 32, space and control characters alike, counts as blank. The uint8_t cast keeps
// bytes from 0x80 up from counting as blank.
bool blank(char c) { return static_cast<uint8_t>(c) <= 32; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The line without its comment (";" or "//" outside double-byte characters).
std::string_view strip_comment(std::string_view line) {
    // Stepping by whole characters means a ';' or '/' that is the second byte of a double-byte
    // character never starts a comment.
    for (size_t i = 0; i < line.size(); i += sjis::char_length(line, i)) {
        if (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')) return line.substr(0, i);
    }
    return line;
}

// This returns false only when end of file comes before any byte, so a last line without '\n' is
// still read. The '\n' is dropped, but a '\r' stays until trim removes it.
bool read_line(std::FILE* f, std::string& out) {
    out.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        out += static_cast<char>(c);
    }
    return any;
}

} // namespace

bool ScriptFiles::stays_inside(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false; // a drive letter
    size_t start = 0;
    // The index runs one past the end so that the last part is checked too: "a/../b" splits into
    // "a", ".." and "b" and is refused.
    for (size_t i = 0; i <= name.size(); i += (i < name.size() ? sjis::char_length(name, i) : 1)) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.substr(start, i - start) == "..") return false;
            start = i + 1;
        }
    }
    return true;
}

int ScriptFiles::add(FilePtr file, bool writing) {
    // open_read and create return 0 for failure, so handles start at 1 and the counter is set back
    // to 1 when it is no longer positive.
    int handle = next_handle_++;
    if (next_handle_ <= 0) next_handle_ = 1;
    OpenFile& f = files_[handle];
    f.file = std::move(file);
    f.writing = writing;
    return handle;
}

int ScriptFiles::open_read(Resources& resources, std::string_view name) {
    FilePtr f = resources.open(name, "rt");
    return f ? add(std::move(f), false) : 0;
}

int ScriptFiles::create(std::string_view name) {
    if (!stays_inside(name)) return 0;
    FilePtr f = fs::open_file(root_ + std::string(name), "wt");
    return f ? add(std::move(f), true) : 0;
}

std::optional<std::string> ScriptFiles::read_field(int handle) {
    auto it = files_.find(handle);
    if (it == files_.end() || it->second.writing) return std::nullopt;
    OpenFile& f = it->second;
    // Lines that are empty once the comment is removed and the rest trimmed are skipped.
    while (!f.line_open) {
        std::string raw;
        // At end of file this returns an empty string rather than nullopt, so every later call
        // also gets an empty field.
        if (!read_line(f.file.get(), raw)) return std::string(); // end of file: empty fields
        std::string_view content = trim(strip_comment(raw));
        if (content.empty()) continue;
        f.line.assign(content);
        f.line_open = true;
    }
    // A held line "a, b" gives "a" and keeps " b". The next call finds no comma, gives "b" and
    // closes the line. A line "a," gives "a" and then "".
    size_t comma = sjis::find_char(f.line, ',');
    std::string field(trim(std::string_view(f.line).substr(0, comma)));
    if (comma == std::string::npos) {
        f.line.clear();
        f.line_open = false;
    } else {
        f.line.erase(0, comma + 1);
    }
    return field;
}

bool ScriptFiles::puts(int handle, std::string_view text) {
    auto it = files_.find(handle);
    if (it == files_.end() || !it->second.writing) return false;
    // The results of the writes are not checked, so a writing handle always returns true.
    std::fwrite(text.data(), 1, text.size(), it->second.file.get());
    std::fputc('\n', it->second.file.get());
    return true;
}

void ScriptFiles::close_all() {
    // Every handle stops being valid, but next_handle_ keeps counting.
    for (auto& [handle, f] : files_)
        if (f.file) std::fflush(f.file.get());
    files_.clear();
}

} // namespace tavrin
