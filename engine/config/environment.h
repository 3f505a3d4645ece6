// The environment file ("tavrin.env"): the game's own settings as name/value lines, read once at
// start-up. Every other subsystem asks for a key by its exact (case-sensitive) name; the first line
// that names a key wins. Nothing writes the file. docs/environment.md describes the syntax.
//
// The reader takes the files through a callback, so it runs on plain strings in tests and under
// the fuzzer; load() feeds it from the resource storage.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/env_keys.h"
#include "platform/file_system.h"

namespace tavrin {

class Diag;
class Resources;
class Settings;

// Menu commands that the environment keys remove or grey (the window layer applies them).
struct MenuTrim {
    std::vector<int> removed;
    std::vector<int> greyed;
};

class Environment {
  public:
    struct Entry {
        std::string name;
        std::string value;
    };
    // The whole content of a named file, or nullopt when it cannot be opened.
    using OpenFile = std::function<std::optional<std::string>(std::string_view name)>;

    static constexpr size_t kMaxLineLength = 511; // longer lines are read in pieces of this size
    static constexpr int kMaxLines = 400;         // every line counts, chained files included
    static constexpr size_t kMaxBlanksBeforeValue = 100;
    static constexpr size_t kMacroSlotLength = 511; // also the limit of an expanded value
    static constexpr size_t kCachedTextLength = 2047;

    explicit Environment(Diag& diag) : diag_(diag) {}
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Reads `file_name` and the files it chains to. When `open` fails, reports "Ffopen : ..." with
    // Retry/Cancel and tries again (Cancel ends the process).
    void read(std::string_view file_name, const OpenFile& open);
    // The same through the resource storage. Result 0.
    int load(Resources& resources, std::string_view file_name);

    // --- Lookup -----------------------------------------------------------------------------
    const std::vector<Entry>& entries() const { return entries_; }
    // The value of the first entry named exactly `name`, or null.
    const std::string* lookup(std::string_view name) const;
    // The value parsed with atoi rules, or `absent` when the key is missing.
    int get_int(std::string_view name, int absent) const;

    // --- Keys of the key table ----------------------------------------------------------------
    // The value of a number key or its default (cached keys are looked up once per run).
    // DEFAULTISWIDE defaults to 1 when CLIENT_WIDTH*100/CLIENT_HEIGHT is 135 or less, else 0.
    int value(EnvInt key) const;
    // The value of a text key cut to its length limit, or its default. TITLEBAR and APPNAME
    // default to the built-in title; an empty GYOUTOUKINSOKU/GYOUMATUKINSOKU means "use the
    // built-in set". This is the raw TITLEBAR: use title() for the window title.
    std::string text(EnvText key) const;

    int client_width() const { return value(EnvInt::ClientWidth); }
    int client_height() const { return value(EnvInt::ClientHeight); }
    // MAX_FPS: above 80 counts as 80, below 2 as 1.
    int max_fps() const;
    // MOVIEMETHOD: absent or non-zero gives method 2, 0 gives method 1.
    int movie_method() const;
    // False when HELP_FILE is "none" in any case: the two help commands go.
    bool has_help_file() const;
    MenuTrim menu_trim() const;

    // --- Window title and single instance ----------------------------------------------------
    // First call: a title starting with "(*)" takes an advisory lock named after the rest of the
    // title. When another process holds it, the title keeps "(*)" and "MULTIPLE_EXEC" becomes
    // "1"; otherwise the lock stays held for the life of this object, the prefix goes and
    // "MULTIPLE_EXEC" becomes "0". Later calls return the same title.
    const std::string& title(Settings& settings);
    // Folder of the lock file (UTF-8): $XDG_RUNTIME_DIR, else /tmp. Tests point it elsewhere.
    void set_lock_folder(std::string folder) { lock_folder_ = std::move(folder); }
    static std::string default_lock_folder();
    // The lock file's name for a title (without "(*)"): a hash, so any title stays in the folder.
    static std::string lock_file_name(std::string_view title);
    bool holds_instance_lock() const { return instance_lock_.held(); }
    // The single-instance rule for every title: takes the lock named after the title (without
    // "(*)") unless it is held already. False when another process holds it.
    bool claim_single_instance(Settings& settings);

  private:
    void process_line(std::string_view line, std::string& chain_to);
    std::string lock_path(std::string_view title) const;
    std::string expand(std::string_view value) const;

    Diag& diag_;
    std::vector<Entry> entries_;
    std::array<std::string, 10> macro_slots_;

    mutable std::array<std::optional<int>, static_cast<size_t>(EnvInt::Count)> int_cache_;
    mutable std::array<std::optional<std::string>, static_cast<size_t>(EnvText::Count)> text_cache_;

    std::optional<std::string> title_;
    std::string lock_folder_ = default_lock_folder();
    fs::InstanceLock instance_lock_;
};

// The system calls client_width and client_height (no arguments).
int client_width(const Environment& env);
int client_height(const Environment& env);

} // namespace tavrin
