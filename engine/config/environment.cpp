/*
 * Loads the environment file into an ordered list of name/value entries and answers key lookups
 * from that list. read opens files through the OpenFile callback and follows #chain lines; it
 * passes each line to process_line, which fills the #define%N macro slots and stores other lines
 * after expand. value and text find keys through the tables of env_keys.h and keep the answers of
 * cached keys, so a key asked before read keeps its default. title picks the window title once and
 * may take the single-instance lock, which claim_single_instance can try again.
 */
#include "config/environment.h"

#include <cstdlib>

#include "common/hash64.h"
#include "common/sjis.h"
#include "config/c_int.h"
#include "config/settings.h"
#include "config/sjis_cut.h"
#include "diag/diag.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

using config_text::char_step;
using config_text::cut_to;

// Bytes 0..32, meaning space and every control byte. The unsigned compare keeps Shift-JIS bytes of
// 0x80 and above out.
bool is_blank_or_control(char c) {
    return static_cast<uint8_t>(c) <= 32;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Reading
// ---------------------------------------------------------------------------------------------

void Environment::read(std::string_view file_name, const OpenFile& open) {
    // Each slot starts as its own "%N", so an undefined %N expands to itself and stays in the
    // value.
    for (int n = 0; n < 10; ++n)
        macro_slots_[n] = std::string("%") + static_cast<char>('0' + n);

    // Counts lines over all chained files together. kMaxLines caps the total, which also ends a
    // chain that leads back to an earlier file.
    int lines_read = 0;
    std::string name(file_name);
    for (;;) {
        std::optional<std::string> content;
        // A file that cannot be opened shows an error box and is tried again; the loop ends only
        // when open returns content.
        while (!(content = open(name)))
            diag_.error_box(msg::kFfopenFailed, name.c_str());

        std::string_view text = *content;
        std::string chain_to;
        bool stop = false;
        size_t pos = 0;
        // A #chain line with a value ends reading of the current file, so later lines of that file
        // are never read.
        while (pos < text.size() && !stop && chain_to.empty()) {
            if (lines_read >= kMaxLines) {
                stop = true;
                break;
            }
            // One line as a 512-byte line buffer takes it: up to and including "\n", at most
            // 511 bytes; the rest of a longer line is the next line.
            size_t end = std::min(text.size(), pos + kMaxLineLength);
            size_t newline = text.find('\n', pos);
            // Example with the 511-byte cap: if "\n" sits at offset 510, the line is 511 bytes
            // including it. If "\n" sits at offset 511, the line is 511 bytes and the lone "\n"
            // becomes the next line, which process_line skips.
            if (newline != std::string_view::npos && newline < end) end = newline + 1;
            std::string_view line = text.substr(pos, end - pos);
            pos = end;
            ++lines_read;

            line = line.substr(0, line.find('\0')); // the buffer is a C string
            // "[EOF]" at the start of a line ends all reading, including any pending chain.
            if (line.substr(0, 5) == "[EOF]")
                stop = true;
            else
                process_line(line, chain_to);
        }
        // A chain met after the last allowed line would only lead to the 401st line.
        if (stop || chain_to.empty() || lines_read >= kMaxLines) break;
        name = std::move(chain_to);
    }
}

void Environment::process_line(std::string_view line, std::string& chain_to) {
    if (line.empty() || is_blank_or_control(line[0]) || line[0] == '/') return;

    for (size_t i = 0; i < line.size(); i += char_step(line, i)) {
        if (line[i] == '\r' || line[i] == '\n') {
            line = line.substr(0, i);
            break;
        }
    }

    size_t name_end = 0;
    while (name_end < line.size() && !is_blank_or_control(line[name_end]))
        ++name_end;
    std::string_view name = line.substr(0, name_end);

    size_t value_start = name_end;
    size_t skipped = 0;
    // At most kMaxBlanksBeforeValue blanks are skipped. If the line has more, value_start still
    // sits on a blank, has_value is false, and the line stores no entry.
    while (value_start < line.size() && is_blank_or_control(line[value_start]) &&
           skipped < kMaxBlanksBeforeValue) {
        ++value_start;
        ++skipped;
    }
    bool has_value = value_start < line.size() && !is_blank_or_control(line[value_start]);
    std::string_view value = has_value ? line.substr(value_start) : std::string_view();

    if (name == "#chain") {
        // The chain target is taken as written, without macro expansion.
        if (has_value) chain_to = value;
        return;
    }
    if (name.size() == 9 && name.substr(0, 8) == "#define%" && name[8] >= '0' && name[8] <= '9') {
        std::string& slot = macro_slots_[name[8] - '0'];
        // The slot takes the raw, unexpanded value, and a #define%N with no value empties it. Only
        // lines read after this one see the new text.
        slot = value;
        cut_to(slot, kMacroSlotLength);
        return;
    }
    if (!has_value) return;

    std::string expanded = expand(value);
    // Each "|" becomes a space after expansion. Stepping by character leaves a 0x7C trail byte
    // alone.
    for (size_t i = 0; i < expanded.size(); i += char_step(expanded, i))
        if (expanded[i] == '|') expanded[i] = ' ';
    // Duplicate names are all kept, but lookup returns the first, so the earliest line for a name
    // wins.
    entries_.push_back({std::string(name), std::move(expanded)});
}

// Pass N replaces every "%N" by slot N. Each pass reads the previous pass's result, so slot text
// may refer to higher slots, but text inserted by pass N is never searched for "%N" again.
std::string Environment::expand(std::string_view value) const {
    std::string current(value);
    for (int n = 0; n < 10; ++n) {
        const char digit = static_cast<char>('0' + n);
        // Example: with %1 = "a%2" and %2 = "b", "x%1" becomes "xa%2" in pass 1 and "xab" in pass
        // 2.
        if (current.find(std::string{'%', digit}) == std::string::npos) continue;
        std::string next;
        for (size_t i = 0; i < current.size();) {
            if (current[i] == '%' && i + 1 < current.size() && current[i + 1] == digit) {
                next += macro_slots_[n];
                i += 2;
            } else {
                size_t step = char_step(current, i);
                next.append(current, i, step);
                i += step;
            }
            if (next.size() > kMacroSlotLength * 2) break; // the cut below keeps 511 anyway
        }
        cut_to(next, kMacroSlotLength);
        current = std::move(next);
    }
    return current;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Lookup and keys
// ---------------------------------------------------------------------------------------------

const std::string* Environment::lookup(std::string_view name) const {
    for (const Entry& e : entries_)
        if (e.name == name) return &e.value;
    return nullptr;
}

int Environment::get_int(std::string_view name, int absent) const {
    const std::string* v = lookup(name);
    // A value that is present but not numeric gives 0, not absent, and "12px" gives 12.
    return v ? parse_c_int(*v) : absent;
}

int Environment::value(EnvInt key) const {
    const size_t index = static_cast<size_t>(key);
    const EnvIntKeyInfo& info = kEnvIntKeys[index];
    if (info.cached && int_cache_[index]) return *int_cache_[index];

    int result;
    if (key == EnvInt::DefaultIsWide && !lookup(info.name)) {
        // Screens up to 1.35:1 count as not wide; a height of 0 or less cannot be a 4:3 picture.
        int64_t width = client_width(), height = client_height();
        // The product is 64-bit so that width*100 cannot overflow. Example: 640x480 gives 133, so
        // 1; 1280x720 gives 177, so 0.
        result = height > 0 && width * 100 / height <= 135 ? 1 : 0;
    } else {
        result = get_int(info.name, info.absent);
    }
    if (info.cached) int_cache_[index] = result;
    return result;
}

std::string Environment::text(EnvText key) const {
    const size_t index = static_cast<size_t>(key);
    const EnvTextKeyInfo& info = kEnvTextKeys[index];
    if (info.cached && text_cache_[index]) return *text_cache_[index];

    const std::string* found = lookup(info.name);
    std::string result = found ? *found : std::string(info.absent ? info.absent : msg::kDefaultTitle);
    if (info.limit) cut_to(result, info.limit);
    if (info.cached) {
        cut_to(result, kCachedTextLength);
        text_cache_[index] = result;
    }
    return result;
}

int Environment::max_fps() const {
    int fps = value(EnvInt::MaxFps);
    // Example: 0 gives 1, 120 gives 80, and 60 stays 60.
    if (fps > 80) return 80;
    if (fps < 2) return 1;
    return fps;
}

int Environment::movie_method() const {
    // Any nonzero MOVIEMETHOD means 2. Since the default when absent is 1, a file without the key
    // also gives 2.
    return value(EnvInt::MovieMethod) != 0 ? 2 : 1;
}

bool Environment::has_help_file() const {
    // The compare ignores ASCII case, so "NONE" also means there is no help file; the default
    // "none" gives false.
    return !sjis::iequals_ascii(text(EnvText::HelpFile), "none");
}

MenuTrim Environment::menu_trim() const {
    MenuTrim trim;
    // push_back one by one: GCC 12 warns falsely about a range insert here.
    auto remove = [&](std::initializer_list<int> ids) {
        for (int id : ids) trim.removed.push_back(id);
    };
    auto grey = [&](std::initializer_list<int> ids) {
        for (int id : ids) trim.greyed.push_back(id);
    };
    // The numbers are menu command identifiers. Removed ones are dropped from the menu; greyed
    // ones are listed in trim.greyed.
    if (value(EnvInt::WideModeMenu) == 0) remove({40049});
    if (value(EnvInt::JoyUse) == 0) remove({40039});
    if (value(EnvInt::FontSel) == 0) remove({40035});
    if (value(EnvInt::VoiceSel) == 0) remove({40038});
    if (value(EnvInt::NoSaveAs) == 1) remove({40011, 40012});
    if (value(EnvInt::LoadSaveDisable) == 1) grey({40009, 40011, 40010, 40012});
    if (value(EnvInt::CaptureDisable) == 1) grey({40007});
    if (value(EnvInt::FnDisable) == 1) remove({40014, 40013, 40008, 40030});
    // This command is removed only when both keys are 0.
    if (value(EnvInt::RetLastSelEnable) == 0 && value(EnvInt::OdunMenu) == 0) remove({40047});
    if (!has_help_file()) remove({40028, 40042});
    return trim;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Title and single instance
// ---------------------------------------------------------------------------------------------

std::string Environment::default_lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it holds an absolute path; otherwise the folder is /tmp.
    if (runtime && runtime[0] == '/') return runtime;
    return "/tmp";
}

std::string Environment::lock_file_name(std::string_view title) {
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t h = name_hash64(title);
    std::string name = "tavrin-";
    // Writes sixteen lowercase hex digits of the unfolded title's hash, most significant first, so
    // titles that differ only in case lock different files.
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kHex[(h >> shift) & 0xF];
    return name + ".lock";
}

const std::string& Environment::title(Settings& settings) {
    // The title is computed once; every later call returns the stored one.
    if (title_) return *title_;
    std::string title = text(EnvText::TitleBar);
    if (title.starts_with("(*)")) {
        std::string rest = title.substr(3);
        // A "(*)" prefix asks for a single instance, and the lock is keyed by the title without
        // the prefix. If the lock is taken, the prefix is dropped and MULTIPLE_EXEC becomes "0";
        // otherwise the title keeps the prefix and MULTIPLE_EXEC becomes "1".
        if (instance_lock_.acquire(lock_path(rest))) {
            settings.write("MULTIPLE_EXEC", "0");
            title = std::move(rest);
        } else {
            settings.write("MULTIPLE_EXEC", "1");
        }
    }
    title_ = std::move(title);
    return *title_;
}

bool Environment::claim_single_instance(Settings& settings) {
    // Retries a lock that title failed to take. In that case the stored title still carries its
    // prefix, so it is stripped below; a title without the prefix is locked as it stands.
    if (instance_lock_.held()) return true;
    std::string name = title(settings);
    if (name.starts_with("(*)")) name = name.substr(3);
    return instance_lock_.acquire(lock_path(name));
}

std::string Environment::lock_path(std::string_view title) const {
    // An empty lock_folder_ means the default folder, which is looked up again on each call.
    std::string folder = lock_folder_.empty() ? default_lock_folder() : lock_folder_;
    return folder + "/" + lock_file_name(title);
}

// Free-function forms of the client size, called by the system calls in config_syscalls.cpp.
int client_width(const Environment& env) {
    return env.client_width();
}
int client_height(const Environment& env) {
    return env.client_height();
}

} // namespace tavrin
