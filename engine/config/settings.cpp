/*
 * Implements the player's settings store: byte-exact escaping of names and values, the per-user
 * file path built from the scope names, and the line format that is parsed and serialized as whole
 * files. Every read goes through load(), which reparses only when the file's stamp differs from
 * the last one. write() takes the current entries from load(), replaces or appends the named one
 * and rewrites the whole file. erase() removes the file and, when asked, the folder.
 */
#include "config/settings.h"

#include <cstdio>
#include <cstdlib>

#include "common/hash64.h"
#include "common/sjis.h"
#include "config/c_int.h"
#include "config/sjis_cut.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"

namespace tavrin {

namespace {

// Uppercase digits for the %XX, \xHH and hash output; hex_digit still reads either case back.
constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::string_view kFileHeader =
    "; Tavrin player settings: one Name=value per line, Shift-JIS bytes as they are.\n"
    "; Escapes: \\\\ backslash, \\n line feed, \\r carriage return, \\= equals sign, \\xHH any byte.\n";

// The prefix comes first, then two digits: byte 0x1F with 'x' gives "x1F", and with '%' gives
// "%1F".
void append_hex_escape(std::string& out, char prefix, uint8_t b) {
    out += prefix;
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

// Names escape "=" (the separator) and a leading ";" or "#" (comment marks); both escape "\\",
// line ends and control bytes. Bytes are escaped one by one, also the second byte of a
// double-byte character, so every byte string reads back exactly.
std::string escape(std::string_view text, bool is_name) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        // Backslash, \n and \r take their short forms before the control-byte test, which would
        // otherwise give \x0A. Bytes 0x80 and above pass raw, so a Shift-JIS trail byte 0x5C is
        // doubled like any backslash.
        if (b == '\\')
            out += "\\\\";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (is_name && b == '=')
            out += "\\=";
        else if (b < 0x20 || b == 0x7F || (is_name && i == 0 && (b == ';' || b == '#'))) {
            // Example: byte 0x01 becomes \x01, and a name starting with '#' gets \x23, which
            // unescape turns back into '#' without parse() taking the line for a comment.
            out += '\\';
            append_hex_escape(out, 'x', b);
        } else
            out += static_cast<char>(b);
    }
    return out;
}

// -1 marks a non-digit, which unescape treats as a broken \x escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads escaped text from line[pos] up to the end or (stop_at_equals) the first raw "=".
// False for a broken escape.
bool unescape(std::string_view line, size_t& pos, bool stop_at_equals, std::string& out) {
    // pos advances in place so parse() can carry on from the '=' that ended the name; inside a
    // value a raw '=' is plain text, so only the first unescaped '=' on a line separates.
    while (pos < line.size()) {
        char c = line[pos];
        // The '=' is left unconsumed; parse() steps over it.
        if (stop_at_equals && c == '=') return true;
        ++pos;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte of the line is broken.
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '=':
            out += '=';
            break;
        case 'x': {
            // \x needs exactly two more bytes, both hex digits: "\x4g" or "\x4" at the line's end
            // fails.
            if (pos + 2 > line.size()) return false;
            int hi = hex_digit(line[pos]), lo = hex_digit(line[pos + 1]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        // Any other escape, such as \t, drops the whole line rather than keeping it half read.
        default:
            return false;
        }
    }
    return !stop_at_equals; // a name must end at "="
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Place of the file
// ---------------------------------------------------------------------------------------------

Settings::Settings(std::string folder, std::string_view local_scope, bool remove_empty_folder)
    : folder_(std::move(folder)), remove_empty_folder_(remove_empty_folder) {
    // Trailing slashes are dropped but a lone "/" stays, so "a//" gives "a/<scope>.ini"; an empty
    // folder leaves file_path_ empty, the state in which reads give defaults and writes fail.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    if (!folder_.empty()) file_path_ = folder_ + "/" + path_component(local_scope) + ".ini";
}

std::string Settings::default_folder(std::string_view global_scope) {
    std::string base;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only when absolute; otherwise HOME is used, also only when absolute.
    if (config_home && config_home[0] == '/')
        base = config_home; // relative values are ignored
    else if (home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return {};
    // The base is converted from UTF-8 to a Shift-JIS engine path; a base that cannot be converted
    // gives the empty result as well.
    auto engine_path = utf8_to_cp932(base);
    if (!engine_path) return {};
    return *engine_path + "/tavrin/" + path_component(global_scope);
}

std::string Settings::path_component(std::string_view scope) {
    if (scope.empty()) return "%"; // "%" alone is never the escape of a non-empty name
    std::string out;
    // Walks by characters, stepping by config_text::char_step; a two-byte character is kept only
    // when it converts to UTF-8, otherwise each of its bytes is escaped alone.
    for (size_t i = 0; i < scope.size();) {
        const size_t len = config_text::char_step(scope, i);
        const uint8_t b = static_cast<uint8_t>(scope[i]);
        bool keep;
        if (len == 2)
            keep = cp932_to_utf8(scope.substr(i, 2)).has_value();
        else
            keep = (b >= 0x20 && b <= 0x7E && b != '%' && b != '/' && b != '\\') || (b >= 0xA1 && b <= 0xDF);
        if (keep)
            out.append(scope, i, len);
        else
            for (size_t k = 0; k < len; ++k)
                append_hex_escape(out, '%', static_cast<uint8_t>(scope[i + k]));
        i += len;
    }
    // Only a whole name of "." or ".." is escaped; "..x" stays as it is.
    if (out == "." || out == "..") out = out == "." ? "%2E" : "%2E%2E";
    if (out.size() > kMaxPathComponent) {
        // Keep it unique: the hash covers the whole name.
        uint64_t h = name_hash64(scope);
        // Cut to 180 bytes, then a split escape at the end ("%" or "%2") is dropped, then '~' and
        // 16 hash digits follow, so the result is at most 197 bytes.
        config_text::cut_to(out, kMaxPathComponent - 20);
        while (!out.empty() && out.back() == '%')
            out.pop_back();
        if (out.size() >= 2 && out[out.size() - 2] == '%') out.resize(out.size() - 2);
        out += '~';
        // Most significant digit first, shifts 60 down to 0.
        for (int shift = 60; shift >= 0; shift -= 4)
            out += kHex[(h >> shift) & 0xF];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] File format
// ---------------------------------------------------------------------------------------------

std::vector<Settings::Entry> Settings::parse(std::string_view file) {
    std::vector<Entry> entries;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t end = file.find('\n', pos);
        // A last line without a line feed is still read.
        if (end == std::string_view::npos) end = file.size();
        std::string_view line = file.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // edited on Windows
        // Comments are recognised only in the first byte of a line, which is why escape() guards
        // that position in names.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;

        Entry entry;
        size_t at = 0;
        if (!unescape(line, at, true, entry.first)) continue; // no "=" or a broken escape
        ++at;                                                 // the "="
        if (!unescape(line, at, false, entry.second)) continue;
        // Duplicates stay in file order: read() takes the first and write() removes the later
        // ones.
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Each header line starts with ';', so parse() skips it and parse(serialize(e)) reads back the
// same entries.
std::string Settings::serialize(const std::vector<Entry>& entries) {
    std::string out(kFileHeader);
    for (const Entry& e : entries)
        out += escape(e.first, true) + "=" + escape(e.second, false) + "\n";
    return out;
}

const std::vector<Settings::Entry>& Settings::load() const {
    std::optional<fs::FileStamp> stamp = file_path_.empty() ? std::nullopt : fs::file_stamp(file_path_);
    // A hit needs a stamp equal to the last one; a missing file has no stamp, so it falls through
    // and leaves the entries empty.
    if (stamp && stamp == parsed_stamp_) return parsed_;
    parsed_.clear();
    parsed_stamp_ = stamp;
    // An oversized file keeps its stamp with no entries, so later reads return empty at the cost
    // of one stat, without rereading it.
    if (!stamp || stamp->size < 0 || static_cast<uint64_t>(stamp->size) > kMaxFileSize) return parsed_;
    auto content = fs::read_whole_file(file_path_);
    if (content) parsed_ = parse(*content);
    else parsed_stamp_.reset(); // not read: try again next time
    return parsed_;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Reading and writing values
// ---------------------------------------------------------------------------------------------

int Settings::read(std::string_view name, std::string_view default_text, std::string& out,
                   size_t capacity) const {
    // capacity counts a terminating byte as in a C buffer: 512 keeps 511 bytes, and 0 keeps none.
    const size_t limit = capacity > 0 ? capacity - 1 : 0;
    out = default_text;
    config_text::cut_to(out, limit);
    // The first match wins. The stored value is cut to 511 bytes before the caller's limit, so
    // capacity 2048 still yields at most 511 bytes from the store, while a default can keep up to
    // 2047.
    for (const Entry& e : load()) {
        if (e.first != name) continue;
        out = e.second;
        config_text::cut_to(out, kQueryBufferSize - 1);
        config_text::cut_to(out, limit);
        return 0;
    }
    return -1;
}

int Settings::write(std::string_view name, std::string_view text, bool /*flush: every write is durable*/) {
    if (file_path_.empty()) return -1;
    // A copy, so parsed_ is not changed by this write whether or not the write succeeds.
    std::vector<Entry> entries = load();
    bool placed = false;
    // The first entry with the name keeps its place in the file and takes the new text.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->first != name) {
            ++it;
        } else if (!placed) {
            it->second = text;
            placed = true;
            ++it;
        } else {
            it = entries.erase(it); // a later duplicate would never be read
        }
    }
    // A new name is appended at the end.
    if (!placed) entries.emplace_back(std::string(name), std::string(text));
    // Folders are created only here, so reading never creates them; a failed creation returns -1
    // before the file is touched.
    if (!fs::is_directory(folder_) && !fs::create_directories(folder_)) return -1;
    return fs::write_file_atomically(file_path_, serialize(entries)) ? 0 : -1;
}

int Settings::read_int(std::string_view name, int default_value) const {
    std::string text;
    // The default goes in as decimal text, so a missing name and a stored value both come back
    // through parse_c_int.
    read(name, std::to_string(default_value), text, kQueryBufferSize);
    return parse_c_int(text);
}

int Settings::write_int(std::string_view name, int value) {
    return write(name, std::to_string(value));
}

int Settings::erase() {
    // With no path there is no file to remove, which counts as success.
    if (file_path_.empty()) return 0;
    // A missing file is also success; only a failed removal gives -1. The folder step that follows
    // does not change the result.
    if (fs::is_regular_file(file_path_) && !fs::remove_file(file_path_)) return -1;
    // Removing a folder succeeds only when it is empty, which is exactly the rule wanted here.
    if (remove_empty_folder_ && fs::is_directory(folder_)) fs::remove_file(folder_);
    return 0;
}

} // namespace tavrin
